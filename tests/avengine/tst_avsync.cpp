// Audio and video in step on the sound device of the session (a PulseAudio null sink in
// the test services): every frame of a clip with sound is shown, close to the clock, and
// the clock stays close to what the device reports as played. The picture waits for the
// first sample played (and for a sink that takes nothing only a while), a sound that starts
// after the picture joins at its own time, a sound that starts before it is heard from the
// picture on, time stamps that jump play on, and the last sound of a medium is heard: what
// the sink played is read on its monitor (ctest runs this suite alone, so nothing else
// plays on the sink meanwhile).

#include "rundelaymeter.h"
#include "timebounds.h"
#include "testsupport.h"
#include <QtAV/AVClock.h>
#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/Statistics.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <vector>

using namespace QtAV;

namespace {

// The frames shown in real time against the 95 % a pass must show: a frame is dropped only
// when a newer one is due, so each frame missing beyond the 5 % stands for a frame's time
// that the player's threads did not run, which their wait for a CPU may explain.
void frameShare(TimeBounds& bounds, qint64 shown, qint64 frames, int fps, qint64 waitMs)
{
    bounds.over(QStringLiteral("%1 of %2 frames shown (95 % required)").arg(shown).arg(frames),
                (frames * 95 / 100 - shown) * 1000 / fps, waitMs);
}

// A mean offset of the frames from the clock over its bound: the frames' summed lateness
// beyond it, which only as long a wait for a CPU can explain.
void meanOffset(TimeBounds& bounds, double offsetMs, qint64 shown, qint64 waitMs)
{
    bounds.over(QStringLiteral("mean offset %1 ms (bound 40 ms) over %2 frames").arg(offsetMs).arg(shown),
                qint64((offsetMs - 40) * double(shown)), waitMs);
}

// What the default sink plays, recorded from its monitor as 16-bit mono while it lives.
class SinkRecording
{
public:
    static constexpr int kRate = 44100;

    SinkRecording()
    {
        QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] { m_data += m_parec.readAllStandardOutput(); });
        m_parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("@DEFAULT_MONITOR@"), QStringLiteral("--raw"),
                                                QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                                                QStringLiteral("--rate=%1").arg(kRate), QStringLiteral("--latency-msec=20")});
    }
    ~SinkRecording()
    {
        m_parec.kill();
        m_parec.waitForFinished(10000);
    }
    qint64 recordedMs() const { return qint64(m_data.size()) / 2 * 1000 / kRate; }
    // How much of a steady tone was heard, ms: its energy against that of a typical 50 ms
    // of it (the median window with sound). A machine that starves the device inserts
    // silence (an underrun), which adds nothing; a tone cut short lacks its tail. -1:
    // nothing heard.
    double toneMs() const
    {
        constexpr int kWindow = kRate / 20;  // whole periods of a 440 Hz tone
        const auto* s = reinterpret_cast<const qint16*>(m_data.constData());
        const qint64 n = m_data.size() / 2;
        double total = 0;
        std::vector<double> voiced;
        for (qint64 w = 0; w + kWindow <= n; w += kWindow) {
            double e = 0;
            for (qint64 i = w; i < w + kWindow; ++i)
                e += double(s[i]) * s[i];
            total += e;
            if (e > 300.0 * 300.0 * kWindow)
                voiced.push_back(e);
        }
        if (voiced.empty())
            return -1;
        std::nth_element(voiced.begin(), voiced.begin() + voiced.size() / 2, voiced.end());
        return total / voiced[voiced.size() / 2] * 50.0;
    }

private:
    QProcess m_parec;
    QByteArray m_data;
};

// The default sink suspended (it takes no data) while it lives.
class SuspendedSink
{
public:
    explicit SuspendedSink(bool suspend) : m_suspended(suspend && set(true)) {}
    ~SuspendedSink()
    {
        if (m_suspended)
            set(false);
    }
    bool isSuspended() const { return m_suspended; }

private:
    static bool set(bool on)
    {
        return orvanto::test::runTool(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"), QStringLiteral("@DEFAULT_SINK@"),
                                                                QString::number(on ? 1 : 0)}, 10000)
               == 0;
    }
    bool m_suspended;
};

} // namespace

