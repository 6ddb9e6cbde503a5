// The start of a stream joined mid-way, on the sound device of the session (a PulseAudio
// null sink in the test services): a picture stream that the input adds only after the
// opening (an FLV whose video starts after its sound, as a live relay sends a stream joined
// between far key frames) is shown from its first frame; a stream joined between key frames
// whose next key frame lies beyond the wait for it starts its sound with that picture, in
// every pass; a stream that marks no key frame at all shows its pictures after the wait; a
// live stream joined through the relay shows its pictures from the next key frame; and
// the device is handed nothing, not even silence, before the first sound.

#include "testsupport.h"
#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/Filter.h>
#include <QtAV/Statistics.h>
#include <QtAV/VideoFrame.h>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <mutex>

using namespace QtAV;

namespace {

constexpr int kFps = 25;

// The time stamps of the pictures the decode thread delivers, in order.
class PictureLog : public VideoFilter
{
public:
    // a copy of its own: a shared one would be read while the decode thread appends in place
    QVector<qint64> stamps() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QVector<qint64>(m_stamps.cbegin(), m_stamps.cend());
    }

protected:
    void process(Statistics*, VideoFrame* frame) override
    {
        if (!frame)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stamps.push_back(frame->timestamp());
    }

private:
    mutable std::mutex m_mutex;
    QVector<qint64> m_stamps;
};

bool ffmpeg(const QStringList& args)
{
    QStringList all{"-hide_banner", "-loglevel", "error", "-y"};
    return orvanto::test::runTool("/usr/bin/ffmpeg", all + args) == 0;
}

// The video packets of a file as ffprobe reads them: time (ms), key flag, byte position.
struct Packet {
    qint64 ms;
    bool key;
    qint64 pos;
};
QVector<Packet> videoPackets(const QString& file)
{
    QByteArray out;
    if (orvanto::test::runTool("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                                    "packet=pts_time,flags,pos", "-of", "compact=p=0", file},
                               120000, &out)
        != 0)
        return {};
    QVector<Packet> packets;
    for (const QByteArray& line : out.split('\n')) {
        QHash<QByteArray, QByteArray> fields;
        for (const QByteArray& field : line.trimmed().split('|'))
            fields.insert(field.left(field.indexOf('=')), field.mid(field.indexOf('=') + 1));
        if (fields.contains("pts_time") && fields.contains("flags"))
            packets.push_back({qRound64(fields.value("pts_time").toDouble() * 1000), fields.value("flags").contains('K'),
                               fields.value("pos").toLongLong()});
    }
    return packets;
}

// Every video tag of an FLV file marked as an inter frame: a stream that marks no key frame.
bool unmarkKeyFrames(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray b = f.readAll();
    auto u24 = [&b](int at) { return (uchar(b[at]) << 16) | (uchar(b[at + 1]) << 8) | uchar(b[at + 2]); };
    int at = 9 + 4;  // the header, the first tag size
    int marked = 0;
    while (at + 11 < b.size()) {
        const int size = u24(at + 1);
        if (uchar(b[at]) == 9 && size > 0 && at + 11 < b.size()) {
            b[at + 11] = char((2 << 4) | (uchar(b[at + 11]) & 0x0f));
            ++marked;
        }
        at += 11 + size + 4;
    }
    f.seek(0);
    return marked > 0 && f.write(b) == b.size();
}

} // namespace

class tst_LiveStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstPictureAndSound_data();
    void firstPictureAndSound();
    void relayJoinedBetweenFarKeyFrames();
    void noSilenceBeforeTheFirstSound();

private:
    // Makes the fixture of a row; sets where its pictures start (ms, -1: not known before).
    bool make(const QString& kind, QString* file, qint64* pictureFromMs, qint64* frames);
    QTemporaryDir m_dir;
};

void tst_LiveStart::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
}

