// Playback benchmark of the engine. Modes (one figure per run, printed as "key value"):
//   decode <clip> <WxH>        open the clip, demux every packet, decode the video and convert
//                              each frame to the QPainter renderer's RGB32 at WxH as fast as
//                              possible: frames (the driving script times the whole process, as
//                              it times ffmpeg's; the seconds and fps printed here include the open)
//   play <clip> <null|qpainter|opengl|widget> <WxH>
//                              the whole player in real time to the end, sound on the default
//                              device: frames shown and dropped, wall seconds from play();
//                              "widget" is the client's own player widget (OpenGL renderer,
//                              control bar) with its video area at WxH
//   firstframe <clip>          from play() to the first frame shown and to the second: ms (and exits)
//   loop <clip>                play, seek, pause, seek, stop three times (for race checkers)
//   serve <clip> <outage ms>   an HTTP server of the clip that breaks its first connection at
//                              40 % of the bytes and answers 503 for the outage from the first
//                              request after the break (the test suites' server): prints its
//                              URL, then "break <ms>" and "request <ms> <first byte>" as they
//                              happen (ms since it listens), until it is killed
//   outage <url>               the whole player in real time to the end, no renderer, sound on
//                              the default device: the longest the picture stood still after
//                              its first move and when (ms), frames shown, wall seconds from
//                              play(), the end (EndOfMedia or the error)
// CPU time is measured around the whole process by the driving script, as for mpv.

#include <QtAV/AVPlayer.h>
#include <QtAV/Statistics.h>
#include <QtAV/VideoDecoder.h>
#include <QtAV/VideoFrame.h>
#include <QtAV/VideoRenderer.h>
#include "player/qtavplaywidget.h"

#include "freezemeter.h"
#include "rangeserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace QtAV;

static int decode(const QString& clip, const QSize& size)
{
    QElapsedTimer t;
    t.start();
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, clip.toUtf8().constData(), nullptr, nullptr) < 0
        || avformat_find_stream_info(fmt, nullptr) < 0)
        return 1;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    std::unique_ptr<VideoDecoder> dec(VideoDecoder::create(VideoDecoderId_FFmpeg));
    if (stream < 0 || !dec->open(fmt->streams[stream]->codecpar))
        return 1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    qint64 frames = 0;
    auto drain = [&] {
        while (dec->receive(frame) >= 0) {
            // what the QPainter renderer draws: RGB32 at its size
            const VideoFrame shown = VideoFrame(frame).to(VideoFormat::Format_RGB32, size);
            frames += shown.isValid();
            av_frame_unref(frame);
        }
    };
    // every packet is read (the sound too), as the player's demuxer does
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream) {
            dec->send(pkt);
            drain();
        }
        av_packet_unref(pkt);
    }
    dec->send(nullptr);
    drain();
    const double secs = t.elapsed() / 1000.0;
    printf("frames %lld\nseconds %.3f\nfps %.1f\n", frames, secs, frames / secs);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return 0;
}

// At the end of the pass: the figures of the "play" mode, then the event loop ends.
static void reportAtStop(QApplication& app, AVPlayer* player, const QElapsedTimer& wall)
{
    QObject::connect(player, &AVPlayer::stopped, &app, [&app, player, &wall] {
        const Statistics::VideoOnly v = player->statistics().video_only;
        printf("wall %.3f\nshown %lld\ndropped %lld\nav_offset_ms %.1f\n", wall.elapsed() / 1000.0,
               v.frames_displayed, v.frames_dropped, v.av_offset_ms);
        app.quit();
    });
}

// The client's player widget: its player exists once the widget is ready. Once playing (the
// layout has placed the renderer), the widget grows by what its controls take, so that the
// video area is as large as mpv's window.
static int playInWidget(QApplication& app, const QString& clip, const QSize& size)
{
    QtAVPlayWidget view;
    QElapsedTimer wall;
    QObject::connect(&view, &QtAVPlayWidget::ready, &app, [&] {
        AVPlayer* player = view.player();
        QObject::connect(player, &AVPlayer::started, &view, [&view, player, size] {
            if (QWidget* video = player->renderer() ? player->renderer()->widget() : nullptr)
                view.resize(view.size() + size - video->size());
        });
        QObject::connect(player, &AVPlayer::stopped, &view, [player] {
            if (QWidget* video = player->renderer() ? player->renderer()->widget() : nullptr)
                printf("video %dx%d\n", video->width(), video->height());
        });
        reportAtStop(app, player, wall);
        wall.start();
        view.play(clip);
    });
    view.resize(size);
    view.show();
    return app.exec();
}

