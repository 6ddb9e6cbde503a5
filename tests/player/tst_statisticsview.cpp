// The "Media info" window: the value column for a statistics record, the metadata rows,
// and "FPS Now" refreshed once a second, at a measured rate and from a real playback.

#include "player/statisticsview.h"
#include "playwidgettesthost.h"
#include "testsupport.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/VideoRenderer.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>
#include <QtTest>

#include <limits>
#include <memory>

using namespace QtAV;

namespace {

// Counts the timer events the view receives (its once-a-second refresh).
class TimerEventCounter : public QObject
{
public:
    int count = 0;
    // Returns false, so the view still handles each timer event; only the count is added.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Timer)
            ++count;
        return false;
    }
};

// "Video/Bit rate" or "Bit rate" (top level).
QTreeWidgetItem* item(const StatisticsView& view, const QString& path)
{
    // Matches the first path segment against the top-level rows, then each later segment against
    // the children of the row found so far; a missing segment gives null.
    auto* tree = view.findChild<QTreeWidget*>();
    const QStringList parts = path.split('/');
    QTreeWidgetItem* found = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !found; ++i) {
        if (tree->topLevelItem(i)->text(0) == parts.first())
            found = tree->topLevelItem(i);
    }
    for (int p = 1; p < parts.size() && found; ++p) {
        QTreeWidgetItem* parent = found;
        found = nullptr;
        for (int i = 0; i < parent->childCount() && !found; ++i) {
            if (parent->child(i)->text(0) == parts.at(p))
                found = parent->child(i);
        }
    }
    return found;
}

Statistics sample()
{
    Statistics s;
    s.url = QStringLiteral("http://127.0.0.1/a.mp4");
    s.format = QStringLiteral("mov,mp4");
    // Chosen to exercise formatting: 1500000 shows as "1500 Kb/s", 999999 is cut to "999 Kb/s"
    // rather than rounded up, and the coded height 736 differs from the display height 720, so the
    // two rows can be told apart.
    s.bit_rate = 1500000;
    s.duration = QTime(0, 1, 5);
    s.metadata = {{"title", "lesson"}, {"artist", "teacher"}};
    s.video.available = true;
    s.video.codec = QStringLiteral("h264");
    s.video.codec_long = QStringLiteral("H.264");
    s.video.bit_rate = 999999;
    s.video.frames = 1234;
    s.video.frame_rate = 25;
    s.video_only.width = 1280;
    s.video_only.height = 720;
    s.video_only.coded_width = 1280;
    s.video_only.coded_height = 736;
    s.video_only.gop_size = 12;
    s.audio.bit_rate = 128000;
    s.audio_only.sample_rate = 44100;
    // audio.available is left unset, so the Audio/Available row reads "false".
    s.audio_only.channels = 2;
    return s;
}

} // namespace

class tst_StatisticsView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rows();
    void values_data();
    void values();
    void metadataFollowsTheMaps();
    void fpsNowShowsTheMeasuredRate_data();
    void fpsNowShowsTheMeasuredRate();
    void fpsNowRefreshes();
};

void tst_StatisticsView::initTestCase()
{
    orvanto::test::installGuard();
}

void tst_StatisticsView::rows()
{
    StatisticsView view;
    auto* tree = view.findChild<QTreeWidget*>();
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        top << tree->topLevelItem(i)->text(0);
    QCOMPARE(top, (QStringList{"Url", "Format", "Bit rate", "Start time", "Duration", "Metadata", "Video", "Audio"}));
    // Video and Audio have 15 rows each, and "FPS Now" is the tenth child of Video.
    QCOMPARE(item(view, "Video")->childCount(), 15);
    QCOMPARE(item(view, "Audio")->childCount(), 15);
    QCOMPARE(item(view, "Video")->child(9)->text(0), QStringLiteral("FPS Now"));
    QVERIFY(item(view, "Video")->isExpanded());
    // The Video row starts expanded and the Metadata row starts collapsed.
    QVERIFY(!item(view, "Metadata")->isExpanded());
}

void tst_StatisticsView::values_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value");
    QTest::newRow("url") << "Url" << "http://127.0.0.1/a.mp4";
    QTest::newRow("bit rate") << "Bit rate" << "1500 Kb/s";
    QTest::newRow("duration") << "Duration" << "00:01:05";
    QTest::newRow("video available") << "Video/Available" << "true";
    QTest::newRow("codec") << "Video/Codec" << "h264 (H.264)";
    QTest::newRow("video bit rate truncated") << "Video/Bit rate" << "999 Kb/s";
    QTest::newRow("frames") << "Video/Frames" << "1234";
    QTest::newRow("fps") << "Video/FPS" << "25";
    QTest::newRow("size") << "Video/Size" << "1280x720";
    QTest::newRow("coded size") << "Video/Coded size" << "1280x736";
    QTest::newRow("gop") << "Video/GOP size" << "12";
    QTest::newRow("audio bit rate") << "Audio/Bit rate" << "128 Kb/s";
    QTest::newRow("sample rate") << "Audio/Sample rate" << "44100 Hz";
    QTest::newRow("channels") << "Audio/Channels" << "2";
    QTest::newRow("audio not available") << "Audio/Available" << "false";
}

