// AVPlayer on real media made with the ffmpeg tool: statuses, signals, positions, seeking,
// repeat, time range, speed, audio tracks, statistics, a stalled server and a live stream.

#include "rundelaymeter.h"
#include "timebounds.h"
#include "testsupport.h"
#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace QtAV;

// Registers the list type with Qt's meta-type system, so that statusSequence_data can give
// QList<MediaStatus> its own data column and QFETCH can read it back.
Q_DECLARE_METATYPE(QList<QtAV::MediaStatus>)

// Receives the player's signals on another thread, connected by signature strings.
class StatusReceiver : public QObject
{
    Q_OBJECT
public:
    // Both counters are atomic because the slots run on the receiver's thread while the test
    // thread polls them in QTRY_COMPARE loops.
    std::atomic<int> errors{0};
    // -1 means no status has arrived yet; otherwise it holds the int value of the last MediaStatus
    // delivered.
    std::atomic<int> lastStatus{-1};
public slots:
    void onStatus(QtAV::MediaStatus status) { lastStatus = int(status); }
    // Only real failures are counted, so an error signal carrying NoError would leave the count at
    // 0.
    void onError(const QtAV::AVError& error) { if (error.error() != AVError::NoError) ++errors; }
};

class tst_AVPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusSequence_data();
    void statusSequence();
    void queuedToAnotherThread();
    void signalsAndPositions();
    void accurateSeek_data();
    void accurateSeek();
    void seekToTheEndEnds_data();
    void seekToTheEndEnds();
    void secondSeekWins();
    void transportStreamSeekLandsAtItsTarget_data();
    void transportStreamSeekLandsAtItsTarget();
    void seekPastTheVideoPlaysTheSound();
    void repeat();
    void timeRangeStopsAtItsEnd();
    void speedHalvesWallTime_data();
    void speedHalvesWallTime();
    void stepFrames();
    void externalAudio();
    void audioStreamSwitch();
    void channelLayoutWhilePlaying_data();
    void channelLayoutWhilePlaying();
    void statistics_data();
    void statistics();
    void clamping();
    void stalledServerTimesOut();
    void stallThatEndsBuffersAgain();
    void liveRtmpIsNotSeekable();

private:
    QString media(const QString& name) const { return m_dir.filePath(name); }
    // Runs the ffmpeg tool quietly, overwriting any earlier output, with the given arguments and
    // media(name) as the final output path; true only when the tool exits with 0.
    bool make(const QString& name, const QStringList& args);
    // Plays to the end (or the timeout); returns the wall time in ms.
    qint64 playToEnd(AVPlayer& player, int timeoutMs);

    QTemporaryDir m_dir;
};

bool tst_AVPlayer::make(const QString& name, const QStringList& args)
{
    QStringList all{"-hide_banner", "-loglevel", "error", "-y"};
    all << args << media(name);
    return orvanto::test::runTool("/usr/bin/ffmpeg", all) == 0;
}

// Polls the status before each wait, so it returns at once when the player has already ended. Each
// spy wait of up to 100 ms spins the event loop, so queued status changes get delivered. The
// result is the elapsed time even on timeout; callers check the status themselves.
qint64 tst_AVPlayer::playToEnd(AVPlayer& player, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QSignalSpy end(&player, &AVPlayer::mediaStatusChanged);
    while (t.elapsed() < timeoutMs) {
        if (player.mediaStatus() == EndOfMedia || player.mediaStatus() == InvalidMedia)
            break;
        end.wait(100);
    }
    return t.elapsed();
}

