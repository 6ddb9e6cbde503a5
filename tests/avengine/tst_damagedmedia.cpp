// Damaged and hostile media: a tiny file whose H.264 header names a frame too large to be
// real is refused as invalid before anything is allocated for it while the largest real
// frames (DCI 8K) play, and bytes damaged in a file cost the packets they hit, never the
// medium.

#include "framelog.h"
#include "peakmemory.h"
#include "testclip.h"
#include "testsupport.h"
#include <QtAV/AVPlayer.h>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace QtAV;

namespace {
// The bits of an H.264 NAL unit's payload, without its emulation prevention bytes.
class BitReader
{
public:
    explicit BitReader(const QByteArray& rbsp) : m_data(rbsp) {}
    bool atEnd() const { return m_pos >= m_data.size() * 8; }
    int bit()
    {
        const int b = (uchar(m_data.at(m_pos / 8)) >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return b;
    }
    quint32 bits(int n)
    {
        quint32 v = 0;
        while (n-- > 0)
            v = (v << 1) | quint32(bit());
        return v;
    }
    quint32 ue()
    {
        int zeros = 0;
        while (!bit())
            ++zeros;
        return (1u << zeros) - 1 + bits(zeros);
    }

private:
    QByteArray m_data;
    int m_pos = 0;
};

class BitWriter
{
public:
    void bits(quint32 v, int n)
    {
        while (n-- > 0)
            m_bits.append(char('0' + ((v >> n) & 1)));
    }
    void ue(quint32 v)
    {
        const quint32 coded = v + 1;
        int length = 0;
        while (coded >> length)
            ++length;
        bits(0, length - 1);
        bits(coded, length);
    }
    // The payload ended with its stop bit and byte alignment.
    QByteArray rbsp() const
    {
        QByteArray b = m_bits;
        while (b.endsWith('0'))
            b.chop(1);  // the old alignment; the stop bit stays
        while (b.size() % 8)
            b.append('0');
        QByteArray out;
        for (int i = 0; i < b.size(); i += 8)
            out.append(char(b.mid(i, 8).toUInt(nullptr, 2)));
        return out;
    }

private:
    QByteArray m_bits;
};

// An Annex B H.264 stream (baseline profile, as x264 writes it) whose sequence header names
// width x height instead; everything else stays as it was.
QByteArray withFrameSize(const QByteArray& stream, int width, int height)
{
    const int start = stream.indexOf(QByteArray("\x00\x00\x01\x67", 4)) + 3;
    int end = stream.indexOf(QByteArray("\x00\x00\x01", 3), start);
    while (end > start && stream.at(end - 1) == 0)
        --end;
    if (start < 3 || end <= start)
        return QByteArray();
    QByteArray rbsp;
    int zeros = 0;
    for (int i = start + 1; i < end; ++i) {
        const char c = stream.at(i);
        if (zeros >= 2 && c == 3) {
            zeros = 0;
            continue;
        }
        rbsp.append(c);
        zeros = c == 0 ? zeros + 1 : 0;
    }
    BitReader in(rbsp);
    BitWriter out;
    const quint32 profile = in.bits(8);
    if (profile != 66)
        return QByteArray();  // the fields of the high profiles are not read here
    out.bits(profile, 8);
    out.bits(in.bits(16), 16);  // constraint flags, level
    out.ue(in.ue());            // sequence header id
    out.ue(in.ue());            // log2 of the largest frame number - 4
    const quint32 pocType = in.ue();
    out.ue(pocType);
    if (pocType == 0)
        out.ue(in.ue());
    if (pocType == 1)
        return QByteArray();
    out.ue(in.ue());            // reference frames
    out.bits(in.bits(1), 1);    // gaps allowed
    in.ue();
    in.ue();
    out.ue(quint32(width / 16 - 1));   // in macroblocks
    out.ue(quint32(height / 16 - 1));
    while (!in.atEnd())
        out.bits(quint32(in.bit()), 1);
    QByteArray nal(1, stream.at(start));
    zeros = 0;
    for (char c : out.rbsp()) {
        if (zeros >= 2 && uchar(c) <= 3) {
            nal.append(char(3));
            zeros = 0;
        }
        nal.append(c);
        zeros = c == 0 ? zeros + 1 : 0;
    }
    return stream.left(start) + nal + stream.mid(end);
}
} // namespace

class tst_DamagedMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameTooLargeIsRefused_data();
    void frameTooLargeIsRefused();
    void largestRealFramePlays_data();
    void largestRealFramePlays();
    void damagedPacketIsSkipped_data();
    void damagedPacketIsSkipped();

private:
    QString media(const QString& name) const { return m_dir.filePath(name); }
    bool ffmpeg(const QStringList& args) const;
    // Writes bytes to path with up to 4 KB of noise from `at` on (the last TS packet kept).
    bool damage(QByteArray bytes, int at, const QString& path) const;
    QTemporaryDir m_dir;
};

