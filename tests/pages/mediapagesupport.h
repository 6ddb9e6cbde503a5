#pragma once
// What the details and session page tests share: the picture a player widget shows, where a
// test leaves its screenshot. The codecs the relay serves for a stream: orvanto::test::probeStream.

#include "testsupport.h"
#include "widgetsupport.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/VideoRenderer.h>

#include <QImage>
#include <QtTest>

namespace mediapages {

// $ORVANTO_SHOT_DIR/name, else the test's HOME.
inline QString shotPath(const QString& name)
{
    return qEnvironmentVariable("ORVANTO_SHOT_DIR", orvanto::test::homeDir()) + QLatin1Char('/') + name;
}

// Pixels (every fourth in both directions) that differ from the top-left one.
inline int varied(const QImage& image)
{
    if (image.isNull())
        return 0;
    const QRgb first = image.pixel(0, 0);
    int n = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            n += image.pixel(x, y) != first;
    return n;
}

// The picture on the video surface of a player widget (null before it has a renderer).
template <typename PlayWidget> QImage videoSurface(PlayWidget* view)
{
    QtAV::VideoRenderer* renderer = view->player() ? view->player()->renderer() : nullptr;
    if (!renderer || !renderer->widget())
        return QImage();
    return orvanto::test::shownPicture(renderer->widget());
}

} // namespace mediapages