class tst_AVSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFrameShownInStep_data();
    void everyFrameShownInStep();
    void startsWithTheSound_data();
    void startsWithTheSound();
    void timeStampJumpsPlayOn_data();
    void timeStampJumpsPlayOn();
    void audioOnlyTailIsHeard_data();
    void audioOnlyTailIsHeard();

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
    QVERIFY2(v.av_offset_ms <= 40, qPrintable(QString::number(v.av_offset_ms)));
    QVERIFY(readings > 0);
    // The device's own readings lag behind a feeder thread that a loaded machine delays, so
    // they get twice the frames' margin: this catches a clock that runs away from the sound.
    QVERIFY2(qAbs(readingOffsetSum / readings) <= 80, qPrintable(QString::number(readingOffsetSum / readings)));
    TimeBounds bounds;
    frameShare(bounds, v.frames_displayed, frames, kFps, cpu.worstThreadMs());
    TIME_BOUNDS_VERIFY(bounds, cpu.summary());
}

void tst_AVSync::startsWithTheSound_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("soundFromMs");     // where the sound starts against the picture
    QTest::addColumn<bool>("sinkTakesNothing");
    // an MPEG-TS with key frames 2 s apart, joined a quarter in as a live stream is: its
    // sound runs from there, its first picture is the next key frame
    QTest::addColumn<bool>("joined");

    QTest::newRow("sound from the start") << "start.mp4" << 0 << false << false;
    QTest::newRow("sound 2 s after the picture") << "late.mkv" << 2000 << false << false;
    QTest::newRow("picture 2 s after the sound") << "early.mkv" << -2000 << false << false;
    QTest::newRow("a sink that takes no data") << "start.mp4" << 0 << true << false;
    QTest::newRow("joined between key frames") << "joined.ts" << 0 << false << true;
}

