// Filters deleted while installed on a playing player: the decode threads must never call
// into a filter that is being destroyed, and playback goes on without it.

#include "testclip.h"
#include "testsupport.h"
#include <QtAV/AVPlayer.h>
#include <QtAV/AudioFrame.h>
#include <QtAV/Filter.h>
#include <QtAV/LibAVFilter.h>
#include <QtAV/VideoFrame.h>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

using namespace QtAV;

namespace {

// Frames the filter under test worked on, and frames that went past without it.
std::atomic<int> g_processed{0};
std::atomic<int> g_plain{0};

// The libavfilter graphs below leave a mark no decoded frame has: every luma value 77, or
// every sample 0.
const char kVideoGraph[] = "lutyuv=y=77";
const char kAudioGraph[] = "volume=0";

// Runs after a graph and counts the frames that carry its mark: the graph's own work, seen
// from outside it.
class GraphMarkVideoProbe : public VideoFilter
{
public:
    ~GraphMarkVideoProbe() override { uninstallEverywhere(); }

protected:
    void process(Statistics*, VideoFrame* frame) override
    {
        const AVFrame* f = frame ? frame->avFrame() : nullptr;
        if (!f || !f->data[0])
            return;
        bool marked = true;
        for (int y = 0; y < f->height && marked; y += 8) {
            const uint8_t* row = f->data[0] + y * f->linesize[0];
            for (int x = 0; x < f->width && marked; ++x)
                marked = row[x] == 77;
        }
        ++(marked ? g_processed : g_plain);
    }
};

class GraphMarkAudioProbe : public AudioFilter
{
public:
    ~GraphMarkAudioProbe() override { uninstallEverywhere(); }

protected:
    void process(Statistics*, AudioFrame* frame) override
    {
        const AVFrame* f = frame ? frame->avFrame() : nullptr;
        if (!f || !f->data[0] || f->nb_samples <= 0)
            return;
        const auto format = AVSampleFormat(f->format);
        const int channels = f->ch_layout.nb_channels;
        const int planes = av_sample_fmt_is_planar(format) ? channels : 1;
        const int count = f->nb_samples * (planes == 1 ? channels : 1);
        bool silent = true;
        for (int p = 0; p < planes && silent; ++p) {
            for (int i = 0; i < count && silent; ++i) {
                switch (av_get_packed_sample_fmt(format)) {
                case AV_SAMPLE_FMT_FLT: silent = reinterpret_cast<const float*>(f->extended_data[p])[i] == 0; break;
                case AV_SAMPLE_FMT_DBL: silent = reinterpret_cast<const double*>(f->extended_data[p])[i] == 0; break;
                case AV_SAMPLE_FMT_S16: silent = reinterpret_cast<const int16_t*>(f->extended_data[p])[i] == 0; break;
                case AV_SAMPLE_FMT_S32: silent = reinterpret_cast<const int32_t*>(f->extended_data[p])[i] == 0; break;
                default: silent = f->extended_data[p][i] == 128; break; // unsigned 8 bits
                }
            }
        }
        ++(silent ? g_processed : g_plain);
    }
};

// Uses a member of its own in process(), as a real filter does; leaves the player in its
// destructor before that member goes.
class CountingVideoFilter : public VideoFilter
{
public:
    ~CountingVideoFilter() override { uninstallEverywhere(); }

protected:
    void process(Statistics*, VideoFrame* frame) override
    {
        m_seen.push_back(frame ? frame->timestamp() : 0);
        ++g_processed;
    }

private:
    std::vector<qint64> m_seen;
};

class CountingAudioFilter : public AudioFilter
{
public:
    ~CountingAudioFilter() override { uninstallEverywhere(); }

protected:
    void process(Statistics*, AudioFrame*) override
    {
        m_calls.push_back(1);
        ++g_processed;
    }

private:
    std::vector<int> m_calls;
};

} // namespace

class tst_FilterLifetime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deleteWhileInstalled_data();
    void deleteWhileInstalled();

private:
    QTemporaryDir m_dir;
};

void tst_FilterLifetime::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    orvanto::test::TestClip clip;
    clip.tones = {{}};
    QVERIFY(clip.make(m_dir.filePath("clip.mp4")));
}

void tst_FilterLifetime::deleteWhileInstalled_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("libavfilter video graph") << "libav video";
    QTest::newRow("libavfilter audio graph") << "libav audio";
    QTest::newRow("own video filter") << "video";
    QTest::newRow("own audio filter") << "audio";
}

void tst_FilterLifetime::deleteWhileInstalled()
{
    QFETCH(QString, kind);

    g_processed = 0;
    g_plain = 0;
    Filter* filter = nullptr;
    std::unique_ptr<Filter> probe; // installed after the graph, so it sees the graph's output
    if (kind == "libav video") {
        auto* f = new LibAVFilterVideo;
        f->setOptions(kVideoGraph);
        filter = f;
        probe = std::make_unique<GraphMarkVideoProbe>();
    } else if (kind == "libav audio") {
        auto* f = new LibAVFilterAudio;
        f->setOptions(kAudioGraph);
        filter = f;
        probe = std::make_unique<GraphMarkAudioProbe>();
    } else if (kind == "video") {
        filter = new CountingVideoFilter;
    } else {
        filter = new CountingAudioFilter;
    }
    AVPlayer player;
    QSignalSpy errors(&player, &AVPlayer::error);
    QVERIFY(player.installFilter(filter));
    if (probe)
        QVERIFY(player.installFilter(probe.get()));
    player.play(m_dir.filePath("clip.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(g_processed > 5, 10000);
    delete filter;
    const int afterDelete = g_processed;
    const int plainBefore = g_plain;
    QVERIFY(!player.uninstallFilter(filter));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), EndOfMedia, 20000);
    QCOMPARE(g_processed.load(), afterDelete);
    if (probe) // the frames after the delete went on through the rest of the chain
        QVERIFY(g_plain > plainBefore);
    QCOMPARE(errors.count(), 0);
}

ORVANTO_TEST_MAIN(tst_FilterLifetime)
#include "tst_filterlifetime.moc"
