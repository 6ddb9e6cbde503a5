// libavfilter graphs on video and audio frames: filter lists, graph status, pixel and
// sample results, and a graph installed on a playing player.

#include <QtAV/AVPlayer.h>
#include <QtAV/AudioFrame.h>
#include <QtAV/LibAVFilter.h>
#include <QtAV/VideoFrame.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#include "testclip.h"
#include "testsupport.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

using namespace QtAV;

namespace {

VideoFrame solidFrame(QColor color, qint64 ms = 0)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    return VideoFrame(image, ms);
}

QRgb centrePixel(const VideoFrame& frame)
{
    const QImage image = frame.toImage();
    // Reads the middle pixel (32, 24 for a 64x48 frame); every frame here is one solid colour, so
    // one pixel stands for the whole picture.
    return image.pixel(image.width() / 2, image.height() / 2);
}

// One mono float frame of a 440 Hz sine with the given peak.
AudioFrame sineFrame(float peak)
{
    // Builds a 48 kHz mono float frame of 1024 samples. At 440 Hz one cycle lasts about 109
    // samples, so the frame holds about 9.4 cycles and reaches the crest: at i = 27 the sine is
    // about 0.9999, so the frame's peak is almost exactly the given peak.
    AVFrame* f = av_frame_alloc();
    f->format = AV_SAMPLE_FMT_FLT;
    f->sample_rate = 48000;
    f->nb_samples = 1024;
    av_channel_layout_default(&f->ch_layout, 1);
    av_frame_get_buffer(f, 0);
    auto* s = reinterpret_cast<float*>(f->data[0]);
    for (int i = 0; i < f->nb_samples; ++i)
        s[i] = peak * float(std::sin(2 * M_PI * 440 * i / 48000.0));
    AudioFrame frame(f, 0);
    av_frame_free(&f);
    return frame;
}

float peakOf(const AudioFrame& frame)
{
    // Returns -1 for any sample format other than packed or planar float, so a caller comparing
    // against 0.5 fails instead of reading other data as floats; for planar frames only the first
    // plane, data[0], is scanned.
    const AVFrame* f = frame.avFrame();
    if (!f || (f->format != AV_SAMPLE_FMT_FLT && f->format != AV_SAMPLE_FMT_FLTP))
        return -1;
    float peak = 0;
    const auto* s = reinterpret_cast<const float*>(f->data[0]);
    for (int i = 0; i < f->nb_samples; ++i)
        peak = std::max(peak, std::fabs(s[i]));
    return peak;
}

// Filters are applied as the player does it: no drawing context.
void run(LibAVFilterVideo& filter, VideoFrame* frame)
{
    // The frame is passed by pointer and the tests read the result back from that same variable
    // after the call.
    filter.apply(nullptr, nullptr, frame);
}

} // namespace

class tst_LibAVFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void filterLists();
    void status_data();
    void status();
    void newOptionsResetStatus();
    void negateChangesPixel();
    void emptyGraphPassesThrough();
    void volumeDoublesPeak();
    void subtitlesFilterDrawsInTime();
    void negateOnPlayer();

private:
    QTemporaryDir m_dir;
    QString m_red;
};

// Builds a red 160x120 clip with a key frame every 10 frames; only negateOnPlayer plays it.
void tst_LibAVFilter::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    m_red = m_dir.filePath(QStringLiteral("red.mp4"));
    orvanto::test::TestClip red;
    red.video = QStringLiteral("color=c=red");
    red.size = QSize(160, 120);
    red.extraArgs = QStringList{"-g", "10"};
    QVERIFY(red.make(m_red));
}

// Each list holds only filters of its own kind: negate is video only and volume is audio only. An
// unknown name gives an empty description.
void tst_LibAVFilter::filterLists()
{
    const QStringList video = LibAVFilter::videoFilters();
    const QStringList audio = LibAVFilter::audioFilters();
    QVERIFY(video.contains(QStringLiteral("negate")));
    QVERIFY(!video.contains(QStringLiteral("volume")));
    QVERIFY(audio.contains(QStringLiteral("volume")));
    QVERIFY(!audio.contains(QStringLiteral("negate")));
    // Sources and sinks are no filters of either kind.
    QVERIFY(!video.contains(QStringLiteral("testsrc")));
    QVERIFY(!audio.contains(QStringLiteral("anullsink")));
    QVERIFY(!LibAVFilter::filterDescription(QStringLiteral("negate")).isEmpty());
    QVERIFY(LibAVFilter::filterDescription(QStringLiteral("no-such-filter")).isEmpty());
}