bool tst_LiveStart::make(const QString& kind, QString* file, qint64* pictureFromMs, qint64* frames)
{
    const QString sine = QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1");
    const QString picture = QStringLiteral("testsrc2=size=320x240:rate=%1:duration=%2");
    if (kind == QLatin1String("late")) {
        // sound for 10 s, the picture from 6 s on, in the codec whose stream the FLV input
        // creates at its first packet (no header names it before)
        *file = m_dir.filePath("late.flv");
        *frames = 4 * kFps;
        if (!ffmpeg({"-f", "lavfi", "-i", sine.arg(10), "-itsoffset", "6", "-f", "lavfi", "-i", picture.arg(kFps).arg(4),
                     "-map", "0:a", "-map", "1:v", "-c:v", "flv", "-g", "250", "-c:a", "aac", *file}))
            return false;
        const QVector<Packet> v = videoPackets(*file);
        *pictureFromMs = v.isEmpty() ? -1 : v.first().ms;
        return *pictureFromMs >= 6000;
    }
    if (kind == QLatin1String("joined")) {
        // key frames 250 frames (10 s) apart, joined 4 s in: the next key frame is 6 s away
        const QString whole = m_dir.filePath("gop250.ts");
        *file = m_dir.filePath("joined.ts");
        if (!ffmpeg({"-f", "lavfi", "-i", picture.arg(kFps).arg(13), "-f", "lavfi", "-i", sine.arg(13), "-c:v", "libx264",
                     "-pix_fmt", "yuv420p", "-g", "250", "-keyint_min", "250", "-sc_threshold", "0", "-c:a", "aac", whole}))
            return false;
        const QVector<Packet> v = videoPackets(whole);
        if (v.size() < 13 * kFps)
            return false;
        qint64 cut = -1;
        for (const Packet& p : v)
            if (p.ms >= v.first().ms + 4000 && p.pos > 0) {
                cut = p.pos / 188 * 188;  // on a transport packet
                break;
            }
        QFile in(whole), out(*file);
        if (cut <= 0 || !in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        in.seek(cut);
        out.write(in.readAll());
        out.close();
        const QVector<Packet> joined = videoPackets(*file);
        int key = 0;
        while (key < joined.size() && !joined[key].key)
            ++key;
        if (key == 0 || key == joined.size())
            return false;
        *pictureFromMs = joined[key].ms;
        *frames = joined.size() - key;
        return joined[key].ms - joined.first().ms >= 5500;
    }
    if (kind == QLatin1String("keyless")) {
        *file = m_dir.filePath("keyless.flv");
        *frames = 8 * kFps;
        *pictureFromMs = -1;
        return ffmpeg({"-f", "lavfi", "-i", picture.arg(kFps).arg(8), "-f", "lavfi", "-i", sine.arg(8), "-c:v", "flv",
                       "-g", "1000", "-c:a", "aac", *file})
               && unmarkKeyFrames(*file) && !videoPackets(*file).isEmpty() && !videoPackets(*file).first().key;
    }
    return false;
}

void tst_LiveStart::firstPictureAndSound_data()
{
    QTest::addColumn<QString>("kind");
    // passes played (setRepeat + 1)
    QTest::addColumn<int>("passes");
    // the sound starts with the first picture (else it starts at the start, before it)
    QTest::addColumn<bool>("soundWithPicture");
    // the media time after the first stamp by which the pictures must have begun, ms
    // (-1: at the first key frame)
    QTest::addColumn<int>("picturesWithinMs");

    // The client asks for a probe of 5 s: what a live relay sends only after that (the
    // pictures from the next key frame) is found while playing.
    QTest::newRow("flv, video 6 s after its sound") << "late" << 1 << false << -1;
    QTest::newRow("ts, 250-frame GOP joined 4 s in") << "joined" << 1 << true << -1;
    QTest::newRow("ts, 250-frame GOP joined 4 s in, second pass") << "joined" << 2 << true << -1;
    // the wait for a key frame is 3 s of media; then the pictures are let through
    QTest::newRow("flv without key frames") << "keyless" << 1 << true << 3300;
}

void tst_LiveStart::firstPictureAndSound()
{
    QFETCH(QString, kind);
    QFETCH(int, passes);
    QFETCH(bool, soundWithPicture);
    QFETCH(int, picturesWithinMs);

    QString file;
    qint64 pictureFromMs = -1, frames = 0;
    QVERIFY(make(kind, &file, &pictureFromMs, &frames));

    AVPlayer player;
    player.setOptionsForFormat({{"probesize", 5000000}, {"analyzeduration", 5000000}});
    player.setRepeat(passes - 1);
    PictureLog pictures;
    QVERIFY(player.installFilter(&pictures));
    // the first sample the device plays in each pass, media time
    QVector<qint64> firstPlayed(passes, -1);
    qint64 lastPlayed = -1;
    int pass = 0;
    QTimer sampler;
    sampler.setInterval(5);
    connect(&sampler, &QTimer::timeout, this, [&] {
        AudioOutput* out = player.audio();
        if (!out || !player.isPlaying())
            return;
        bool running = false;
        const qint64 played = out->playedTimestamp(nullptr, &running);
        if (!running || played < 0)
            return;
        // a pass starts again from its start: the reading goes back
        if (lastPlayed >= 0 && played < lastPlayed - 1000 && pass + 1 < passes)
            ++pass;
        lastPlayed = played;
        if (firstPlayed[pass] < 0)
            firstPlayed[pass] = played;
    });
    int stoppedCount = 0;
    connect(&player, &AVPlayer::stopped, this, [&] { ++stoppedCount; });
    player.play(file);
    sampler.start();
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QVERIFY(player.audio() && player.audio()->isAvailable());
    QTRY_COMPARE_WITH_TIMEOUT(stoppedCount, passes, 20000 + passes * 20000);
    sampler.stop();
    player.stop();
    QVERIFY(player.uninstallFilter(&pictures));

    const QVector<qint64> stamps = pictures.stamps();
    const Statistics st = player.statistics();
    qDebug() << kind << "pictures" << stamps.size() << "from" << (stamps.isEmpty() ? -1 : stamps.first()) << "of"
             << frames * passes << "from" << pictureFromMs << "; first sound played" << firstPlayed
             << "; media start" << st.start_time;
    // every picture from the first decodable one on, in every pass
    QVERIFY2(!stamps.isEmpty(), "no picture");
    if (picturesWithinMs < 0) {
        QCOMPARE(stamps.first(), pictureFromMs);
        QVERIFY2(stamps.size() >= frames * passes - 2, qPrintable(QString::number(stamps.size())));
    } else {
        const qint64 start = QTime(0, 0).msecsTo(st.start_time);
        QVERIFY2(stamps.first() - start <= picturesWithinMs, qPrintable(QString::number(stamps.first())));
        pictureFromMs = stamps.first();
        QVERIFY2(stamps.size() >= (frames - picturesWithinMs * kFps / 1000) * passes - 2,
                 qPrintable(QString::number(stamps.size())));
    }
    for (int i = 0; i < passes; ++i) {
        QVERIFY2(firstPlayed[i] >= 0, qPrintable(QString("no sound in pass %1").arg(i)));
        if (soundWithPicture) {
            // no still picture under running sound: the sound starts with the picture. A later
            // pass begins while the device still plays what it was given of the pass before,
            // which a busy machine makes longer: that part is not trimmed.
            const qint64 early = i == 0 ? 250 : 500;
            QVERIFY2(firstPlayed[i] >= pictureFromMs - early && firstPlayed[i] <= pictureFromMs + 300,
                     qPrintable(QString("pass %1: the sound starts at %2, the picture at %3")
                                    .arg(i).arg(firstPlayed[i]).arg(pictureFromMs)));
        } else {
            // the sound plays from its start while the picture stream has not come yet
            QVERIFY2(firstPlayed[i] <= 300, qPrintable(QString::number(firstPlayed[i])));
        }
    }
}

void tst_LiveStart::relayJoinedBetweenFarKeyFrames()
{
    // A stream with key frames 10 s apart, pushed to the suite's relay and joined 4 s in:
    // the relay sends its sound at once and its pictures from the next key frame, after the
    // probe of 5 s has ended.
    const QString base = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    QVERIFY2(!base.isEmpty(), "the relay of the test services is not up");
    const QString url = base + QStringLiteral("/farkeys%1").arg(QCoreApplication::applicationPid());
    QProcess push;
    QByteArray progress;
    connect(&push, &QProcess::readyReadStandardOutput, this, [&] { progress += push.readAllStandardOutput(); });
    push.start("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                   QStringLiteral("testsrc2=size=320x240:rate=%1").arg(kFps), "-f", "lavfi", "-i",
                                   "sine=frequency=440", "-t", "30", "-c:v", "libx264", "-preset", "ultrafast", "-g", "250",
                                   "-keyint_min", "250", "-sc_threshold", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                   "-progress", "pipe:1", "-stats_period", "0.2", "-f", "flv", url});
    QVERIFY(push.waitForStarted(10000));
    // joined once 4 s have been pushed (the publisher's own count)
    QTRY_VERIFY_WITH_TIMEOUT(progress.contains("out_time_us=4"), 20000);

    AVPlayer player;
    player.setOptionsForFormat({{"probesize", 5000000}, {"analyzeduration", 5000000}});
    PictureLog pictures;
    QVERIFY(player.installFilter(&pictures));
    qint64 firstPlayed = -1;
    QTimer sampler;
    sampler.setInterval(5);
    connect(&sampler, &QTimer::timeout, this, [&] {
        bool running = false;
        const qint64 played = player.audio() ? player.audio()->playedTimestamp(nullptr, &running) : -1;
        if (firstPlayed < 0 && running && played >= 0)
            firstPlayed = played;
    });
    player.play(url);
    sampler.start();
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 20000);
    // two seconds of pictures from the key frame at 10 s
    QTRY_VERIFY_WITH_TIMEOUT(pictures.stamps().size() >= 2 * kFps, 30000);
    sampler.stop();
    player.stop();
    QVERIFY(player.uninstallFilter(&pictures));
    push.kill();
    push.waitForFinished(10000);
    const QVector<qint64> stamps = pictures.stamps();
    qDebug() << "pictures from" << stamps.first() << "; first sound played" << firstPlayed;
    QVERIFY2(stamps.first() >= 9900 && stamps.first() <= 10100, qPrintable(QString::number(stamps.first())));
    // the sound played before, while the pictures had not come
    QVERIFY2(firstPlayed >= 0 && firstPlayed < stamps.first() - 3000, qPrintable(QString::number(firstPlayed)));
}

