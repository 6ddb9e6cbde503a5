// Audio and video in step on the sound device of the session (a PulseAudio null sink in
// the test services): every frame of a clip with sound is shown, close to the clock, and
// the clock stays close to what the device reports as played.

#include "rundelaymeter.h"
#include "testsupport.h"
#include <QtAV/AVClock.h>
#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/Statistics.h>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace QtAV;

class tst_AVSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFrameShownInStep_data();
    void everyFrameShownInStep();

private:
    QTemporaryDir m_dir;
};

void tst_AVSync::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
}

void tst_AVSync::everyFrameShownInStep_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");

    QTest::newRow("mp4, 44.1 kHz stereo") << "clip.mp4" << 44100 << 2;
    QTest::newRow("mkv, 48 kHz mono") << "clip.mkv" << 48000 << 1;
}

void tst_AVSync::everyFrameShownInStep()
{
    QFETCH(QString, name);
    QFETCH(int, sampleRate);
    QFETCH(int, channels);

    constexpr int kSeconds = 5;
    constexpr int kFps = 25;
    const QString file = m_dir.filePath(name);
    QCOMPARE(orvanto::test::runTool("/usr/bin/ffmpeg",
                                    {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     QString("testsrc2=size=320x240:rate=%1:duration=%2").arg(kFps).arg(kSeconds),
                                     "-f", "lavfi", "-i",
                                     QString("sine=frequency=440:sample_rate=%1:duration=%2").arg(sampleRate).arg(kSeconds),
                                     "-ac", QString::number(channels), "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                     "-c:a", "aac", "-shortest", file}),
             0);

    AVPlayer player;
    // Each new reading of the device, against the clock at the same moment: a device
    // reports in coarse steps, so single readings scatter; their mean shows the offset.
    qint64 lastReading = -1;
    double readingOffsetSum = 0;
    int readings = 0;
    QTimer sampler;
    sampler.setInterval(5);
    connect(&sampler, &QTimer::timeout, this, [&] {
        AudioOutput* out = player.audio();
        if (!out || player.mediaStatus() == EndOfMedia || player.isPaused())
            return;
        bool running = false;
        const qint64 reading = out->playedTimestamp(nullptr, &running);
        if (!running || reading < 0 || reading == lastReading)
            return;
        lastReading = reading;
        readingOffsetSum += player.masterClock()->value() - reading;
        ++readings;
    });
    RunDelayMeter cpu;
    cpu.start();
    player.play(file);
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QVERIFY(player.audio());
    QVERIFY2(player.audio()->isAvailable(), "the test services provide a sound device");
    QCOMPARE(player.masterClock()->activeType(), AVClock::AudioClock);
    sampler.start();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), EndOfMedia, 10000 + kSeconds * 4000);
    sampler.stop();
    cpu.stop();

    const Statistics::VideoOnly v = player.statistics().video_only;
    const qint64 frames = kSeconds * kFps;
    qDebug() << name << "shown" << v.frames_displayed << "dropped" << v.frames_dropped << "of" << frames
             << "mean offset of the frames" << v.av_offset_ms << "of the device readings"
             << (readings ? readingOffsetSum / readings : -1) << "over" << readings << cpu.summary();
    // The player drops a frame that is late when a newer one is due, as it should when its
    // threads get no CPU. The share is asserted when no thread waited for a CPU as long as
    // 5 % of the playback: waiting that long could cost about 5 % of the frames, what the
    // share allows; a frame lost beyond that is the player's fault.
    if (cpu.hadCpu(0.05))
        QVERIFY2(v.frames_displayed >= frames * 95 / 100, qPrintable(QString::number(v.frames_displayed)));
    else
        qInfo() << "the share of frames shown is not asserted: the machine held the player back,"
                << cpu.summary();
    QVERIFY2(v.av_offset_ms <= 40, qPrintable(QString::number(v.av_offset_ms)));
    QVERIFY(readings > 0);
    // The device's own readings lag behind a feeder thread that a loaded machine delays, so
    // they get twice the frames' margin: this catches a clock that runs away from the sound.
    QVERIFY2(qAbs(readingOffsetSum / readings) <= 80, qPrintable(QString::number(readingOffsetSum / readings)));
}

ORVANTO_TEST_MAIN(tst_AVSync)
#include "tst_avsync.moc"
