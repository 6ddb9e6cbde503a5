// The card grids: the fill of up to twelve cards with the padding of the last row and the
// height rule, the relay of a pressed card's details record, every grid class with its card
// class, and a live grid filled from the demo platform as the user sees it.

#include "constants.h"
#include "mainWidget/basedemandwidgeta.h"
#include "mainWidget/basefamilyeduwidet.h"
#include "mainWidget/baselivewidget.h"
#include "mainWidget/basemicrolsnwidget.h"
#include "mainWidget/basesearchwidget.h"
#include "mediaWidget/demandmediawidget.h"
#include "mediaWidget/familyedumediawid.h"
#include "mediaWidget/livemediawidget.h"
#include "mediaWidget/microlessonmediawidget.h"
#include "mediaWidget/searchmediawidget.h"
#include "pagetestsupport.h"
#include "signedinpagesuite.h"
#include "testsupport.h"

#include <QLabel>
#include <QPointer>
#include <QTextBrowser>

#include <functional>
#include <memory>

using GridMaker = std::function<BaseGridWidget*()>;
// Registers the factory type with the meta-type system so gridClasses_data can carry a grid
// constructor as a test data column.
Q_DECLARE_METATYPE(GridMaker)

namespace {

// n live records; the positions in notObjects hold a string instead.
QJsonArray records(int n, const QList<int>& notObjects = {})
{
    QJsonArray items;
    for (int i = 0; i < n; ++i) {
        // Ids run from 1001 upward by position, so the record at index i has id 1001 + i even when
        // earlier positions hold strings. Every record has choose status "3".
        if (notObjects.contains(i))
            items.append(QStringLiteral("not a course"));
        else
            items.append(QJsonObject{{KEY_LC_ID, QString::number(1001 + i)},
                                     {KEY_LC_TITLE, QStringLiteral("课程 %1").arg(i + 1)},
                                     {KEY_LC_CHOOSE_STATUS, QStringLiteral("3")}});
    }
    return items;
}

// Returns the 1-based positions of the cards visible relative to the grid. isVisibleTo lets this
// work on a grid that was never shown. Each of the MaxCards slots is checked.
QList<int> visibleCards(const BaseGridWidget& grid)
{
    QList<int> visible;
    for (int i = 0; i < BaseGridWidget::MaxCards; ++i) {
        if (grid.card(i)->isVisibleTo(&grid))
            visible << i + 1;
    }
    return visible;
}

// Both ends are included: range(1, 4) gives 1, 2, 3, 4, and a first greater than last gives an
// empty list.
QList<int> range(int first, int last)
{
    QList<int> list;
    for (int i = first; i <= last; ++i)
        list << i;
    return list;
}

} // namespace

// The demo platform in m_demo and the signed-in session come from SignedInPageSuite.
class tst_CardGrids : public SignedInPageSuite
{
    Q_OBJECT
private slots:
    void fill_data();
    void fill();
    void refillReleasesEarlierPlaceholders();
    void paddedRowKeepsThePlaces();
    void relaysTheRecord();
    void gridClasses_data();
    void gridClasses();
    void liveGridFromThePlatform();
    void refilledDuringTheBroadcastStart();

};

// Cards sit four to a row and each row adds 270, so five items make two rows and 540, with the
// lone card of the second row padded by three placeholders. Twelve is the limit: fifteen items
// show twelve cards and stop at 810, and an empty list gives height 0.
void tst_CardGrids::fill_data()
{
    QTest::addColumn<QJsonArray>("items");
    QTest::addColumn<QList<int>>("visible");
    QTest::addColumn<int>("placeholders");
    QTest::addColumn<int>("height");

    QTest::newRow("none") << records(0) << QList<int>() << 0 << 0;
    QTest::newRow("one") << records(1) << QList<int>{1} << 3 << 270;
    QTest::newRow("four") << records(4) << range(1, 4) << 0 << 270;
    QTest::newRow("five") << records(5) << range(1, 5) << 3 << 540;
    QTest::newRow("twelve") << records(12) << range(1, 12) << 0 << 810;
    QTest::newRow("more than twelve") << records(15) << range(1, 12) << 0 << 810;
    // A non-object item keeps its slot. Its card stays hidden but still counts toward the rows, so
    // four items with the third a string fill one full row with no placeholders.
    QTest::newRow("third not an object") << records(4, {2}) << QList<int>{1, 2, 4} << 0 << 270;
    // Here the fifth item is the string: only four cards show, but the rows and the padding follow
    // five items, giving 540 and three placeholders.
    QTest::newRow("last of five not an object") << records(5, {4}) << range(1, 4) << 3 << 540;
}