void tst_StatisticsView::values()
{
    QFETCH(QString, path);
    QFETCH(QString, value);
    // A fresh view for each row, so no value is left over from an earlier update.
    StatisticsView view;
    view.updateStatistics(sample());
    QTreeWidgetItem* row = item(view, path);
    QVERIFY2(row, qPrintable(path));
    QCOMPARE(row->text(1), value);
}

void tst_StatisticsView::metadataFollowsTheMaps()
{
    StatisticsView view;
    Statistics s = sample();
    view.updateStatistics(s);
    QCOMPARE(item(view, "Metadata")->childCount(), 2);
    QCOMPARE(item(view, "Metadata/title")->text(1), QStringLiteral("lesson"));
    s.metadata.clear();
    s.video.metadata = {{"handler_name", "VideoHandler"}};
    // The rows follow the current maps: the two top-level entries are removed, and the single
    // video entry appears under Video/Metadata.
    view.updateStatistics(s);
    QCOMPARE(item(view, "Metadata")->childCount(), 0);
    QCOMPARE(item(view, "Video/Metadata")->childCount(), 1);
}

void tst_StatisticsView::fpsNowShowsTheMeasuredRate_data()
{
    QTest::addColumn<int>("framesShown");
    QTest::addColumn<QString>("refreshed");
    // sample() has the nominal rate 25.
    QTest::newRow("at the nominal rate") << 25 << "25.00";
    QTest::newRow("below the nominal rate") << 24 << "24.00";
}

void tst_StatisticsView::fpsNowShowsTheMeasuredRate()
{
    QFETCH(int, framesShown);
    QFETCH(QString, refreshed);
    Statistics s = sample();
    // Stamped far ahead, the frames stay within the measured window while the test runs,
    // so the measured rate is exactly framesShown per second.
    const qint64 ahead = std::numeric_limits<qint64>::max() / 2;
    for (int i = 0; i < framesShown; ++i)
        s.video_only.frameDisplayed(ahead);
    QCOMPARE(s.video_only.currentDisplayFPS(), qreal(framesShown));

    StatisticsView view;
    view.updateStatistics(s);
    QTreeWidgetItem* fpsNow = item(view, "Video/FPS Now");
    // Right after updateStatistics the cell reads 25.00 in both rows, so only a refresh can
    // produce the 24.00 the second row expects.
    QCOMPARE(fpsNow->text(1), QStringLiteral("25.00"));
    TimerEventCounter refreshes;
    // Installed before show, so the first refresh tick is counted.
    view.installEventFilter(&refreshes);
    view.show();
    QTRY_VERIFY_WITH_TIMEOUT(refreshes.count >= 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(fpsNow->text(1), refreshed, 10000);
    view.hide();
}

void tst_StatisticsView::fpsNowRefreshes()
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.mp4");
    QVERIFY(makeTestClip(clip, 12, false));
    std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(VideoRendererId_Widget));
    QVERIFY(renderer && renderer->widget());
    renderer->widget()->resize(320, 240);
    // A shown widget renderer lets the player display frames, which the measured rate needs.
    renderer->widget()->show();
    AVPlayer player;
    player.setRenderer(renderer.get());
    player.setRepeat(-1); // frames keep coming however slowly a busy machine gets through them
    QSignalSpy started(&player, &AVPlayer::started);
    player.play(clip);
    QVERIFY(started.wait(10000));

    StatisticsView view;
    // The statistics are handed over only once; any later change to FPS Now comes from the view's
    // refresh.
    view.updateStatistics(player.statistics());
    QTreeWidgetItem* fpsNow = item(view, "Video/FPS Now");
    // Only a refresh replaces this text.
    fpsNow->setText(1, QStringLiteral("not refreshed"));
    view.show();
    // Accepts digits, a point and exactly two decimals, e.g. "23.98".
    const QRegularExpression twoDecimals(QStringLiteral("^\\d+\\.\\d\\d$"));
    // The first refresh comes a second after showing; the rate needs a few frames shown.
    QTRY_VERIFY_WITH_TIMEOUT(twoDecimals.match(fpsNow->text(1)).hasMatch(), 30000);
    // A refresh may first show a zero rate before enough frames are shown, so a positive value is
    // awaited separately.
    QTRY_VERIFY_WITH_TIMEOUT(fpsNow->text(1).toDouble() > 0, 30000);
    QVERIFY(twoDecimals.match(fpsNow->text(1)).hasMatch());
    // Hidden: no more refresh.
    view.hide();
    fpsNow->setText(1, QStringLiteral("stale"));
    // 1.3 s is longer than the one-second refresh period, so a running refresh would have replaced
    // "stale".
    QTest::qWait(1300);
    QCOMPARE(fpsNow->text(1), QStringLiteral("stale"));
    player.stop();
}

ORVANTO_TEST_MAIN(tst_StatisticsView)
#include "tst_statisticsview.moc"