void tst_LibAVFilter::status_data()
{
    QTest::addColumn<QString>("graph");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("frameKept");

    // Every row expects the frame to stay valid, including rows whose graph fails to configure;
    // the empty graph is never configured at all.
    QTest::newRow("good") << "negate" << int(LibAVFilter::ConfigureOk) << true;
    QTest::newRow("chain") << "negate,hflip" << int(LibAVFilter::ConfigureOk) << true;
    QTest::newRow("unknown filter") << "no_such_filter" << int(LibAVFilter::ConfigureFailed) << true;
    QTest::newRow("unknown option") << "negate=no_such_option=1" << int(LibAVFilter::ConfigureFailed) << true;
    QTest::newRow("audio filter") << "volume=2" << int(LibAVFilter::ConfigureFailed) << true;
    QTest::newRow("syntax") << "negate[" << int(LibAVFilter::ConfigureFailed) << true;
    QTest::newRow("empty") << "" << int(LibAVFilter::NotConfigured) << true;
}

void tst_LibAVFilter::status()
{
    QFETCH(QString, graph);
    QFETCH(int, status);
    QFETCH(bool, frameKept);

    LibAVFilterVideo filter;
    QSignalSpy changed(&filter, &LibAVFilterVideo::statusChanged);
    filter.setOptions(graph);
    QCOMPARE(filter.options(), graph);
    // The warning comes out during the first run, when the graph is built, so the ignore has to be
    // registered before run().
    if (status == LibAVFilter::ConfigureFailed)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^libavfilter graph "));
    VideoFrame frame = solidFrame(Qt::red);
    run(filter, &frame);
    QCOMPARE(int(filter.status()), status);
    // statusChanged fires once, for the configure attempt on the first frame; an empty graph never
    // leaves NotConfigured, so it emits nothing.
    QCOMPARE(changed.count(), status == LibAVFilter::NotConfigured ? 0 : 1);
    QCOMPARE(frame.isValid(), frameKept);
    // A second frame changes nothing about the status.
    run(filter, &frame);
    QCOMPARE(changed.count(), status == LibAVFilter::NotConfigured ? 0 : 1);
}

void tst_LibAVFilter::newOptionsResetStatus()
{
    // Expects three changes in order: ConfigureFailed on the first frame, NotConfigured as soon as
    // new options are set, and ConfigureOk on the next frame.
    LibAVFilterVideo filter;
    QSignalSpy changed(&filter, &LibAVFilterVideo::statusChanged);
    filter.setOptions(QStringLiteral("no_such_filter"));
    VideoFrame frame = solidFrame(Qt::red);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^libavfilter graph 'no_such_filter'"));
    run(filter, &frame);
    QCOMPARE(filter.status(), LibAVFilter::ConfigureFailed);
    filter.setOptions(QStringLiteral("negate"));
    QCOMPARE(filter.status(), LibAVFilter::NotConfigured);
    run(filter, &frame);
    QCOMPARE(filter.status(), LibAVFilter::ConfigureOk);
    QCOMPARE(changed.count(), 3);
    // The negated red comes out with red 255 - 255 = 0.
    QCOMPARE(qRed(centrePixel(frame)), 0);
}

void tst_LibAVFilter::negateChangesPixel()
{
    LibAVFilterVideo filter;
    filter.setOptions(QStringLiteral("negate"));
    // Each frame keeps its own timestamp through the graph.
    for (qint64 ms : {0, 40, 80}) {
        VideoFrame frame = solidFrame(QColor(200, 10, 60), ms);
        run(filter, &frame);
        QVERIFY(frame.isValid());
        QCOMPARE(frame.timestamp(), ms);
        const QRgb p = centrePixel(frame);
        // Negate maps each channel c to 255 - c: (200, 10, 60) becomes (55, 245, 195).
        QCOMPARE(qRed(p), 55);
        QCOMPARE(qGreen(p), 245);
        QCOMPARE(qBlue(p), 195);
    }
    // Frames of another size rebuild the graph.
    QImage big(320, 200, QImage::Format_RGB32);
    big.fill(Qt::black);
    VideoFrame frame(big, 120);
    run(filter, &frame);
    QCOMPARE(frame.size(), QSize(320, 200));
    // Black negated gives red 255, and the output keeps the new 320x200 size.
    QCOMPARE(qRed(centrePixel(frame)), 255);
}