bool tst_DamagedMedia::ffmpeg(const QStringList& args) const
{
    return orvanto::test::runTool("/usr/bin/ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args) == 0;
}

void tst_DamagedMedia::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    // one frame of 64x64 whose header then names 16384x16128; the tool that wraps it in
    // MP4 and FLV decodes no frame of that size
    orvanto::test::TestClip frame;
    frame.size = QSize(64, 64);
    frame.seconds = 1;
    frame.extraArgs = QStringList{"-frames:v", "1", "-profile:v", "baseline", "-f", "h264"};
    QVERIFY(frame.make(media("frame.h264")));
    QFile small(media("frame.h264"));
    QVERIFY(small.open(QIODevice::ReadOnly));
    const QByteArray huge = withFrameSize(small.readAll(), 16384, 16128);
    QVERIFY(!huge.isEmpty());
    QFile hugeFile(media("huge.h264"));
    QVERIFY(hugeFile.open(QIODevice::WriteOnly));
    QCOMPARE(hugeFile.write(huge), qint64(huge.size()));
    hugeFile.close();
    for (const char* container : {"mp4", "flv"})
        QVERIFY(ffmpeg({"-max_pixels", "65536", "-i", media("huge.h264"), "-c", "copy",
                        media(QString("huge.") + container)}));

    // two frames of DCI 8K, coded as coarsely as the coder goes
    orvanto::test::TestClip dci;
    dci.size = QSize(8192, 4320);
    dci.rate = 5;
    dci.seconds = 1;
    dci.extraArgs = QStringList{"-frames:v", "2", "-preset", "ultrafast", "-crf", "51"};
    QVERIFY(dci.make(media("dci8k.mp4")));
    QVERIFY(ffmpeg({"-i", media("dci8k.mp4"), "-c", "copy", media("dci8k.flv")}));

    // 6 s of picture and sound with 4 KB of noise in the middle, and a TS whose last
    // packets are hit
    orvanto::test::TestClip av;
    av.seconds = 6;
    av.tones = {{}};
    av.extraArgs = QStringList{"-g", "25"};
    for (const char* container : {"mp4", "mkv", "ts", "flv"}) {
        const QString name = QString("clip.") + container;
        QVERIFY(av.make(media(name)));
        QFile clip(media(name));
        QVERIFY(clip.open(QIODevice::ReadOnly));
        const QByteArray bytes = clip.readAll();
        QVERIFY(damage(bytes, bytes.size() / 2, media(QString("damaged.") + container)));
        if (QByteArray(container) == "ts")
            QVERIFY(damage(bytes, bytes.size() - 1500, media("damagedend.ts")));
    }
}

bool tst_DamagedMedia::damage(QByteArray bytes, int at, const QString& path) const
{
    quint32 x = 4711;
    for (int i = at; i < qMin(at + 4096, int(bytes.size())) - 188; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 24);
    }
    QFile damaged(path);
    return damaged.open(QIODevice::WriteOnly) && damaged.write(bytes) == bytes.size();
}

void tst_DamagedMedia::frameTooLargeIsRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("mp4, 16384x16128") << "huge.mp4";
    QTest::newRow("flv, 16384x16128") << "huge.flv";
}

void tst_DamagedMedia::frameTooLargeIsRefused()
{
    // A frame of that size costs 400 MB, and a decoder makes several. None is allocated;
    // what a decoder sets up for the size while the streams are read (FLV names its streams
    // only in its packets) takes about 100 MB.
    constexpr qint64 kMaxGrowth = 160LL << 20;
    QFETCH(QString, file);
    QVERIFY(QFileInfo(media(file)).size() < 4096);
    const qint64 before = orvanto::test::resetPeakMemory();
    if (before < 0)
        QSKIP("no memory figures in /proc");
    AVPlayer player;
    QSignalSpy errors(&player, &AVPlayer::error);
    QSignalSpy started(&player, &AVPlayer::started);
    player.play(media(file));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), InvalidMedia, 20000);
    const qint64 growth = orvanto::test::peakMemory() - before;
    QCOMPARE(errors.count(), 1);
    QCOMPARE(started.count(), 0);
    QVERIFY2(growth < kMaxGrowth, qPrintable(QString("%1 MB more at the peak").arg(growth >> 20)));
}

void tst_DamagedMedia::largestRealFramePlays_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("mp4, 8192x4320") << "dci8k.mp4";
    QTest::newRow("flv, 8192x4320") << "dci8k.flv";
}

void tst_DamagedMedia::largestRealFramePlays()
{
    QFETCH(QString, file);
    AVPlayer player;
    FrameLog frames;
    player.installFilter(&frames);
    QSignalSpy errors(&player, &AVPlayer::error);
    player.play(media(file));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 20000);
    QCOMPARE(player.statistics().video_only.width, 8192);
    QCOMPARE(player.statistics().video_only.height, 4320);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 30000);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    QCOMPARE(frames.sizes(), (QVector<QSize>{QSize(8192, 4320), QSize(8192, 4320)}));
}

void tst_DamagedMedia::damagedPacketIsSkipped_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("decoderRefuses");  // the noise reaches a decoder, not only the demuxer

    QTest::newRow("mp4") << "damaged.mp4" << true;
    QTest::newRow("mkv") << "damaged.mkv" << false;
    QTest::newRow("ts") << "damaged.ts" << false;
    QTest::newRow("flv") << "damaged.flv" << false;
    QTest::newRow("ts, the last packets") << "damagedend.ts" << true;
}

void tst_DamagedMedia::damagedPacketIsSkipped()
{
    // as a viewer would: a seek before the damage, a pause, then on to the end
    QFETCH(QString, file);
    QFETCH(bool, decoderRefuses);
    AVPlayer player;
    QSignalSpy errors(&player, &AVPlayer::error);
    qint64 decodeErrors = 0;
    connect(&player, &AVPlayer::positionChanged, this, [&] {
        const Statistics st = player.statistics();
        decodeErrors = qMax(decodeErrors, st.video.decode_errors + st.audio.decode_errors);
    });
    player.play(media(file));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    player.pause(true);
    QSignalSpy finished(&player, &AVPlayer::seekFinished);
    player.seek(player.mediaStartPosition() + 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10000);
    player.pause(false);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 30000);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    if (decoderRefuses)
        QVERIFY(decodeErrors > 0);
}

ORVANTO_TEST_MAIN(tst_DamagedMedia)
#include "tst_damagedmedia.moc"