void tst_AVSync::startsWithTheSound()
{
    QFETCH(QString, name);
    QFETCH(int, soundFromMs);
    QFETCH(bool, sinkTakesNothing);
    QFETCH(bool, joined);

    constexpr int kSeconds = 4;
    constexpr int kFps = 25;
    // the clip lasts kSeconds; the stream that starts late is shorter by its delay
    double pictureSeconds = kSeconds + qMin(0, soundFromMs) / 1000.0;
    qint64 pictureFromMs = qMax(0, -soundFromMs);
    const QString file = m_dir.filePath(name);
    QStringList args{"-hide_banner", "-loglevel", "error", "-y"};
    if (pictureFromMs > 0)
        args << "-itsoffset" << QString::number(pictureFromMs / 1000.0);
    args << "-f" << "lavfi" << "-i" << QString("testsrc2=size=320x240:rate=%1:duration=%2").arg(kFps).arg(pictureSeconds);
    if (soundFromMs > 0)
        args << "-itsoffset" << QString::number(soundFromMs / 1000.0);
    args << "-f" << "lavfi" << "-i"
         << QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(kSeconds - qMax(0, soundFromMs) / 1000.0)
         << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p" << "-c:a" << "aac";
    if (joined)
        args << "-g" << QString::number(2 * kFps);
    args << (joined ? file + ".whole.ts" : file);
    QCOMPARE(orvanto::test::runTool("/usr/bin/ffmpeg", args), 0);
    if (joined) {
        QFile whole(file + ".whole.ts");
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile cut(file);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        const int from = bytes.size() / 4 / 188 * 188;  // on a transport packet
        QCOMPARE(cut.write(bytes.mid(from)), qint64(bytes.size() - from));
        cut.close();
        // the picture starts at the first key frame and has the frames from there on
        QByteArray packets;
        QCOMPARE(orvanto::test::runTool("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                                             "packet=pts_time,flags", "-of", "csv=p=0", file},
                                        120000, &packets),
                 0);
        QList<QByteArray> lines;
        for (const QByteArray& line : packets.split('\n'))
            if (!line.trimmed().isEmpty())
                lines << line;
        int key = 0;
        while (key < lines.size() && !lines[key].contains(",K"))
            ++key;
        QVERIFY2(key > 0 && key < lines.size(), packets.constData());
        pictureFromMs = qRound64(lines[key].split(',').value(0).toDouble() * 1000);
        pictureSeconds = double(lines.size() - key) / kFps;
    }

    const SuspendedSink sink(sinkTakesNothing);
    QCOMPARE(sink.isSuspended(), sinkTakesNothing);
    AVPlayer player;
    struct Sample {
        qint64 wallMs;
        qint64 clockMs;
        bool clockWaits;
        qint64 shown;
        qint64 played;  // the device's reading, -1 before its first played sample
    };
    QVector<Sample> samples;
    QElapsedTimer wall;
    QTimer sampler;
    sampler.setInterval(5);
    connect(&sampler, &QTimer::timeout, this, [&] {
        AudioOutput* out = player.audio();
        if (!out || !player.isPlaying() || player.mediaStatus() == EndOfMedia)
            return;
        bool running = false;
        const qint64 reading = out->playedTimestamp(nullptr, &running);
        samples.push_back({wall.elapsed(), player.masterClock()->value(), player.masterClock()->isWaitingForAudio(),
                           player.statistics().video_only.frames_displayed, running ? reading : -1});
    });
    RunDelayMeter cpu;
    cpu.start();
    wall.start();
    player.play(file);
    sampler.start();
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QVERIFY(player.audio() && player.audio()->isAvailable());
    if (sinkTakesNothing) {
        // the sound never plays, and the pass cannot end; the picture goes on after a while
        QTRY_VERIFY_WITH_TIMEOUT(player.position() >= kSeconds * 1000 - 200, 20000 + kSeconds * 4000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), EndOfMedia, 10000 + kSeconds * 4000);
    }
    sampler.stop();
    cpu.stop();
    player.stop();

    // Before the first played sample only the first picture is shown, and the clock stands.
    // (For a sink that takes nothing the wait is bounded: the first 2.5 s are looked at.)
    int firstShown = -1, firstPlayed = -1;
    for (int i = 0; i < samples.size(); ++i) {
        if (firstShown < 0 && samples[i].shown > 0)
            firstShown = i;
        if (firstPlayed < 0 && samples[i].played >= 0)
            firstPlayed = i;
    }
    QVERIFY(firstShown >= 0);
    QCOMPARE(firstPlayed >= 0, !sinkTakesNothing);
    for (int i = firstShown; i < (firstPlayed >= 0 ? firstPlayed : samples.size()); ++i) {
        if (samples[i].wallMs - samples[firstShown].wallMs > 2500)
            break;
        QVERIFY2(samples[i].shown <= 1, qPrintable(QString("%1 frames shown before the sound, at %2 ms")
                                                       .arg(samples[i].shown).arg(samples[i].wallMs)));
        QVERIFY2(samples[i].clockMs <= samples[firstShown].clockMs + 5,
                 qPrintable(QString("clock at %1 before the sound").arg(samples[i].clockMs)));
    }
    // Once it runs, the clock moves with the wall clock: no step back, no jump ahead (a
    // correction is spread over time, a fifth faster or slower at most).
    for (int i = 1; i < samples.size(); ++i) {
        const Sample& a = samples[i - 1];
        const Sample& b = samples[i];
        if (a.clockWaits || b.clockWaits)
            continue;
        const qint64 gain = (b.clockMs - a.clockMs) - (b.wallMs - a.wallMs);
        QVERIFY2(b.clockMs >= a.clockMs - 40 && gain <= 150,
                 qPrintable(QString("clock %1 -> %2 ms in %3 ms of wall time").arg(a.clockMs).arg(b.clockMs)
                                .arg(b.wallMs - a.wallMs)));
    }
    // The offset of the clock from the sound heard, over the first second of sound.
    double offsetSum = 0;
    int readings = 0;
    if (firstPlayed >= 0) {
        // The device plays from the first picture: a sound that starts late is preceded by
        // silence, a sound that starts early is heard from the picture on.
        QVERIFY2(samples[firstPlayed].played >= pictureFromMs - 30 && samples[firstPlayed].played <= pictureFromMs + 300,
                 qPrintable(QString::number(samples[firstPlayed].played)));
        qint64 last = -1;
        for (int i = firstPlayed; i < samples.size() && samples[i].wallMs - samples[firstPlayed].wallMs < 1000; ++i) {
            if (samples[i].played < 0 || samples[i].played == last)
                continue;
            last = samples[i].played;
            offsetSum += samples[i].clockMs - samples[i].played;
            ++readings;
        }
    }
    const Statistics::VideoOnly v = player.statistics().video_only;
    const qint64 frames = qint64(pictureSeconds * kFps);
    qDebug() << name << "shown" << v.frames_displayed << "dropped" << v.frames_dropped << "of" << frames
             << "offset of the clock from the sound in its first second" << (readings ? offsetSum / readings : 0)
             << "over" << readings << "readings;" << cpu.summary();
    if (readings > 0)
        QVERIFY2(qAbs(offsetSum / readings) <= 80, qPrintable(QString::number(offsetSum / readings)));
    TimeBounds bounds;
    frameShare(bounds, v.frames_displayed, frames, kFps, cpu.worstThreadMs());
    TIME_BOUNDS_VERIFY(bounds, cpu.summary());
}