// Every clip is made fresh in the temporary directory. With "-g 25" at 25 frames a second, the
// H.264 clips get a key frame each second, at 0, 1, 2 s and so on, and frames 40 ms apart.
void tst_AVPlayer::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    const QStringList av{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
                         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                         "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"};
    // 2 s of picture and mono 44.1 kHz sound; "-shortest" ends the file with the shorter of the
    // two inputs.
    QVERIFY(make("good.mp4", av));
    QVERIFY(make("video.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3",
                               "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p"}));
    QVERIFY(make("audio.m4a", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:a", "aac"}));
    QVERIFY(make("twotracks.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3",
                                   "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3",
                                   "-f", "lavfi", "-i", "sine=frequency=880:sample_rate=22050:duration=3",
                                   "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                   "-c:a", "aac"}));
    // A 1 s video beside 3 s of sound, so the last 2 s have sound alone.
    QVERIFY(make("shortvideo.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1",
                                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3",
                                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"}));
    QVERIFY(make("stream.ts", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6",
                               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=6",
                               "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}));
    // truncated: the index of an MP4 written by ffmpeg is at the end, so half a file has none
    QFile good(media("good.mp4"));
    QVERIFY(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    QFile truncated(media("truncated.mp4"));
    QVERIFY(truncated.open(QIODevice::WriteOnly));
    // Only the first half of good.mp4 is kept, so the truncated file lacks the index written at
    // the end.
    truncated.write(bytes.left(bytes.size() / 2));
    truncated.close();
    QFile random(media("random.mp4"));
    QVERIFY(random.open(QIODevice::WriteOnly));
    // 64 KiB of pseudo-random bytes from a linear congruential generator with a fixed seed, so the
    // file is the same on every run. The top byte of each state is used because the high bits of
    // such a generator vary more than its low bits.
    QByteArray noise(64 * 1024, 0);
    quint32 x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    random.write(noise);
    random.close();
}

void tst_AVPlayer::statusSequence_data()
{
    QTest::addColumn<QString>("file");
    // Only a prefix of the statuses seen is compared, because later statuses may vary between
    // runs.
    QTest::addColumn<QList<QtAV::MediaStatus>>("expected");  // first statuses, in order
    QTest::addColumn<QtAV::MediaStatus>("last");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("starts");

    // A playable file must start with Loading, Loaded and Buffering, end with EndOfMedia, give no
    // error and start exactly once.
    QTest::newRow("good") << "good.mp4" << QList<MediaStatus>{LoadingMedia, LoadedMedia, BufferingMedia}
                          << EndOfMedia << 0 << 1;
    // Files that cannot be opened go straight from Loading to Invalid, with a single error and no
    // started signal.
    QTest::newRow("truncated") << "truncated.mp4" << QList<MediaStatus>{LoadingMedia, InvalidMedia}
                               << InvalidMedia << 1 << 0;
    QTest::newRow("random") << "random.mp4" << QList<MediaStatus>{LoadingMedia, InvalidMedia}
                            << InvalidMedia << 1 << 0;
    QTest::newRow("missing") << "missing.mp4" << QList<MediaStatus>{LoadingMedia, InvalidMedia}
                             << InvalidMedia << 1 << 0;
    // a name that looks like a protocol is opened as a file, and so does not exist
    QTest::newRow("protocol-like name") << "concat:good.mp4|good.mp4"
                                        << QList<MediaStatus>{LoadingMedia, InvalidMedia} << InvalidMedia << 1 << 0;
}

void tst_AVPlayer::statusSequence()
{
    QFETCH(QString, file);
    QFETCH(QList<QtAV::MediaStatus>, expected);
    QFETCH(QtAV::MediaStatus, last);
    QFETCH(int, errors);
    QFETCH(int, starts);

    AVPlayer player;
    QList<MediaStatus> seen;
    connect(&player, &AVPlayer::mediaStatusChanged, this, [&seen](MediaStatus s) { seen << s; });
    QSignalSpy errorSpy(&player, &AVPlayer::error);
    QSignalSpy startSpy(&player, &AVPlayer::started);
    // Making the temporary directory current means "good.mp4" inside the name would resolve if the
    // name were read as a protocol. The only way to reach InvalidMedia is then to open the whole
    // string as a file name.
    QDir::setCurrent(m_dir.path());
    // The protocol-like name is passed as it stands; every other row gets the full path in the
    // temporary directory.
    player.play(file.startsWith("concat:") ? file : media(file));
    playToEnd(player, 30000);
    // Any status or error that arrives late lands in the lists before they are checked.
    QTest::qWait(100);  // nothing more may follow
    // The length is checked first, so a short list fails with its size instead of a less clear
    // mismatch from mid().
    QVERIFY2(seen.size() >= expected.size(), qPrintable(QString::number(seen.size())));
    QCOMPARE(seen.mid(0, expected.size()), expected);
    QCOMPARE(seen.last(), last);
    QVERIFY(!seen.contains(UnknownMediaStatus));
    QCOMPARE(errorSpy.count(), errors);
    QCOMPARE(startSpy.count(), starts);
}

// Uses string-based connections to a receiver on another thread, so the signals go out as queued
// calls. Their arguments must be known meta-types, or delivery would fail.
void tst_AVPlayer::queuedToAnotherThread()
{
    QThread thread;
    StatusReceiver receiver;
    receiver.moveToThread(&thread);
    thread.start();
    AVPlayer player;
    // connect() returns false when the signature strings do not match a signal and slot, so a
    // mismatch fails here instead of staying silent.
    QVERIFY(connect(&player, SIGNAL(mediaStatusChanged(QtAV::MediaStatus)), &receiver, SLOT(onStatus(QtAV::MediaStatus))));
    QVERIFY(connect(&player, SIGNAL(error(QtAV::AVError)), &receiver, SLOT(onError(QtAV::AVError))));
    player.play(media("missing.mp4"));
    // A missing file must reach the other thread as exactly one real error followed by
    // InvalidMedia as the final status.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.errors.load(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.lastStatus.load(), int(InvalidMedia), 10000);
    // The receiver thread is stopped and joined before the test returns and its objects are
    // destroyed.
    thread.quit();
    QVERIFY(thread.wait(10000));
}

void tst_AVPlayer::signalsAndPositions()
{
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    QSignalSpy paused(&player, &AVPlayer::paused);
    QSignalSpy positions(&player, &AVPlayer::positionChanged);
    bool validAtStart = false;
    // Checked inside the started handler, so everything must already be valid when started is
    // emitted. The roughly 2 s duration must lie in 1900–2200 ms, the stop positions must span the
    // medium, and there must be one audio stream, video statistics and the file's path.
    connect(&player, &AVPlayer::started, this, [&] {
        validAtStart = player.duration() > 1900 && player.duration() < 2200 && player.isSeekable()
                       && player.mediaStopPosition() == player.mediaStartPosition() + player.duration()
                       && player.stopPosition() == player.mediaStopPosition() && player.audio()
                       && player.audioStreamCount() == 1 && player.statistics().video.available
                       && player.file() == media("good.mp4");
    });
    player.play(media("good.mp4"));
    QVERIFY(started.wait(10000));
    QVERIFY(validAtStart);
    QVERIFY(player.isPlaying());
    // 300 ms of playback moves the position away from zero before the pause.
    QTest::qWait(300);
    player.pause(true);
    // pause() emits paused synchronously, so the count is 1 right after the call.
    QCOMPARE(paused.count(), 1);
    QVERIFY(player.isPaused() && player.isPlaying());
    const qint64 at = player.position();
    QTest::qWait(300);
    // 60 ms is allowed for a position report that was already on its way when the player paused.
    QVERIFY2(qAbs(player.position() - at) < 60, "the position moves while paused");
    player.pause(false);
    // Resuming also emits paused, which brings the count to 2.
    QCOMPARE(paused.count(), 2);
    // After resuming, the 2 s clip plays on to its end without further calls.
    QVERIFY(stopped.wait(10000));
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    QVERIFY(!player.isPlaying());
    QVERIFY(positions.count() >= 3);
    // The last reported position must be past 1500 ms of the 2000 ms clip, so positions were
    // reported up to near the end.
    QVERIFY(positions.last().at(0).toLongLong() > 1500);
    // stop() of a stopped player gives nothing
    player.stop();
    // A second stop() on a stopped player must not emit stopped again.
    QCOMPARE(stopped.count(), 1);
}

void tst_AVPlayer::accurateSeek_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("target");
    // 1520 ms falls between the key frames at 1 s and 2 s, exactly on frame 38 (38 × 40 ms). An
    // accurate seek must decode forward from 1 s to reach it.
    QTest::newRow("video only, between key frames") << "video.mp4" << qint64(1520);
    // 730 ms is not on the 40 ms grid, so the nearest frame lies within one frame time of it,
    // which the 40 ms tolerance covers.
    QTest::newRow("audio and video") << "good.mp4" << qint64(730);
}

void tst_AVPlayer::accurateSeek()
{
    QFETCH(QString, file);
    QFETCH(qint64, target);
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy finished(&player, &AVPlayer::seekFinished);
    player.play(media(file));
    QVERIFY(started.wait(10000));
    // Pausing first keeps the frame the seek lands on on display, so currentVideoFrame can be
    // compared with the target.
    player.pause(true);
    player.setSeekType(AccurateSeek);
    player.seek(target);
    QVERIFY(finished.wait(10000));
    const qint64 landed = finished.first().at(0).toLongLong();
    // 40 ms is one frame at 25 frames a second.
    QVERIFY2(qAbs(landed - target) <= 40, qPrintable(QString("landed at %1").arg(landed)));
    QVERIFY(player.currentVideoFrame().isValid());
    QVERIFY(qAbs(player.currentVideoFrame().timestamp() - target) <= 40);
}

void tst_AVPlayer::seekToTheEndEnds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("type");
    QTest::newRow("accurate, audio and video") << "good.mp4" << int(AccurateSeek);
    QTest::newRow("accurate, video only") << "video.mp4" << int(AccurateSeek);
    QTest::newRow("key frame, audio and video") << "good.mp4" << int(KeyFrameSeek);
}

// Seeks to mediaStopPosition itself, where no frame can follow. Exactly one seekFinished and a
// normal EndOfMedia must still result.
void tst_AVPlayer::seekToTheEndEnds()
{
    // no frame lies at or after the target: the seek finishes and the medium ends
    QFETCH(QString, file);
    QFETCH(int, type);
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    QSignalSpy finished(&player, &AVPlayer::seekFinished);
    player.play(media(file));
    QVERIFY(started.wait(10000));
    // The seek type travels through the data table as an int and is cast back here.
    player.setSeekType(SeekType(type));
    player.seek(player.mediaStopPosition());
    QVERIFY(stopped.wait(10000));
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    QCOMPARE(finished.count(), 1);
}

void tst_AVPlayer::secondSeekWins()
{
    // paused; a second seek follows while the first one's frames are being decoded (as when
    // a slider is dragged): the picture and the last seekFinished() are those of the second
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy finished(&player, &AVPlayer::seekFinished);
    player.play(media("video.mp4"));
    QVERIFY(started.wait(10000));
    player.pause(true);
    player.seek(500);
    // msleep blocks this thread's event loop, so no signal is delivered while the player's own
    // threads carry out and decode the first seek.
    QThread::msleep(150);  // no events: the first seek is done and decoded meanwhile
    player.seek(2000);
    // Only the last seekFinished counts; an earlier one for 500 ms may come first.
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && qAbs(finished.last().at(0).toLongLong() - 2000) <= 40, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.currentVideoFrame().timestamp() - 2000) <= 40, 10000);
}

void tst_AVPlayer::transportStreamSeekLandsAtItsTarget_data()
{
    // a TS has no index: a seek finds a time, and the key frame before it is sought
    QTest::addColumn<int>("type");
    // -1 stands for the medium's start; any other value is an offset from mediaStartPosition,
    // because a TS keeps its own start time.
    QTest::addColumn<qint64>("target");  // after the medium's start; -1: the start itself
    // 2500 ms lies halfway between the key frames at 2 s and 3 s.
    QTest::newRow("accurate, between key frames") << int(AccurateSeek) << qint64(2500);
    QTest::newRow("key frame, between key frames") << int(KeyFrameSeek) << qint64(2500);
    QTest::newRow("accurate, the start") << int(AccurateSeek) << qint64(-1);
    QTest::newRow("key frame, the start") << int(KeyFrameSeek) << qint64(-1);
    // no key frame follows the target: the search reaches the end and steps back
    QTest::newRow("accurate, in the last GOP") << int(AccurateSeek) << qint64(5500);
    QTest::newRow("key frame, in the last GOP") << int(KeyFrameSeek) << qint64(5500);
}

void tst_AVPlayer::transportStreamSeekLandsAtItsTarget()
{
    QFETCH(int, type);
    QFETCH(qint64, target);
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy finished(&player, &AVPlayer::seekFinished);
    player.play(media("stream.ts"));
    QVERIFY(started.wait(10000));
    player.pause(true);
    // away from the target first, so that the seek has to go back
    player.seek(player.mediaStartPosition() + 4200);
    QVERIFY(finished.wait(10000));
    player.setSeekType(SeekType(type));
    // qMax turns -1 into 0, so the start row seeks to mediaStartPosition exactly.
    target = player.mediaStartPosition() + qMax<qint64>(0, target);
    player.seek(target);
    QVERIFY(finished.wait(10000));
    const qint64 landed = finished.last().at(0).toLongLong();
    const QString where = QString("landed at %1 for %2").arg(landed).arg(target);
    // the first picture: within a frame of the target (accurate) or the key frame at or
    // before it (one every second)
    if (type == AccurateSeek)
        QVERIFY2(qAbs(landed - target) <= 40, qPrintable(where));
    else
        QVERIFY2(landed <= target + 40 && landed > target - 1040, qPrintable(where));
    // the picture is the one the seek landed on
    QTRY_VERIFY2_WITH_TIMEOUT(player.currentVideoFrame().isValid()
                                  && qAbs(player.currentVideoFrame().timestamp() - landed) <= 40,
                              qPrintable(where + QString(", picture at %1").arg(player.currentVideoFrame().timestamp())),
                              10000);
    // The player must still be in the playing state, although paused, after the seeks.
    QVERIFY(player.isPlaying());
}

void tst_AVPlayer::seekPastTheVideoPlaysTheSound()
{
    // the video ends at 1 s, the sound at 3 s: a seek to 1.5 s lands in the sound alone
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy finished(&player, &AVPlayer::seekFinished);
    player.play(media("shortvideo.mkv"));
    QVERIFY(started.wait(10000));
    // The seek goes to 1.5 s of the clip, 500 ms after its video ends.
    player.seek(1500);
    QVERIFY(finished.wait(10000));
    QVERIFY(qAbs(finished.first().at(0).toLongLong() - 1500) <= 40);
    // A position past 1800 ms shows the clock kept running on the sound alone after landing there.
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > 1800, 10000);
    QVERIFY(player.isPlaying());
}

void tst_AVPlayer::repeat()
{
    AVPlayer player;
    // A repeat of 2 gives three passes in all, which is what started.count() checks.
    player.setRepeat(2);
    QList<int> repeatsAtStop;
    // currentRepeat() is read inside each stopped handler, so the list records its value at the
    // end of each pass.
    connect(&player, &AVPlayer::stopped, this, [&] { repeatsAtStop << player.currentRepeat(); });
    QSignalSpy started(&player, &AVPlayer::started);
    player.play(media("good.mp4"));
    // 15 s covers three passes of the 2 s clip with room for start-up.
    playToEnd(player, 15000);
    QCOMPARE(started.count(), 3);
    // another pass follows exactly when 0 <= currentRepeat() < repeat()
    QCOMPARE(repeatsAtStop, (QList<int>{0, 1, 2}));
    QCOMPARE(player.mediaStatus(), EndOfMedia);
}

void tst_AVPlayer::timeRangeStopsAtItsEnd()
{
    AVPlayer player;
    // Plays only the span from 500 ms to 1200 ms of the 3 s clip; stopPosition must report the
    // range's end.
    player.setTimeRange(500, 1200);
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    player.play(media("video.mp4"));
    QVERIFY(started.wait(10000));
    QCOMPARE(player.stopPosition(), qint64(1200));
    qint64 lastPosition = -1;
    // Connected only after started, so lastPosition holds only positions reported during playback
    // of the range.
    connect(&player, &AVPlayer::positionChanged, this, [&lastPosition](qint64 pos) { lastPosition = pos; });
    QVERIFY(stopped.wait(10000));
    // ended at the range's end, not at the end of the 3 s clip
    QVERIFY2(lastPosition <= 1240, qPrintable(QString::number(lastPosition)));
    QCOMPARE(player.mediaStatus(), EndOfMedia);
}

void tst_AVPlayer::speedHalvesWallTime_data()
{
    QTest::addColumn<qreal>("speed");
    QTest::addColumn<qreal>("frameRate");
    // Rows: plain speed 2, speed 1 with a forced rate of 50 frames a second (twice the stream's
    // 25), and speed 2 given as -2 to select the video clock.
    QTest::newRow("speed 2") << 2.0 << 0.0;
    QTest::newRow("frame rate forced to twice the stream's") << 1.0 << 50.0;
    QTest::newRow("speed 2 on the video clock") << -2.0 << 0.0;
}

void tst_AVPlayer::speedHalvesWallTime()
{
    QFETCH(qreal, speed);
    QFETCH(qreal, frameRate);
    // video timing only: a new sound-server stream may take a second or more to start
    AVPlayer player;
    // Turning automatic clock choice off before setting the type keeps the video clock as master
    // instead of letting the player pick one.
    if (speed < 0) {  // negative: the same speed with the video clock as master
        player.masterClock()->setClockAuto(false);
        player.masterClock()->setClockType(AVClock::VideoClock);
        speed = -speed;
    }
    player.setSpeed(speed);
    // The frame rate is set for every row; only the forced-rate row gives a nonzero value.
    player.setFrameRate(frameRate);
    QSignalSpy started(&player, &AVPlayer::started);
    player.play(media("video.mp4"));
    QVERIFY(started.wait(10000));
    // Measures how long the player's threads waited for a CPU while the clip plays; the upper time
    // bound is judged against this figure.
    RunDelayMeter cpu;
    cpu.start();
    const qint64 wall = playToEnd(player, 10000);
    cpu.stop();
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    // the clip lasts 3000 ms at normal speed
    const double ratio = wall / 3000.0;
    const QString figures = QString("%1 ms, %2").arg(wall).arg(cpu.summary());
    // The lower bound of 0.35, which is 1050 ms, fails an end that came too soon, such as frames
    // shown without timing.
    QVERIFY2(ratio > 0.35, qPrintable(figures));
    // Beside other suites (and in instrumented code, which needs several times the CPU) the
    // frames come late for want of it: an end later than the bound is the machine's only as
    // far as the player's most delayed thread waited for a CPU.
    TimeBounds bounds;
    // The upper bound is 2100 ms (0.7 × 3000), passed with the worst thread's CPU wait so that
    // lateness caused by the machine can be told apart.
    bounds.time(QStringLiteral("played to the end in"), wall, qint64(3000 * 0.7), cpu.worstThreadMs());
    TIME_BOUNDS_VERIFY(bounds, figures);
}

void tst_AVPlayer::stepFrames()
{
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy seeked(&player, &AVPlayer::seekFinished);
    player.play(media("video.mp4"));
    QVERIFY(started.wait(10000));
    player.pause(true);
    // Seeking while paused to 1 s, a key frame, gives a known start for stepping.
    player.seek(1000);
    QVERIFY(seeked.wait(10000));
    const qint64 at = player.currentVideoFrame().timestamp();
    player.stepForward();
    // One step forward shows the next frame, 40 ms later at 25 frames a second, and the player
    // stays paused.
    QTRY_COMPARE_WITH_TIMEOUT(player.currentVideoFrame().timestamp(), at + 40, 10000);
    QVERIFY(player.isPaused());
    player.stepBackward();
    // A step backward completes as a seek, so it emits seekFinished and must bring back the frame
    // shown before the forward step.
    QVERIFY(seeked.wait(10000));
    QCOMPARE(player.currentVideoFrame().timestamp(), at);
    QVERIFY(player.isPaused());
}

void tst_AVPlayer::externalAudio()
{
    AVPlayer player;
    player.setExternalAudio(media("audio.m4a"));
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    player.play(media("video.mp4"));
    QVERIFY(started.wait(10000));
    QCOMPARE(player.externalAudio(), media("audio.m4a"));
    // video.mp4 has no sound, so the single audio stream comes from the external file.
    QCOMPARE(player.audioStreamCount(), 1);
    // 48000 is the rate of audio.m4a, which proves its sound is the one being decoded.
    QCOMPARE(player.statistics().audio_only.sample_rate, 48000);
    QVERIFY(player.statistics().video.available);
    QVERIFY(stopped.wait(10000));
    QCOMPARE(player.mediaStatus(), EndOfMedia);
}

void tst_AVPlayer::audioStreamSwitch()
{
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    player.play(media("twotracks.mkv"));
    QVERIFY(started.wait(10000));
    QCOMPARE(player.audioStreamCount(), 2);
    QCOMPARE(player.currentAudioStream(), 0);
    QCOMPARE(player.statistics().audio_only.sample_rate, 44100);
    // The file has two audio tracks, indexes 0 and 1, so index 2 must be refused.
    QVERIFY(!player.setAudioStream(2));
    QVERIFY(player.setAudioStream(1));
    QCOMPARE(player.currentAudioStream(), 1);
    // The statistics must follow the switch right after setAudioStream returns: 22050 is the
    // second track's rate.
    QCOMPARE(player.statistics().audio_only.sample_rate, 22050);
    // the new track plays on (the sound device may take a while to start)
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > 0, 10000);
    QVERIFY(player.isPlaying());
}

void tst_AVPlayer::channelLayoutWhilePlaying_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("left") << int(AudioFormat::ChannelLayout_Left);
    QTest::newRow("mono") << int(AudioFormat::ChannelLayout_Center);
    QTest::newRow("as input") << int(AudioFormat::ChannelLayout_Unsupported);
}

void tst_AVPlayer::channelLayoutWhilePlaying()
{
    QFETCH(int, layout);
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    player.play(media("good.mp4"));
    QVERIFY(started.wait(10000));
    AudioOutput* out = player.audio();
    // The output is closed and reopened while the player runs; the new layout takes effect only
    // through setAudioFormat between the two calls.
    QVERIFY(out->close());
    AudioFormat f = out->audioFormat();
    f.setChannelLayout(AudioFormat::ChannelLayout(layout));
    out->setAudioFormat(f);
    QVERIFY(out->open());
    // The layout asked for must be kept after open(), including the row that keeps the input's
    // layout.
    QCOMPARE(int(out->audioFormat().channelLayout()), layout);
    // the sound goes on: the medium plays to its end
    const bool ended = stopped.wait(10000);
    if (!ended)
        qDebug() << "not ended: position" << player.position() << player.mediaStatus() << out->bufferedMs() << out->playedTimestamp();
    QVERIFY(ended);
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    QVERIFY(player.position() > 1500);
}

void tst_AVPlayer::statistics_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("audio");
    QTest::addColumn<int>("sampleRate");
    // The sine sources are mono, hence the check of one channel for every row with sound.
    QTest::newRow("audio and video") << "good.mp4" << true << true << 44100;
    QTest::newRow("video only") << "video.mp4" << true << false << 0;
    QTest::newRow("audio only") << "audio.m4a" << false << true << 48000;
}

