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

using namespace QtAV;

namespace {

std::atomic<int> g_processed{0};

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
    Filter* filter = nullptr;
    if (kind == "libav video") {
        auto* f = new LibAVFilterVideo;
        f->setOptions("negate");
        filter = f;
    } else if (kind == "libav audio") {
        auto* f = new LibAVFilterAudio;
        f->setOptions("volume=0.5");
        filter = f;
    } else if (kind == "video") {
        filter = new CountingVideoFilter;
    } else {
        filter = new CountingAudioFilter;
    }
    AVPlayer player;
    QSignalSpy errors(&player, &AVPlayer::error);
    QVERIFY(player.installFilter(filter));
    player.play(m_dir.filePath("clip.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    if (auto* graph = dynamic_cast<LibAVFilter*>(filter))
        QTRY_COMPARE_WITH_TIMEOUT(graph->status(), LibAVFilter::ConfigureOk, 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(g_processed > 5, 10000);
    delete filter;
    const int afterDelete = g_processed;
    QVERIFY(!player.uninstallFilter(filter));
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), EndOfMedia, 20000);
    QCOMPARE(g_processed.load(), afterDelete);
    QCOMPARE(errors.count(), 0);
}

ORVANTO_TEST_MAIN(tst_FilterLifetime)
#include "tst_filterlifetime.moc"