void tst_LiveStart::noSilenceBeforeTheFirstSound()
{
    // Silence that the device took in before the first sound would stand before that
    // sound, and the first picture would wait for it: before it, the device is handed
    // nothing; once sound came, a starved device is kept running on silence.
    AudioOutput out;
    AudioFormat f = out.audioFormat();
    f.setSampleRate(44100);
    f.setChannels(2);
    out.setAudioFormat(f);
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the test PulseAudio server (scripts/lib/with-services)");
    QVERIFY(out.open());
    // The test services' sound server has a sink: the output must have opened a device on it.
    auto* device = out.findChild<QAudioOutput*>();
    QVERIFY2(device, "the output opened no sound device though the sound server has a sink");
    // the device runs, asking for data, for longer than its own buffer lasts
    QTRY_VERIFY_WITH_TIMEOUT(device->elapsedUSecs() >= 500000, 10000);
    QCOMPARE(device->processedUSecs(), qint64(0));
    // 200 ms of sound: the device plays it, then gets silence and keeps running
    QVERIFY(out.writeChunk(QByteArray(44100 / 5 * 4, '\x10'), 0, 200));
    QTRY_VERIFY_WITH_TIMEOUT(device->processedUSecs() >= 400000, 10000);
    QCOMPARE(device->state(), QAudio::ActiveState);
    out.close();
}

ORVANTO_TEST_MAIN(tst_LiveStart)
#include "tst_livestart.moc"