void tst_AVPlayer::statistics()
{
    QFETCH(QString, file);
    QFETCH(bool, video);
    QFETCH(bool, audio);
    QFETCH(int, sampleRate);
    AVPlayer player;
    QSignalSpy started(&player, &AVPlayer::started);
    player.play(media(file));
    QVERIFY(started.wait(10000));
    // The frame counter starts at zero, so its first rise is awaited before the figures are read.
    if (video)
        QTRY_VERIFY_WITH_TIMEOUT(player.statistics().video.frames > 0, 10000);
    if (video && !audio) {
        // Without sound the frames follow the system clock from the start; the rate counts the
        // last second, so it rises as they are shown. With sound the clock waits for the sound
        // server, which may start late here.
        QTRY_VERIFY2_WITH_TIMEOUT(player.statistics().video_only.currentDisplayFPS() > 5,
                                  qPrintable(QString::number(player.statistics().video_only.currentDisplayFPS())),
                                  10000);
    }
    const Statistics st = player.statistics();
    QCOMPARE(st.url, media(file));
    QCOMPARE(st.video.available, video);
    QCOMPARE(st.audio.available, audio);
    if (video) {
        QCOMPARE(st.video.codec, QString("h264"));
        QCOMPARE(st.video_only.width, 320);
        QCOMPARE(st.video_only.height, 240);
        QCOMPARE(st.video_only.pix_fmt, QString("yuv420p"));
        // The stream's rate must be 25 frames a second within 0.01.
        QVERIFY(qAbs(st.video.frame_rate - 25) < 0.01);
    }
    if (audio) {
        QCOMPARE(st.audio.codec, QString("aac"));
        QCOMPARE(st.audio_only.sample_rate, sampleRate);
        QCOMPARE(st.audio_only.channels, 1);
    }
}