void tst_AVSync::timeStampJumpsPlayOn_data()
{
    QTest::addColumn<QList<int>>("segmentsFrom");  // each 2 s piece of the stream starts here, s
    QTest::addColumn<int>("lengthMs");             // what plays, one piece after the other

    QTest::newRow("TS jumping forward and back") << QList<int>{0, 12, 4} << 6000;
    QTest::newRow("TS starting over, a publisher that restarts") << QList<int>{0, 0} << 4000;
}

// A stream whose time stamps jump (pieces of MPEG-TS one after the other, as a publisher
// that restarts its encoder or a spliced broadcast makes them) plays on at the jump, with
// picture and sound together.
void tst_AVSync::timeStampJumpsPlayOn()
{
    QFETCH(QList<int>, segmentsFrom);
    QFETCH(int, lengthMs);

    constexpr int kFps = 25;
    const QString file = m_dir.filePath(QStringLiteral("jumps.ts"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (int from : segmentsFrom) {
        const QString piece = m_dir.filePath(QStringLiteral("piece.ts"));
        QCOMPARE(orvanto::test::runTool("/usr/bin/ffmpeg",
                                        {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         QString("testsrc2=size=320x240:rate=%1:duration=2").arg(kFps), "-f", "lavfi",
                                         "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264",
                                         "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-output_ts_offset",
                                         QString::number(from), "-f", "mpegts", piece}),
                 0);
        QFile in(piece);
        QVERIFY(in.open(QIODevice::ReadOnly));
        out.write(in.readAll());
    }
    out.close();

    AVPlayer player;
    qint64 lastPosition = -1, mediaStart = 0;
    QVector<qint64> steps;  // of the position between reports, ms
    connect(&player, &AVPlayer::positionChanged, this, [&](qint64 pos) {
        if (lastPosition >= 0)
            steps.push_back(pos - lastPosition);
        else
            mediaStart = player.mediaStartPosition();  // the stream's own start (MPEG-TS: 1.4 s)
        lastPosition = pos;
    });
    // the longest wall time without a new frame while the pass plays
    QElapsedTimer wall;
    qint64 lastFrameWallMs = -1, shown = 0, longestStillMs = 0;
    QTimer sampler;
    sampler.setInterval(5);
    connect(&sampler, &QTimer::timeout, this, [&] {
        if (player.mediaStatus() == EndOfMedia)
            return;
        const qint64 n = player.statistics().video_only.frames_displayed;
        if (n != shown) {
            if (shown > 1)  // from the picture's first move on: the start is looked at elsewhere
                longestStillMs = qMax(longestStillMs, wall.elapsed() - lastFrameWallMs);
            shown = n;
            lastFrameWallMs = wall.elapsed();
        }
    });
    RunDelayMeter cpu;
    cpu.start();
    wall.start();
    player.play(file);
    sampler.start();
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), EndOfMedia, 10000 + lengthMs * 4);
    sampler.stop();
    cpu.stop();

    const Statistics::VideoOnly v = player.statistics().video_only;
    const qint64 frames = lengthMs * kFps / 1000;
    qDebug() << "ended at" << lastPosition << "ms from" << mediaStart << "ms; shown" << v.frames_displayed << "dropped" << v.frames_dropped << "of"
             << frames << "; longest still picture" << longestStillMs << "ms; mean offset" << v.av_offset_ms
             << cpu.summary();
    // the pieces play one after the other: the position runs on through the jumps to the
    // length of what was played, never back
    const qint64 end = lastPosition - mediaStart;
    QVERIFY2(end >= lengthMs - 300 && end <= lengthMs + 300,
             qPrintable(QString("%1 ms from the start at %2 ms").arg(end).arg(mediaStart)));
    QVERIFY(!steps.isEmpty());
    QVERIFY2(*std::min_element(steps.cbegin(), steps.cend()) >= -40,
             qPrintable(QString::number(*std::min_element(steps.cbegin(), steps.cend()))));
    // Frames shown late for want of a CPU are off the clock as much as a jump out of step
    // would put them: the offset is bounded with the pace. Playback goes on within half a
    // second of a jump.
    const qint64 waitMs = cpu.worstThreadMs();
    TimeBounds bounds;
    meanOffset(bounds, v.av_offset_ms, v.frames_displayed, waitMs);
    bounds.time(QStringLiteral("longest still picture"), longestStillMs, 500, waitMs);
    frameShare(bounds, v.frames_displayed, frames, kFps, waitMs);
    TIME_BOUNDS_VERIFY(bounds, cpu.summary());
}

