/*
 * Checks how the on-screen display formats playback time and how its filter draws that text.
 * statisticsAt builds Statistics with a current time on either the video or the audio clock, and a
 * duration that may be zero or unknown. OSD::text turns these into strings according to the show
 * type, passed here as plain ints 1, 2, 4, 6, 8 and 9. OSDFilter cycles through types and draws
 * through a recording context that keeps each drawn string, rectangle and flags.
 */
#include "player/osdfilter.h"
#include "testsupport.h"

#include <QtAV/Statistics.h>

#include <QApplication>

using QtAV::OSD;

namespace {

// Records what the filter draws.
class RecordingContext : public QtAV::VideoFilterContext
{
public:
    // A fixed 640x360 rect, so the filter's target rectangle can be compared against it.
    explicit RecordingContext(Type type) : m_type(type) { rect = QRectF(0, 0, 640, 360); }
    Type type() const override { return m_type; }
    void drawPlainText(const QRectF& target, int flags, const QString& text) override
    {
        // Appends rather than replaces, so a second draw would show up in the list.
        drawn << text;
        lastRect = target;
        lastFlags = flags;
    }
    void drawImage(const QRectF&, const QImage&) override {}

    QStringList drawn;
    QRectF lastRect;
    int lastFlags = 0;

private:
    Type m_type;
};

QtAV::Statistics statisticsAt(int currentSeconds, int totalSeconds, bool videoAvailable = true)
{
    QtAV::Statistics statistics;
    const QTime zero(0, 0, 0);
    // Without video, the current time goes on the audio clock; a negative total leaves the
    // duration as an invalid QTime.
    QtAV::Statistics::Common& stream = videoAvailable ? statistics.video : statistics.audio;
    statistics.video.available = videoAvailable;
    stream.current_time = zero.addSecs(currentSeconds);
    statistics.duration = totalSeconds < 0 ? QTime() : zero.addSecs(totalSeconds);
    return statistics;
}

} // namespace

class tst_OSD : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }

    void text_data();
    void text();

    void remainUsesLastTotal();
    void modeCycle();

    void filterDraws_data();
    void filterDraws();
};

void tst_OSD::text_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("total"); // -1: duration unknown
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("expected");
    QTest::newRow("current") << 1 << 40 << 100 << true << "00:00:40";
    QTest::newRow("current and total") << 2 << 40 << 100 << true << "00:00:40/00:01:40";
    // Type 6 combines 2 and 4, so the current/total text is followed by the remaining time, 100
    // minus 40 seconds.
    QTest::newRow("remaining after total") << 6 << 40 << 100 << true << "00:00:40/00:01:40-00:01:00";
    QTest::newRow("percent") << 8 << 33 << 100 << true << "33.0%";
    // 1 of 3 is 33.33 percent, shown with one decimal.
    QTest::newRow("percent rounds to one decimal") << 8 << 1 << 3 << true << "33.3%";
    QTest::newRow("audio clock without video") << 1 << 75 << 100 << false << "00:01:15";
    // A zero-length total shows dashes instead of dividing by zero.
    QTest::newRow("zero length total") << 2 << 5 << 0 << true << "00:00:05/--:--:--";
    QTest::newRow("zero length percent") << 8 << 5 << 0 << true << "--.-%";
    // An invalid duration drops the total part and keeps only the current time.
    QTest::newRow("unknown duration keeps the time") << 2 << 5 << -1 << true << "00:00:05";
    QTest::newRow("none draws nothing") << 9 << 40 << 100 << true << "";
}

void tst_OSD::text()
{
    QFETCH(int, type);
    QFETCH(int, current);
    QFETCH(int, total);
    QFETCH(bool, video);
    QFETCH(QString, expected);
    OSD osd;
    osd.setShowType(OSD::ShowType(type));
    const QtAV::Statistics statistics = statisticsAt(current, total, video);
    QCOMPARE(osd.text(&statistics), expected);
}

void tst_OSD::remainUsesLastTotal()
{
    OSD osd;
    const QtAV::Statistics statistics = statisticsAt(40, 100);
    osd.setShowType(OSD::ShowRemainTime);
    // Remaining time needs a total stored by an earlier text call with a total-showing type; until
    // then it shows dashes.
    QCOMPARE(osd.text(&statistics), QStringLiteral("--:--:--")); // no total computed yet
    osd.setShowType(OSD::ShowCurrentAndTotalTime);
    osd.text(&statistics);
    osd.setShowType(OSD::ShowRemainTime);
    QCOMPARE(osd.text(&statistics), QStringLiteral("-00:01:00"));
}

void tst_OSD::modeCycle()
{
    OSDFilter filter;
    const QtAV::Statistics statistics = statisticsAt(40, 100);
    QCOMPARE(filter.showType(), OSD::ShowNone);
    QStringList texts;
    QList<int> types;
    // Starting from ShowNone, six steps run through the types 1, 2, 4, 8 and 9, then wrap back to
    // 1.
    for (int i = 0; i < 6; ++i) {
        filter.useNextShowType();
        types << filter.showType();
        texts << filter.text(&statistics);
    }
    QCOMPARE(types, (QList<int>{1, 2, 4, 8, 9, 1}));
    QCOMPARE(texts, (QStringList{"00:00:40", "00:00:40/00:01:40", "-00:01:00", "40.0%", "", "00:00:40"}));
}

void tst_OSD::filterDraws_data()
{
    QTest::addColumn<int>("contextType");
    QTest::addColumn<int>("showType");
    QTest::addColumn<QString>("drawn"); // empty: nothing drawn
    QTest::newRow("painter, current time") << int(QtAV::VideoFilterContext::QtPainter) << 1 << "00:00:40";
    QTest::newRow("X11, percent") << int(QtAV::VideoFilterContext::X11) << 8 << "40.0%";
    QTest::newRow("painter, none") << int(QtAV::VideoFilterContext::QtPainter) << 9 << "";
    // Only painter and X11 contexts are drawn on; OpenGL and None are expected to receive nothing.
    QTest::newRow("OpenGL context refused") << int(QtAV::VideoFilterContext::OpenGL) << 1 << "";
    QTest::newRow("no context refused") << int(QtAV::VideoFilterContext::None) << 1 << "";
}

void tst_OSD::filterDraws()
{
    QFETCH(int, contextType);
    QFETCH(int, showType);
    QFETCH(QString, drawn);
    OSDFilter filter;
    filter.setShowType(OSD::ShowType(showType));
    RecordingContext context{QtAV::VideoFilterContext::Type(contextType)};
    QtAV::Statistics statistics = statisticsAt(40, 100);
    // No frame is passed; the text comes only from the statistics.
    filter.apply(&context, &statistics, nullptr);
    if (drawn.isEmpty()) {
        QVERIFY(context.drawn.isEmpty());
        return;
    }
    QCOMPARE(context.drawn, QStringList{drawn});
    // The text is expected to fill the whole context rect, centred.
    QCOMPARE(context.lastRect, context.rect);
    QCOMPARE(context.lastFlags, int(Qt::AlignCenter));
}

ORVANTO_TEST_MAIN(tst_OSD)
#include "tst_osd.moc"