void tst_AVPlayer::clamping()
{
    AVPlayer player;
    player.setSpeed(50);
    // Values outside the allowed range are clamped: speed to 20 and 0.01, notify interval to at
    // least 10 ms, volume to at least 0. A volume of 4 is above 1 and is kept as given.
    QCOMPARE(player.speed(), 20.0);
    player.setSpeed(0);
    QCOMPARE(player.speed(), 0.01);
    player.setNotifyInterval(1);
    QCOMPARE(player.notifyInterval(), 10);
    AudioOutput out;
    out.setVolume(-1);
    QCOMPARE(out.volume(), 0.0);
    out.setVolume(4);
    QCOMPARE(out.volume(), 4.0);
}

// The headers promise 10,000,000 bytes and nothing follows, so every read blocks until the 1000 ms
// interrupt ends it with ReadTimedout.
void tst_AVPlayer::stalledServerTimesOut()
{
    // answers the request line with headers and then sends nothing more
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> sockets;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        // The accepted sockets are kept in a list for as long as the test runs.
        sockets << s;
        connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 10000000\r\n\r\n");
        });
    });
    AVPlayer player;
    player.setInterruptOnTimeout(true);
    player.setInterruptTimeout(1000);
    QSignalSpy errors(&player, &AVPlayer::error);
    player.play(QString("http://127.0.0.1:%1/stall.mp4").arg(server.serverPort()));
    QVERIFY(errors.wait(10000));
    // Waiting a little longer would catch a second error from the same timeout.
    QTest::qWait(100);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).value<AVError>().error(), AVError::ReadTimedout);
    QCOMPARE(player.mediaStatus(), InvalidMedia);
}

