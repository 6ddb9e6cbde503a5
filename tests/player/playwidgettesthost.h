#pragma once
// Shared by the player widget suites: a page-like window that the widget fills, and the
// ffmpeg runs that make a clip or push a live stream to the RTMP relay.

#include "testsupport.h"

#include <QLabel>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

template <typename PlayWidget> struct PlayWidgetHost {
    QWidget window;
    PlayWidget* player;
    explicit PlayWidgetHost(const QSize& size = QSize(640, 400))
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        player = new PlayWidget(&window);
        layout->addWidget(player);
        window.resize(size);
        window.show();
    }
    template <typename T> T* child(const char* name) const { return player->template findChild<T*>(QLatin1String(name)); }
    QString text(const char* label) const { return child<QLabel>(label)->text(); }
    // The player exists after the first pass of the event loop.
    bool waitReady() const
    {
        return QTest::qWaitFor([this] { return player->player() != nullptr; }, 5000);
    }
};

// testsrc2 320x240 (and a 440 Hz tone when withAudio) for the given seconds.
inline bool makeTestClip(const QString& path, int seconds, bool withAudio)
{
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25"};
    if (withAudio)
        args << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=44100" << "-c:a" << "aac";
    args << "-t" << QString::number(seconds) << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt"
         << "yuv420p" << path;
    return orvanto::test::runTool("/usr/bin/ffmpeg", args) == 0;
}

// Pushes 20 s of live video (and sound) to url; the relay knows the stream a moment later.
inline bool startRtmpPush(QProcess& push, const QString& url, bool withAudio)
{
    QStringList args{"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25"};
    if (withAudio)
        args << "-f" << "lavfi" << "-i" << "sine=frequency=440" << "-c:a" << "aac";
    args << "-t" << "20" << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-g" << "25" << "-pix_fmt"
         << "yuv420p" << "-f" << "flv" << url;
    push.start("/usr/bin/ffmpeg", args);
    if (!push.waitForStarted(5000))
        return false;
    QTest::qWait(1500);
    return true;
}

inline void stopRtmpPush(QProcess& push)
{
    push.kill();
    push.waitForFinished(3000);
}
