// The audio master clock between the coarse readings of a sound device: it runs on the
// wall clock, ignores jitter, follows a real drift (spread over time), takes a jump at
// once, stands from its start until the device plays (or it is let go), runs on from where
// it stood when the device starts close to it, and takes a reading at the time it was
// measured.

#include "rundelaymeter.h"
#include "timebounds.h"
#include "testsupport.h"
#include <QtAV/AVClock.h>
#include <QElapsedTimer>
#include <QtTest>
#include <chrono>

using namespace QtAV;

namespace {
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

class tst_AVClock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void readings_data();
    void readings();
    void holdsUntilTheDevicePlays();
    void startsFromWhereItStands_data();
    void startsFromWhereItStands();
    void runsOnWhenNoSoundComes();
};

void tst_AVClock::readings_data()
{
    QTest::addColumn<int>("offset");      // of each reading from the clock, ms
    QTest::addColumn<int>("jitter");      // alternately added and taken, ms
    QTest::addColumn<int>("measuredAgo"); // the reading was taken this long ago, ms
    QTest::addColumn<int>("expected");    // where the clock ends against the wall clock, ms
    QTest::addColumn<int>("tolerance");

    QTest::newRow("exact readings") << 0 << 0 << 0 << 0 << 10;
    QTest::newRow("jitter of a device period is not followed") << 0 << 60 << 0 << 0 << 10;
    QTest::newRow("old readings count at their own time") << 0 << 0 << 150 << 0 << 10;
    QTest::newRow("a drift is followed") << 100 << 0 << 0 << 100 << 25;
    QTest::newRow("a drift under jitter is followed") << -100 << 60 << 0 << -100 << 30;
    QTest::newRow("a jump is taken at once") << 2000 << 0 << 0 << 2000 << 25;
}

void tst_AVClock::readings()
{
    QFETCH(int, offset);
    QFETCH(int, jitter);
    QFETCH(int, measuredAgo);
    QFETCH(int, expected);
    QFETCH(int, tolerance);

    AVClock clock;
    QElapsedTimer wall;
    clock.start(10000, true);
    wall.start();
    QCOMPARE(clock.activeType(), AVClock::AudioClock);
    // the first reading sets the clock
    clock.updateAudio(10000 + wall.elapsed(), -1, true);
    for (int i = 0; i < 40; ++i) {
        const qint64 at = steadyNs() - qint64(measuredAgo) * 1000000;
        // what the device played at that time, offset by the drift (and the jitter)
        const qint64 truth = 10000 + wall.elapsed() - measuredAgo;
        clock.updateAudio(truth + offset + (i % 2 ? jitter : -jitter), at, true);
    }
    // a correction is spread over time: the clock gets there soon, without a jump
    auto against = [&] { return clock.value() - (10000 + wall.elapsed()); };
    QTRY_VERIFY2_WITH_TIMEOUT(qAbs(against() - expected) <= tolerance, qPrintable(QString::number(against())), 10000);
}

void tst_AVClock::holdsUntilTheDevicePlays()
{
    AVClock clock;
    clock.start(500, true);
    QVERIFY(clock.isWaitingForAudio());
    QTest::qWait(50);  // no reading yet: the clock stands
    QCOMPARE(clock.value(), qint64(500));
    clock.updateAudio(500, -1, false);
    const qint64 held = clock.value();
    QCOMPARE(held, qint64(500));
    QTest::qWait(50);  // time passes; the clock does not move
    clock.updateAudio(500, -1, false);
    QCOMPARE(clock.value(), qint64(500));
    // the device plays: the clock runs from its reading
    RunDelayMeter cpu;
    cpu.start();
    QElapsedTimer wall;
    wall.start();
    clock.updateAudio(500, -1, true);
    QTRY_VERIFY_WITH_TIMEOUT(clock.value() > 520, 10000);
    const qint64 ahead = clock.value() - 500 - wall.elapsed();
    cpu.stop();
    // It runs with the wall clock. A thread held back between the reading and the clock's
    // start, or between the two readings above, moves the difference by as long as it waited.
    TimeBounds bounds;
    bounds.time(QStringLiteral("clock off the wall clock by"), qAbs(ahead), 10, cpu.worstThreadMs());
    TIME_BOUNDS_VERIFY(bounds, cpu.summary());
}

void tst_AVClock::startsFromWhereItStands_data()
{
    QTest::addColumn<int>("firstReading");  // the device's first played position, ms
    QTest::addColumn<int>("expected");      // where the clock runs on from, ms

    // the device starts close to the picture the clock stands at: the picture does not jump
    QTest::newRow("device starts 200 ms after where it stands") << 700 << 500;
    QTest::newRow("device starts 200 ms before where it stands") << 300 << 500;
    // farther off, the device is right (a sound that starts elsewhere)
    QTest::newRow("device starts 2 s after where it stands") << 2500 << 2500;
}

void tst_AVClock::startsFromWhereItStands()
{
    QFETCH(int, firstReading);
    QFETCH(int, expected);

    AVClock clock;
    clock.start(500, true);
    clock.updateAudio(500, -1, false);
    QElapsedTimer wall;
    wall.start();
    clock.updateAudio(firstReading, -1, true);
    QVERIFY(!clock.isWaitingForAudio());
    // read before the next reading could correct it; it has run on by the time since
    const qint64 value = clock.value();
    const qint64 since = wall.elapsed();
    QVERIFY2(value >= expected && value <= expected + since + 1,
             qPrintable(QString("%1 ms, %2 ms after the reading").arg(value).arg(since)));
}

void tst_AVClock::runsOnWhenNoSoundComes()
{
    AVClock clock;
    clock.start(500, true);
    clock.releaseAudioHold();
    QVERIFY(!clock.isWaitingForAudio());
    QTRY_VERIFY_WITH_TIMEOUT(clock.value() > 520, 10000);
    // without sound the clock never waits
    clock.start(500, false);
    QVERIFY(!clock.isWaitingForAudio());
    QTRY_VERIFY_WITH_TIMEOUT(clock.value() > 520, 10000);
}

ORVANTO_TEST_MAIN(tst_AVClock)
#include "tst_avclock.moc"