// Each row fills a fresh live grid once and checks the visible cards, the padding and the fixed
// height against the table.
void tst_CardGrids::fill()
{
    QFETCH(QJsonArray, items);
    QFETCH(QList<int>, visible);
    QFETCH(int, placeholders);
    QFETCH(int, height);

    BaseLiveWidget grid;
    // Before any data the grid is 30 high.
    QCOMPARE(grid.height(), 30);
    QSignalSpy heightFixed(&grid, &BaseGridWidget::fixHeightChanged);
    grid.setData(items);
    // Each setData emits fixHeightChanged exactly once, even for an empty list.
    QCOMPARE(heightFixed.count(), 1);
    QCOMPARE(visibleCards(grid), visible);
    QCOMPARE(grid.placeholderCount(), placeholders);
    QCOMPARE(grid.height(), height);
    // After a fill the height is fixed: the minimum and maximum are equal.
    QCOMPARE(grid.minimumHeight(), grid.maximumHeight());
    if (!visible.isEmpty()) {
        // A live grid's cards are LiveMediaWidget, so the cast holds. The first card takes its
        // course id from the first item.
        const auto* first = static_cast<LiveMediaWidget*>(grid.card(0));
        QCOMPARE(first->courseId(), items.first().toObject().value(KEY_LC_ID).toString());
    }
}

// Refills the same grid so that the placeholders of an earlier fill must be released, while the
// twelve cards are reused.
void tst_CardGrids::refillReleasesEarlierPlaceholders()
{
    BaseLiveWidget grid;
    grid.setData(records(5));
    QList<QPointer<QWidget>> earlier;
    // Direct children that are not cards are the placeholders, and five records leave three of
    // them.
    for (QWidget* w : grid.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!qobject_cast<BaseMediaWidget*>(w))
            earlier << w;
    }
    QCOMPARE(earlier.size(), 3);

    // Two more fills in a row: twelve needs no placeholders and three needs one, so none of the
    // three made for the first fill may be kept.
    grid.setData(records(12));
    grid.setData(records(3));
    QCOMPARE(visibleCards(grid), range(1, 3));
    QCOMPARE(grid.placeholderCount(), 1);
    QCOMPARE(grid.height(), 270);
    // Placeholders go through deferred deletion, and flushing those events lets the QPointers drop
    // to null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& w : earlier)
        QVERIFY(!w);
    // the cards were refilled, never made anew
    QCOMPARE(grid.findChildren<LiveMediaWidget*>().size(), 12);
}

void tst_CardGrids::paddedRowKeepsThePlaces()
{
    BaseLiveWidget grid;
    grid.setData(records(5));
    // Card positions are final only after layout, so the grid is shown and exposed before x and y
    // are read.
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // the lone card of the second row stands under the first card of the first row
    QCOMPARE(grid.card(4)->x(), grid.card(0)->x());
    // The second row starts at least the card height of 236 plus 30 below the first.
    QVERIFY(grid.card(4)->y() >= grid.card(0)->y() + 236 + 30);
    // card(3) ends the first row, three column steps of 253 px (241 + 12) to the right of card(0).
    QCOMPARE(grid.card(3)->x() - grid.card(0)->x(), 3 * (241 + 12));
}

