// Playback with no sound device: the audio output is then a null output that takes the
// sound in at the wall clock's pace. The player's position, led by that output, must run at
// the wall clock's pace too (a clock that loses a little at each step ends seconds late over
// a lesson) and the clip must play to its end.
//
// This process has no sound device: the Qt plugin search path is emptied before Qt
// Multimedia first looks for its audio plugins, so none is found, as on a machine without
// sound. The sound server of the test services stays untouched for the other suites.

#include "testclip.h"
#include "testsupport.h"
#include <QtAV/AVClock.h>
#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace QtAV;

class tst_NullAudioClock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clockKeepsWallPace_data();
    void clockKeepsWallPace();

private:
    QTemporaryDir m_dir;
};

void tst_NullAudioClock::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    QCoreApplication::setLibraryPaths({});
    // Nothing before this point may have loaded an audio plugin: the rows would measure a
    // device, not the null output.
    QVERIFY2(QAudioDeviceInfo::defaultOutputDevice().isNull(),
             "a sound device is still found with no plugin path: an audio plugin was loaded before the suite began");
}

void tst_NullAudioClock::clockKeepsWallPace_data()
{
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<qreal>("speed");

    QTest::newRow("44.1 kHz stereo") << 44100 << 2 << 1.0;
    QTest::newRow("48 kHz mono") << 48000 << 1 << 1.0;
    QTest::newRow("44.1 kHz stereo, speed 2") << 44100 << 2 << 2.0;
}

void tst_NullAudioClock::clockKeepsWallPace()
{
    QFETCH(int, sampleRate);
    QFETCH(int, channels);
    QFETCH(qreal, speed);

    constexpr int kSeconds = 12;
    // The pace is measured from here on: the start (open, first frame, first sound) is over.
    constexpr qint64 kFromMs = 2000;
    const QString file = m_dir.filePath(QString("clip-%1-%2.mp4").arg(sampleRate).arg(channels));
    if (!QFile::exists(file)) {
        orvanto::test::TestClip clip;
        clip.size = QSize(160, 120);
        clip.seconds = kSeconds;
        clip.tones = {{440, sampleRate}};
        clip.channels = channels;
        QVERIFY(clip.make(file));
    }

    AVPlayer player;
    player.setSpeed(speed);
    QElapsedTimer wall;
    // first and last position seen after kFromMs, with the wall time they were seen at
    qint64 firstPos = -1, firstWall = 0, lastPos = -1, lastWall = 0;
    connect(&player, &AVPlayer::positionChanged, this, [&](qint64 pos) {
        if (!wall.isValid() || pos < kFromMs || player.mediaStatus() == EndOfMedia)
            return;
        if (firstPos < 0) {
            firstPos = pos;
            firstWall = wall.nsecsElapsed();
        }
        lastPos = pos;
        lastWall = wall.nsecsElapsed();
    });
    wall.start();
    player.play(file);
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QVERIFY(player.audio());
    QVERIFY(!player.audio()->isAvailable());
    QCOMPARE(player.masterClock()->activeType(), AVClock::AudioClock);
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), EndOfMedia, 10000 + kSeconds * 4000);

    QVERIFY2(firstPos >= 0 && lastPos - firstPos >= (kSeconds * 1000 - kFromMs) / 2,
             qPrintable(QString("positions %1..%2").arg(firstPos).arg(lastPos)));
    const double pace = double(lastPos - firstPos) / (double(lastWall - firstWall) / 1e6) / speed;
    qDebug() << "media ms" << (lastPos - firstPos) << "in wall ms" << (lastWall - firstWall) / 1000000
             << "pace" << pace;
    QVERIFY2(pace >= 0.98 && pace <= 1.02, qPrintable(QString::number(pace, 'f', 4)));
}

ORVANTO_TEST_MAIN(tst_NullAudioClock)
#include "tst_nullaudioclock.moc"