void tst_AVPlayer::stallThatEndsBuffersAgain()
{
    // sends 4 s of a 6 s stream and the rest only when the player reports the stall: the read
    // stalls while the queues still hold media, so playback never runs dry
    QFile file(media("stream.ts"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Two thirds of the 6 s stream, about 4 s, go out first, while the headers name the full
    // length.
    const QByteArray body = file.readAll();
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // QPointer becomes null if the socket is destroyed, so the status handler never writes to a
    // deleted socket.
    QPointer<QTcpSocket> client;
    // Makes sure the rest of the body goes out only at the first stall.
    bool restSent = false;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        client = s;
        connect(s, &QTcpSocket::readyRead, s, [s, &body] {
            s->readAll();
            s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body.left(body.size() * 2 / 3));
        });
    });
    AVPlayer player;
    // analyzeduration is given in microseconds, so probing reads about half a second of the
    // stream.
    player.setOptionsForFormat({{"analyzeduration", "500000"}});
    player.setBufferMode(BufferTime);
    // A time buffer of 3500 ms keeps queued media in hand when the first part of the body runs
    // out.
    player.setBufferValue(3500);
    QList<MediaStatus> seen;
    connect(&player, &AVPlayer::mediaStatusChanged, this, [&](MediaStatus s) {
        seen << s;
        if (s == StalledMedia && client && !restSent) {
            restSent = true;
            client->write(body.mid(body.size() * 2 / 3));
        }
    });
    QSignalSpy errors(&player, &AVPlayer::error);
    player.play(QString("http://127.0.0.1:%1/stream.ts").arg(server.serverPort()));
    // True when the last stall comes after LoadedMedia and is followed by Buffering or Buffered.
    // For example, Loading, Loaded, Buffering, Buffered, Stalled, Buffering gives a stall at 4 > 1
    // and buffering at 5.
    auto buffersAfterStall = [&seen] {
        const int stall = seen.lastIndexOf(StalledMedia);
        // The stall > 0 term also rejects the case where LoadedMedia never came and indexOf
        // returned -1.
        return stall > seen.indexOf(LoadedMedia) && stall > 0
               && (seen.indexOf(BufferingMedia, stall) > stall || seen.indexOf(BufferedMedia, stall) > stall);
    };
    // EndOfMedia also ends the wait, so a run with no stall finishes early and is told apart on
    // the next line.
    QTRY_VERIFY_WITH_TIMEOUT(buffersAfterStall() || player.mediaStatus() == EndOfMedia, 30000);
    QVERIFY2(buffersAfterStall(), "no stall during playback, or still stalled after the data came back");
    QVERIFY(player.isPlaying());
    QCOMPARE(errors.count(), 0);
}