static int serve(QCoreApplication& app, const QString& clip, int outageMs)
{
    QFile file(clip);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray body = file.readAll();
    RangeServer server(body, body.size() * 2 / 5, RangeServer::Break::Close, RangeServer::After::Unavailable, outageMs);
    if (!server.isListening())
        return 1;
    QElapsedTimer clock;
    clock.start();
    printf("url %s\n", qPrintable(server.url(QFileInfo(clip).fileName())));
    fflush(stdout);
    // what the server saw, every 5 ms
    QTimer watch;
    int told = 0;
    bool broken = false;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        const QList<qint64> offsets = server.offsets();
        for (; told < offsets.size(); ++told) {
            printf("request %lld %lld\n", clock.elapsed(), offsets.at(told));
            if (!broken && server.broken()) {
                broken = true;  // the first answer is the one that breaks
                printf("break %lld\n", clock.elapsed());
            }
        }
        fflush(stdout);
    });
    watch.start(5);
    return app.exec();
}

static int playThroughOutage(QApplication& app, const QString& url)
{
    AVPlayer player;
    FreezeMeter freeze(&player);
    QElapsedTimer wall;
    QString end = QStringLiteral("EndOfMedia");
    QObject::connect(&player, &AVPlayer::error, &app, [&](const AVError& e) { end = e.string().simplified(); });
    QObject::connect(&player, &AVPlayer::stopped, &app, [&] {
        freeze.stop();
        printf("wall %.3f\nfreeze_ms %lld\nfreeze_from_ms %lld\nshown %lld\nend %s\n", wall.elapsed() / 1000.0,
               freeze.longestMs(), freeze.longestFromMs(), freeze.frames(), qPrintable(end.replace(' ', '_')));
        app.quit();
    });
    freeze.start();
    wall.start();
    player.play(url);
    return app.exec();
}

static QSize sizeArg(const QString& text)
{
    const QStringList wh = text.split(QLatin1Char('x'));
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize(1280, 720);
}

int main(int argc, char** argv)
{
    // decoding needs no application object: the process does no more than ffmpeg's would
    if (argc >= 3 && !std::strcmp(argv[1], "decode"))
        return decode(QString::fromLocal8Bit(argv[2]), sizeArg(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString()));
    if (argc >= 4 && !std::strcmp(argv[1], "serve")) {
        QCoreApplication app(argc, argv);
        return serve(app, app.arguments().at(2), app.arguments().at(3).toInt());
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        fprintf(stderr, "usage: bench_playback decode <clip> <WxH> | play <clip> null|qpainter|opengl|widget <WxH> | "
                        "firstframe|loop <clip> | serve <clip> <outage ms> | outage <url>\n");
        return 2;
    }
    const QString mode = args.at(1), clip = args.at(2);
    if (mode == QLatin1String("outage"))
        return playThroughOutage(app, clip);

    const QString vo = args.value(3, QStringLiteral("null"));
    if (mode == QLatin1String("play") && vo == QLatin1String("widget"))
        return playInWidget(app, clip, sizeArg(args.value(4)));

    AVPlayer player;
    std::unique_ptr<VideoRenderer> renderer;
    if (vo != QLatin1String("null")) {
        renderer.reset(VideoRenderer::create(vo == QLatin1String("opengl") ? VideoRendererId_OpenGLWidget
                                                                           : VideoRendererId_Widget));
        renderer->widget()->resize(sizeArg(args.value(4)));
        renderer->widget()->show();
        player.setRenderer(renderer.get());
    }
    QElapsedTimer wall;
    if (mode == QLatin1String("loop")) {
        int round = 0;
        QTimer step;
        int phase = 0;
        QObject::connect(&step, &QTimer::timeout, &app, [&] {
            switch (phase++ % 5) {
            case 0: player.play(clip); break;
            case 1: player.seek(player.duration() / 2); break;
            case 2: player.pause(true); player.seek(player.duration() / 4); break;
            case 3: player.pause(false); player.seekForward(); break;
            case 4:
                player.stop();
                if (++round == 3)
                    app.quit();
                break;
            }
        });
        step.start(400);
        const int rc = app.exec();
        printf("rounds %d\n", round);
        return rc;
    }
    if (mode == QLatin1String("firstframe")) {
        QTimer poll;
        bool first = false;
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            if (!first && player.currentVideoFrame().isValid()) {
                first = true;
                printf("first_frame_ms %lld\n", wall.elapsed());
                fflush(stdout);
            }
            if (first && player.statistics().video_only.frames_displayed >= 2) {
                printf("moves_ms %lld\n", wall.elapsed());
                // the runner times the process to these lines: it leaves before the teardown
                fflush(stdout);
                app.quit();
            }
        });
        poll.start(1);
        wall.start();
        player.play(clip);
        return app.exec();
    }
    reportAtStop(app, &player, wall);
    wall.start();
    player.play(clip);
    return app.exec();
}