void tst_AVSync::audioOnlyTailIsHeard_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("codec");

    QTest::newRow("m4a, AAC") << "tone.m4a" << "aac";
    QTest::newRow("wav") << "tone.wav" << "pcm_s16le";
    QTest::newRow("mp3") << "tone.mp3" << "libmp3lame";
    QTest::newRow("ogg, Vorbis") << "tone.ogg" << "libvorbis";
    QTest::newRow("flac") << "tone.flac" << "flac";
}

void tst_AVSync::audioOnlyTailIsHeard()
{
    QFETCH(QString, name);
    QFETCH(QString, codec);

    constexpr int kToneMs = 3000;
    const QString file = m_dir.filePath(name);
    QCOMPARE(orvanto::test::runTool("/usr/bin/ffmpeg",
                                    {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     QString("sine=frequency=440:sample_rate=44100:duration=%1").arg(kToneMs / 1000.0),
                                     "-c:a", codec, file}),
             0);

    SinkRecording recording;
    QTRY_VERIFY_WITH_TIMEOUT(recording.recordedMs() > 100, 10000);
    AVPlayer player;
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    player.play(file);
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), EndOfMedia, 10000 + kToneMs * 4);
    QCOMPARE(stopped.count(), 1);
    // what the sink still renders reaches the monitor
    const qint64 atEnd = recording.recordedMs();
    QTRY_VERIFY_WITH_TIMEOUT(recording.recordedMs() > atEnd + 500, 10000);
    const double heard = recording.toneMs();
    qDebug() << name << "heard" << heard << "ms of a" << kToneMs << "ms tone";
    // the decoders' own padding and priming are a few ms at most
    QVERIFY2(heard >= kToneMs - 30 && heard <= kToneMs + 30, qPrintable(QString::number(heard)));
}

ORVANTO_TEST_MAIN(tst_AVSync)
#include "tst_avsync.moc"