void tst_AVPlayer::liveRtmpIsNotSeekable()
{
    const QString base = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    // Without a relay address in the environment there is nothing to play, so the test is skipped.
    if (base.isEmpty())
        QSKIP("no RTMP relay (run under scripts/lib/with-services)");
    // The process id keeps the stream names of test runs that share one relay apart.
    const QString url = base + "/enginetest" + QString::number(QCoreApplication::applicationPid());
    QProcess push;
    QVERIFY(orvanto::test::startRtmpPush(push, url, true));
    AVPlayer player;
    // Probing is limited to one second, well inside the 10 s wait for started.
    player.setOptionsForFormat({{"analyzeduration", "1000000"}});
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy positions(&player, &AVPlayer::positionChanged);
    player.play(url);
    const bool ok = started.wait(10000);
    if (ok) {
        QVERIFY(!player.isSeekable());
        // A live stream has no length: its stop position equals its start position.
        QCOMPARE(player.mediaStopPosition(), player.mediaStartPosition());
        QTRY_VERIFY_WITH_TIMEOUT(player.currentVideoFrame().isValid(), 10000);
        QVERIFY(player.isPlaying());
    }
    // Stopping the player and the push comes before the final check, because a failed QVERIFY
    // returns from the function at once.
    player.stop();
    orvanto::test::stopRtmpPush(push);
    QVERIFY(ok);
}

ORVANTO_TEST_MAIN(tst_AVPlayer)
#include "tst_avplayer.moc"
