/*
 * Turns a clip's settings into one ffmpeg command line: a lavfi picture input (a whole graph, or
 * the source with size, rate and duration added), one sine input per tone, every input mapped by
 * index, then codec options, extraArgs and the path. make() runs that line through runTool with a
 * 120 s limit.
 */
#include "testclip.h"

#include "testsupport.h"

#include <QDebug>

namespace orvanto::test {

QStringList TestClip::arguments(const QString& path) const
{
    const QString length = QString::number(seconds);
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y")};
    int inputs = 0;
    // A graph gives a picture even when video is empty.
    const bool withPicture = !graph.isEmpty() || !video.isEmpty();
    if (!graph.isEmpty()) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << graph;
        ++inputs;
    } else if (!video.isEmpty()) {
        // A source that already has options ("color=c=red") takes ":" before the added ones, a
        // bare one takes "=": "testsrc2" at defaults gives
        // "testsrc2=size=320x240:rate=25:duration=3".
        QString source = QStringLiteral("%1%2size=%3x%4:rate=%5:duration=%6")
                             .arg(video, video.contains(QLatin1Char('=')) ? QStringLiteral(":") : QStringLiteral("="))
                             .arg(size.width())
                             .arg(size.height())
                             .arg(rate)
                             .arg(length);
        if (!videoFilter.isEmpty())
            source += QLatin1Char(',') + videoFilter;
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i") << source;
        ++inputs;
    }
    // Each tone gets the clip's length, as the picture does.
    for (const Tone& tone : tones) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                    .arg(tone.frequency)
                    .arg(tone.sampleRate)
                    .arg(length);
        ++inputs;
    }
    // One -map per input keeps every stream: a picture and two tones give "-map 0 -map 1 -map 2".
    for (int i = 0; i < inputs; ++i)
        args << QStringLiteral("-map") << QString::number(i);
    if (withPicture)
        args << QStringLiteral("-c:v") << videoCodec << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (!tones.isEmpty()) {
        args << QStringLiteral("-c:a") << audioCodec;
        if (channels > 0)
            args << QStringLiteral("-ac") << QString::number(channels);
        if (withPicture)
            args << QStringLiteral("-shortest");
    }
    args << extraArgs << path;
    return args;
}

bool TestClip::make(const QString& path) const
{
    QByteArray output;
    // runTool gives -1 when ffmpeg does not start, runs past the limit or crashes, so each of
    // these fails make().
    const int code = runTool(QStringLiteral("/usr/bin/ffmpeg"), arguments(path), 120000, &output);
    if (code != 0)
        qWarning().noquote() << "ffmpeg could not make" << path << "(exit" << code << "):" << output;
    return code == 0;
}

} // namespace orvanto::test
