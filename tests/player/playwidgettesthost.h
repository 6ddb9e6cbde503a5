#pragma once
// Shared by the player widget suites: a page-like window that the widget fills, and the
// ffmpeg runs that make a clip or push a live stream to the RTMP relay.

#include "testclip.h"
#include "testsupport.h"

#include <QLabel>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

template <typename PlayWidget> struct PlayWidgetHost {
    QWidget window;
    PlayWidget* player;
    // below: the height of a strip of the page under the player (the details page has one).
    explicit PlayWidgetHost(const QSize& size = QSize(640, 400), int below = 0)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        player = new PlayWidget(&window);
        layout->addWidget(player);
        if (below > 0) {
            auto* strip = new QWidget(&window);
            strip->setFixedHeight(below);
            layout->addWidget(strip);
        }
        window.resize(size);
        window.show();
    }
    template <typename T> T* child(const char* name) const { return player->template findChild<T*>(QLatin1String(name)); }
    QString text(const char* label) const { return child<QLabel>(label)->text(); }
    // The player exists after the first pass of the event loop.
    bool waitReady() const
    {
        return QTest::qWaitFor([this] { return player->player() != nullptr; }, 10000);
    }
};

// testsrc2 320x240 (and a 440 Hz tone when withAudio) for the given seconds.
inline bool makeTestClip(const QString& path, int seconds, bool withAudio)
{
    orvanto::test::TestClip clip;
    clip.seconds = seconds;
    if (withAudio)
        clip.tones = {{}};
    clip.extraArgs = QStringList{"-preset", "ultrafast"};
    return clip.make(path);
}

using orvanto::test::startRtmpPush;
using orvanto::test::stopRtmpPush;