void tst_LibAVFilter::emptyGraphPassesThrough()
{
    LibAVFilterVideo filter;
    VideoFrame frame = solidFrame(Qt::red, 40);
    const VideoFrame before = frame;
    run(filter, &frame);
    // Both checks compare AVFrame pointers: with no options, or with the filter disabled, the
    // frame object is left exactly as it was.
    QCOMPARE(frame.avFrame(), before.avFrame());
    filter.setOptions(QStringLiteral("negate"));
    filter.setEnabled(false);
    run(filter, &frame);
    QCOMPARE(frame.avFrame(), before.avFrame());
}

void tst_LibAVFilter::volumeDoublesPeak()
{
    LibAVFilterAudio filter;
    filter.setOptions(QStringLiteral("volume=volume=2.0"));
    AudioFrame frame = sineFrame(0.25f);
    // The audio apply takes only the statistics and the frame, with no drawing argument.
    filter.apply(nullptr, &frame);
    QCOMPARE(filter.status(), LibAVFilter::ConfigureOk);
    QVERIFY(frame.isValid());
    QCOMPARE(frame.samplesPerChannel(), 1024);
    // A volume of 2.0 on a 0.25 peak gives 0.5, with 0.01 allowed for rounding; the sample count
    // of 1024 must also be unchanged.
    QVERIFY2(std::fabs(peakOf(frame) - 0.5f) < 0.01f, qPrintable(QString::number(peakOf(frame))));
}

void tst_LibAVFilter::subtitlesFilterDrawsInTime()
{
    // libavfilter's own subtitle rendering, as a graph built by the player would use it.
    const QString srt = m_dir.filePath("lines.srt");
    QFile f(srt);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A single cue shown from 1 s to 2 s, made of wide glyphs so that enough pixels light up.
    f.write("1\n00:00:01,000 --> 00:00:02,000\nWWWWWWWW\n");
    f.close();
    LibAVFilterVideo filter;
    filter.setOptions(QStringLiteral("subtitles=filename=%1").arg(srt));
    const auto brightAt = [&](qint64 ms) {
        QImage black(320, 240, QImage::Format_RGB32);
        black.fill(Qt::black);
        VideoFrame frame(black, ms);
        run(filter, &frame);
        const QImage out = frame.toImage();
        int n = 0;
        // Only the lower half of a 320x240 frame (rows 120 to 239) is scanned, counting pixels
        // whose grey value is above 200.
        for (int y = 120; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                n += qGray(out.pixel(x, y)) > 200;
        return n;
    };
    // Frames at 0.5 s, 1.5 s and 2.5 s fall before, inside and after the cue. The status is
    // checked only after the first frame, because the graph is configured on the first frame.
    QCOMPARE(brightAt(500), 0);
    QCOMPARE(filter.status(), LibAVFilter::ConfigureOk);
    QVERIFY(brightAt(1500) > 50);
    QCOMPARE(brightAt(2500), 0);
}

void tst_LibAVFilter::negateOnPlayer()
{
    AVPlayer player;
    LibAVFilterVideo filter;
    QSignalSpy configured(&filter, &LibAVFilterVideo::statusChanged);
    filter.setOptions(QStringLiteral("negate"));
    // The filter must be installed before play() so the first decoded frame already passes through
    // it.
    QVERIFY(player.installFilter(&filter, 0x7FFFFFFF));
    QSignalSpy started(&player, &AVPlayer::started);
    player.play(m_red);
    QVERIFY(started.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(player.currentVideoFrame().isValid(), 10000);
    // The status becomes ConfigureOk only once the player has pushed a frame through the filter,
    // so it is polled rather than checked once.
    QTRY_COMPARE_WITH_TIMEOUT(int(filter.status()), int(LibAVFilter::ConfigureOk), 10000);
    // Red negated is cyan.
    const QRgb p = centrePixel(player.currentVideoFrame());
    // The limits are loose rather than exact values, since the red went through the encoded clip
    // and the player's decoding before negation.
    QVERIFY2(qRed(p) < 40 && qGreen(p) > 200 && qBlue(p) > 200, qPrintable(QColor(p).name()));
    player.stop();
    // The player is stopped first, so no frame is being filtered when the filter is removed.
    QVERIFY(player.uninstallFilter(&filter));
}

ORVANTO_TEST_MAIN(tst_LibAVFilter)
#include "tst_libavfilter.moc"
