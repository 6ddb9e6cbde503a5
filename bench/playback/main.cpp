// Playback benchmark of the engine. Modes (one figure per run, printed as "key value"):
//   decode <clip>              decode and convert for the renderer as fast as possible: fps
//   play <clip> <null|qpainter|opengl>
//                              real-time playback to the end: CPU seconds, frames shown
//   firstframe <clip>          from play() to the first frame shown: ms (and exits)
//   loop <clip>                play, seek, pause, seek, stop three times (for race checkers)

#include <QtAV/AVPlayer.h>
#include <QtAV/VideoDecoder.h>
#include <QtAV/VideoFrame.h>
#include <QtAV/VideoRenderer.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace QtAV;

static double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

static int decode(const QString& clip)
{
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, clip.toUtf8().constData(), nullptr, nullptr) < 0
        || avformat_find_stream_info(fmt, nullptr) < 0)
        return 1;
    const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    std::unique_ptr<VideoDecoder> dec(VideoDecoder::create(VideoDecoderId_FFmpeg));
    if (stream < 0 || !dec->open(fmt->streams[stream]->codecpar))
        return 1;
    // the OpenGL renderers take the decoded planes; the QPainter renderer needs RGB32
    std::unique_ptr<VideoRenderer> gl(VideoRenderer::create(VideoRendererId_OpenGLWidget));
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    qint64 frames = 0;
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    auto drain = [&] {
        while (dec->receive(frame) >= 0) {
            VideoFrame f(frame);
            VideoFrame shown = gl->isSupported(f.pixelFormatFFmpeg()) ? f : f.to(VideoFormat::Format_YUV420P);
            frames += shown.isValid();
            av_frame_unref(frame);
        }
    };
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
    printf("frames %lld\nseconds %.3f\nfps %.1f\ncpu %.3f\n", frames, secs, frames / secs, cpuSeconds() - cpu0);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return 0;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        fprintf(stderr, "usage: bench_playback decode|play|firstframe <clip> [null|qpainter|opengl]\n");
        return 2;
    }
    const QString mode = args.at(1), clip = args.at(2);
    if (mode == QLatin1String("decode"))
        return decode(clip);

    AVPlayer player;
    std::unique_ptr<VideoRenderer> renderer;
    const QString vo = args.value(3, QStringLiteral("null"));
    if (vo != QLatin1String("null")) {
        renderer.reset(VideoRenderer::create(vo == QLatin1String("opengl") ? VideoRendererId_OpenGLWidget
                                                                           : VideoRendererId_Widget));
        renderer->widget()->resize(1280, 720);
        renderer->widget()->show();
        player.setRenderer(renderer.get());
    }
    QElapsedTimer wall;
    double cpu0 = 0;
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
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            if (player.currentVideoFrame().isValid()) {
                printf("first_frame_ms %lld\n", wall.elapsed());
                app.quit();
            }
        });
        poll.start(1);
        wall.start();
        player.play(clip);
        return app.exec();
    }
    QObject::connect(&player, &AVPlayer::started, &app, [&] {
        cpu0 = cpuSeconds();
        wall.start();
    });
    QObject::connect(&player, &AVPlayer::stopped, &app, [&] {
        const double cpu = cpuSeconds() - cpu0;
        const qint64 frames = player.statistics().video.frames;
        printf("cpu %.3f\nwall %.3f\nframes %lld\ncpu_ms_per_frame %.3f\n", cpu, wall.elapsed() / 1000.0, frames,
               frames ? cpu * 1000 / frames : 0.0);
        app.quit();
    });
    player.play(clip);
    return app.exec();
}
