// End to end: a local MP4, an HTTP MP4 from the demo platform server and an RTMP live stream
// from the relay play through AVPlayer into the OpenGL renderer, with sound, and seek,
// pause, repeat and stop. Also what a server that misbehaves mid-stream leads to.

#include "demoplatformfixture.h"
#include "rundelaymeter.h"
#include "testclip.h"
#include "testsupport.h"
#include "timebounds.h"
#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/VideoRenderer.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace QtAV;

// What the sound output tells when the first picture of a playback is painted: a renderer's
// first paint may be slow (a GL context setting up), and the sound must not run ahead of it.
class FirstPictureProbe : public QObject
{
public:
    FirstPictureProbe(VideoRenderer* renderer, AVPlayer* player) : m_renderer(renderer), m_player(player)
    {
        renderer->widget()->installEventFilter(this);
    }
    void playerStarted()
    {
        if (sinceStarted.isValid())
            return;
        sinceStarted.start();
        cpu.start();
    }

    bool painted = false;
    qint64 soundAtFirstPicture = -2;  // the sample heard then; -1: none handed to the device yet
    QElapsedTimer sinceStarted;       // started with the player's started()
    qint64 paintedAfterMs = -1;
    RunDelayMeter cpu;                // from the player's started() to the first picture

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted && m_renderer->currentFrame().isValid()) {
            painted = true;
            paintedAfterMs = sinceStarted.isValid() ? sinceStarted.elapsed() : -1;
            if (sinceStarted.isValid())
                cpu.stop();
            qint64 ns = 0;
            bool running = false;
            if (m_player->audio())
                soundAtFirstPicture = m_player->audio()->playedTimestamp(&ns, &running);
        }
        return false;
    }

private:
    VideoRenderer* m_renderer;
    AVPlayer* m_player;
};

class tst_PlaybackScenario : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void playsIntoOpenGL_data();
    void playsIntoOpenGL();
    void serverFault_data();
    void serverFault();
    void slowServerReportsBuffering();

private:
    QString source(const QString& kind);
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs);

    DemoPlatformFixture m_demo;
    QTemporaryDir m_dir;
    QProcess m_push;
    QString m_rtmp;
};

bool tst_PlaybackScenario::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void tst_PlaybackScenario::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    orvanto::test::TestClip local;
    local.tones = {{}};
    local.extraArgs = QStringList{"-g", "25"};
    QVERIFY(local.make(m_dir.filePath("local.mp4")));
    const QString base = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    if (!base.isEmpty()) {
        m_rtmp = base + "/scenario" + QString::number(QCoreApplication::applicationPid());
        QVERIFY(orvanto::test::startRtmpPush(m_push, m_rtmp, true, 30));
    }
}

void tst_PlaybackScenario::cleanupTestCase()
{
    orvanto::test::stopRtmpPush(m_push);
}

QString tst_PlaybackScenario::source(const QString& kind)
{
    if (kind == "local")
        return m_dir.filePath("local.mp4");
    if (kind == "http")
        return m_demo.server().mediaUrl("clip-a.mp4");
    return m_rtmp;
}

void tst_PlaybackScenario::playsIntoOpenGL_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("seekable");
    QTest::newRow("local MP4") << "local" << true;
    QTest::newRow("HTTP MP4 with Range") << "http" << true;
    QTest::newRow("RTMP live") << "rtmp" << false;
}

void tst_PlaybackScenario::playsIntoOpenGL()
{
    QFETCH(QString, kind);
    QFETCH(bool, seekable);
    const QString url = source(kind);
    if (url.isEmpty())
        QSKIP("no RTMP relay (run under scripts/lib/with-services)");

    std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(VideoRendererId_OpenGLWidget));
    QVERIFY(renderer && renderer->isAvailable());
    renderer->widget()->resize(320, 240);
    renderer->widget()->show();
    AVPlayer player;
    player.setRenderer(renderer.get());
    player.setRepeat(seekable ? 1 : 0);
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    QSignalSpy errors(&player, &AVPlayer::error);
    QSignalSpy seeked(&player, &AVPlayer::seekFinished);
    int repeatAtStop = -2;
    connect(&player, &AVPlayer::stopped, this, [&] { repeatAtStop = player.currentRepeat(); });
    FirstPictureProbe probe(renderer.get(), &player);
    connect(&player, &AVPlayer::started, this, [&] { probe.playerStarted(); });
    player.play(url);
    // A live stream starts with its next key frame from the relay: allow a slow machine.
    QVERIFY(started.wait(30000));
    QCOMPARE(player.isSeekable(), seekable);
    QVERIFY(player.audio() && player.audio()->isOpen() && player.audio()->isAvailable());
    QVERIFY(waitFor([&] { return player.position() > player.mediaStartPosition() + 300; }, 20000));
    QVERIFY(renderer->currentFrame().isValid());
    // The sound started with the first picture, not before it. The sound waits a second at
    // most, so it may be heard first only where the picture came after 900 ms, and that is
    // the machine's only where the process waited for a CPU as long as the picture's delay
    // beyond the 900 ms (the row then skips at its end, after its other checks).
    QVERIFY(probe.painted);
    TimeBounds firstPicture;
    if (probe.soundAtFirstPicture != -1) {
        const QString figures = QStringLiteral("sound at %1 ms when the first picture was painted, %2 ms after the "
                                               "start; %3")
                                    .arg(probe.soundAtFirstPicture).arg(probe.paintedAfterMs).arg(probe.cpu.summary());
        QVERIFY2(probe.paintedAfterMs >= 900, qPrintable(figures));
        firstPicture.over(QStringLiteral("first picture %1 ms after the start, after the sound (bound 900 ms)")
                              .arg(probe.paintedAfterMs),
                          probe.paintedAfterMs - 900 + 1, probe.cpu.worstThreadMs());
        QVERIFY2(!firstPicture.failed(), qPrintable(firstPicture.summary(figures)));
    }

    player.pause(true);
    QVERIFY(player.isPaused());
    const qint64 at = player.position();
    QTest::qWait(300); // time passes; the paused position stays

    QVERIFY(qAbs(player.position() - at) < 80);
    player.pause(false);

    if (seekable) {
        // a second and a half before the end, whatever the clip's length
        const qint64 target = player.duration() - 1500;
        QVERIFY(target > 0);
        player.seek(target);
        QVERIFY(seeked.wait(10000));
        QVERIFY(qAbs(seeked.first().at(0).toLongLong() - target) <= 60);
        // repeat 1: the first end is a stop with another pass to follow
        QVERIFY(stopped.wait(20000));
        QCOMPARE(repeatAtStop, 0);
        QVERIFY(player.isPlaying());
        QCOMPARE(started.count(), 2);
    }
    player.stop();
    QVERIFY(!player.isPlaying());
    QCOMPARE(player.mediaStatus(), NoMedia);
    QCOMPARE(errors.count(), 0);
    player.setRenderer(nullptr);
    TIME_BOUNDS_VERIFY(firstPicture, probe.cpu.summary());
}