// The grid passes a card's record on as it is.
void tst_CardGrids::relaysTheRecord()
{
    BaseLiveWidget grid;
    grid.setData(records(2));
    QSignalSpy relayed(&grid, &BaseGridWidget::sendMousePressed);
    const QJsonObject record{{KEY_ID, QStringLiteral("1002")}, {KEY_TITLE, QStringLiteral("课")}};
    // The card's signal is emitted directly, without a mouse press, so the check covers only the
    // grid's relay of the object.
    emit static_cast<BaseMediaWidget*>(grid.card(1))->clickMousePressed(record);
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.first().first().toJsonObject(), record);
}

void tst_CardGrids::gridClasses_data()
{
    QTest::addColumn<GridMaker>("make");
    QTest::addColumn<QString>("cardClass");
    QTest::addColumn<QSize>("cardSize");
    QTest::addColumn<QString>("name");

    QTest::newRow("live") << GridMaker([] { return new BaseLiveWidget; }) << "LiveMediaWidget" << QSize(241, 236)
                          << "BaseLiveWidget";
    QTest::newRow("on demand") << GridMaker([] { return new BaseDemandWidgeta; }) << "DemandMediaWidget"
                               << QSize(241, 236) << "BaseDemandWidgeta";
    QTest::newRow("micro-lesson") << GridMaker([] { return new BaseMicroLsnWidget; }) << "MicroLessonMediaWidget"
                                  << QSize(241, 236) << "BaseMicroLsnWidget";
    QTest::newRow("family education") << GridMaker([] { return new BaseFamilyEduWidet; }) << "FamilyEduMediaWid"
                                      << QSize(241, 214) << "BaseFamilyEduWidet";
    QTest::newRow("search") << GridMaker([] { return new BaseSearchWidget; }) << "SearchMediaWidget"
                            << QSize(241, 236) << "BaseSearchWidget";
}

// For each grid class, checks the cards it builds and that the fill and relay rules are the same
// as the live grid's.
void tst_CardGrids::gridClasses()
{
    QFETCH(GridMaker, make);
    QFETCH(QString, cardClass);
    QFETCH(QSize, cardSize);
    QFETCH(QString, name);

    // The grid has no parent, so unique_ptr owns it and deletes it at the end of each row.
    std::unique_ptr<BaseGridWidget> grid(make());
    QCOMPARE(grid->objectName(), name);
    for (int i = 0; i < BaseGridWidget::MaxCards; ++i) {
        QWidget* card = grid->card(i);
        // Every slot holds the row's card class, named widget_1 upward and fixed at the row's
        // size.
        QCOMPARE(QString::fromLatin1(card->metaObject()->className()), cardClass);
        QCOMPARE(card->objectName(), QStringLiteral("widget_%1").arg(i + 1));
        QCOMPARE(card->minimumSize(), cardSize);
        QCOMPARE(card->maximumSize(), cardSize);
    }
    // placeholders and the row height are those of the other grids, whatever the card size
    grid->setData(records(6));
    // Six records give two rows of 270 and two placeholders. This also holds for the family grid
    // with its shorter 214-high cards.
    QCOMPARE(grid->height(), 540);
    QCOMPARE(grid->placeholderCount(), 2);
    QSignalSpy relayed(grid.get(), &BaseGridWidget::sendMousePressed);
    emit static_cast<BaseMediaWidget*>(grid->card(0))->clickMousePressed(QJsonObject{{KEY_ID, "1"}});
    QCOMPARE(relayed.count(), 1);
}

void tst_CardGrids::liveGridFromThePlatform()
{
    // The platform's live course list. The seeded demo data gives exactly twelve.
    const QJsonArray list = pages::listOf(QStringLiteral("/live/course/index"));
    QCOMPARE(list.size(), 12);
    BaseLiveWidget grid;
    grid.setData(list);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    for (int i = 0; i < BaseGridWidget::MaxCards; ++i) {
        auto* card = grid.card(i);
        auto* picture = card->findChild<QLabel*>(QStringLiteral("m_imgLabel"));
        // Pictures load asynchronously, so each card's label is polled for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!picture->pixmap(Qt::ReturnByValue).isNull(), 10000);
        const QString title = card->findChild<QTextBrowser*>(QStringLiteral("m_titleBox"))->toPlainText();
        QCOMPARE(title, list.at(i).toObject().value(KEY_LC_TITLE).toString());
        // Checks that Han characters reach the card's title as the platform sent them.
        QVERIFY2(title.contains(QRegularExpression(QStringLiteral("\\p{Han}"))), qPrintable(title));
    }
    QCOMPARE(visibleCards(grid), range(1, 12));
    QCOMPARE(grid.height(), 810);
    // ORVANTO_SHOT_DIR keeps the picture for a look after the run
    const QString dir = qEnvironmentVariableIsSet("ORVANTO_SHOT_DIR") ? qEnvironmentVariable("ORVANTO_SHOT_DIR")
                                                                      : orvanto::test::homeDir();
    const QString shot = dir + QStringLiteral("/live-grid.png");
    // grab renders the shown grid to a pixmap, and the test fails if the file cannot be written.
    QVERIFY(grid.grab().save(shot));
    qInfo("grid picture: %s", qPrintable(shot));

    // the seeded student presses an open course (booking state 3) and the grid relays its record
    int open = -1;
    // Takes the first record with choose status 3, and the loop stops once open is set.
    for (int i = 0; i < list.size() && open < 0; ++i) {
        if (list.at(i).toObject().value(KEY_LC_CHOOSE_STATUS).toString() == QLatin1String("3"))
            open = i;
    }
    QVERIFY(open >= 0);
    QSignalSpy relayed(&grid, &BaseGridWidget::sendMousePressed);
    // A real mouse press inside the card, rather than an emitted signal, so the card's own press
    // handling builds the record.
    QTest::mousePress(grid.card(open), Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    QTRY_COMPARE_WITH_TIMEOUT(relayed.count(), 1, 10000);
    const QJsonObject record = relayed.first().first().toJsonObject();
    QCOMPARE(record.value(KEY_ID).toString(), list.at(open).toObject().value(KEY_LC_ID).toString());
    // The relayed record is the card's own and not the list item: it uses KEY_ID, marks the live
    // widget, and for the signed-in student has no master-teacher key.
    QCOMPARE(record.value(KEY_IS_LIVE_WIDGET).toString(), VALUE_TRUE);
    QVERIFY(!record.contains(KEY_IS_MASTER_TEACHER));
    // The override cursor stack is back to empty after the press.
    QCOMPARE(pages::cursorDepth(), 0);
}

void tst_CardGrids::refilledDuringTheBroadcastStart()
{
    // Signs in the seeded teacher instead of the student, so that the press on course 1001 reaches
    // startRtmpVideo.
    QVERIFY(pages::signIn(m_demo.teacher()));
    const QJsonArray list = pages::listOf(QStringLiteral("/live/course/index"));
    BaseLiveWidget grid;
    grid.setData(list);
    auto* card = static_cast<LiveMediaWidget*>(grid.card(0));
    QCOMPARE(card->courseId(), QStringLiteral("1001")); // taught by the seeded teacher
    QSignalSpy relayed(&grid, &BaseGridWidget::sendMousePressed);
    bool started = false;
    // The handler refills the same grid from inside card 0's signal, while that card's press is
    // still being handled.
    connect(card, &LiveMediaWidget::startRtmpVideo, this, [&] {
        started = true;
        // another page of results arrives while the main window starts the broadcast
        grid.setData(records(2));
    });
    QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    // The relay still comes once, with the record built before the refill: id 1001 with the
    // master-teacher flag set.
    QTRY_COMPARE_WITH_TIMEOUT(relayed.count(), 1, 10000);
    QVERIFY(started);
    const QJsonObject record = relayed.first().first().toJsonObject();
    QCOMPARE(record.value(KEY_ID).toString(), QStringLiteral("1001"));
    QCOMPARE(record.value(KEY_IS_MASTER_TEACHER).toString(), VALUE_TRUE);
    // After the press the grid shows the two records of the refill.
    QCOMPARE(visibleCards(grid), range(1, 2));
    QCOMPARE(pages::cursorDepth(), 0);
}

ORVANTO_TEST_MAIN(tst_CardGrids)
#include "tst_cardgrids.moc"
#include "moc_signedinpagesuite.cpp"