void tst_PlaybackScenario::serverFault_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("errors");
    QTest::addColumn<QtAV::MediaStatus>("last");
    QTest::newRow("stall, time-out 1 s") << int(demo::Fault::Stall) << 1 << InvalidMedia;
    QTest::newRow("connection dropped after the headers") << int(demo::Fault::DropConnection) << 1 << InvalidMedia;
    QTest::newRow("HTTP 500") << int(demo::Fault::Http500) << 1 << InvalidMedia;
}

void tst_PlaybackScenario::serverFault()
{
    QFETCH(int, fault);
    QFETCH(int, errors);
    QFETCH(QtAV::MediaStatus, last);
    demo::Fault f;
    f.kind = demo::Fault::Kind(fault);
    f.delayMs = 10000;
    m_demo.server().setFault("/media/clip-b.mp4", f);
    AVPlayer player;
    player.setInterruptOnTimeout(true);
    player.setInterruptTimeout(1000);
    QSignalSpy errorSpy(&player, &AVPlayer::error);
    player.play(m_demo.server().mediaUrl("clip-b.mp4"));
    QVERIFY(waitFor([&] { return player.mediaStatus() == InvalidMedia || player.mediaStatus() == EndOfMedia; }, 20000));
    QTRY_COMPARE_WITH_TIMEOUT(errorSpy.count(), errors, 10000);
    QCOMPARE(player.mediaStatus(), last);
    m_demo.server().clearFaults();
}

void tst_PlaybackScenario::slowServerReportsBuffering()
{
    // slower than the clip's bit rate: the queues never hold a second of media
    demo::Fault f;
    f.kind = demo::Fault::Throttle;
    f.bytesPerSecond = 24 * 1024;
    m_demo.server().setFault("/media/clip-a.mp4", f);
    AVPlayer player;
    QList<MediaStatus> seen;
    connect(&player, &AVPlayer::mediaStatusChanged, this, [&seen](MediaStatus s) { seen << s; });
    QSignalSpy progress(&player, &AVPlayer::bufferProgressChanged);
    player.play(m_demo.server().mediaUrl("clip-a.mp4"));
    const bool reported = waitFor([&] { return progress.count() >= 3 && player.bufferSpeed() > 0; }, 20000);
    // Each reading covers the packets demuxed in about half a second. The opening burst (what
    // the probe read ahead) and a demuxer that a loaded machine held back and that then
    // drains the socket at once both land in single readings: the median of the readings
    // after the first is the rate the server sends at.
    QList<qreal> readings{player.bufferSpeed()};
    const bool sampled = reported && waitFor([&] {
        if (player.bufferSpeed() != readings.last())
            readings << player.bufferSpeed();
        return readings.size() >= 8;
    }, 30000);
    readings.removeFirst();
    std::sort(readings.begin(), readings.end());
    const qreal speed = readings.isEmpty() ? 0 : readings.at(readings.size() / 2);
    qreal most = 0;
    for (const QList<QVariant>& args : progress)
        most = qMax(most, args.at(0).toReal());
    player.stop();
    m_demo.server().clearFaults();
    QVERIFY(reported);
    QVERIFY(sampled);
    QVERIFY(seen.contains(BufferingMedia));
    QVERIFY(!seen.contains(BufferedMedia));
    QVERIFY2(most > 0 && most < 1, qPrintable(QString::number(most)));
    QVERIFY2(speed > 8 * 1024 && speed < 64 * 1024, qPrintable(QString::number(speed)));
}

ORVANTO_TEST_MAIN(tst_PlaybackScenario)
#include "tst_playbackscenario.moc"
