/*
 * Tests the shared list-page base through a subclass that counts refreshes and posts, and reads a
 * list reply into the paging fields. The cases cover the state of a new page, the ten-button pager
 * window for many totals and current pages up to the largest int, the bounds kept by gotoOnePage,
 * the arrows and the pager buttons, the loaded flag, and a full round trip through a canned HTTP
 * server that fills the pager and draws the current button in its own colour.
 */
#include "absFiles/basemainwid.h"
#include "absFiles/mypushbutton.h"
#include "cannedserver.h"
#include "constants.h"
#include "platform/fontsetup.h"
#include "postdatajson.h"
#include "testsupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>

namespace {

// A list page as the catalogue pages build it: it records what the base asks of it and
// reads a list reply into the paging state.
class ListPage : public baseMainWid
{
public:
    using baseMainWid::baseMainWid;

    // Counted so that the guard in loadMainWid can be checked.
    void refreshMainWid() override { ++refreshes; }
    void startPost(QObject* filterButton) override
    {
        // Records m_pageNow at the moment of posting, which is the page the base has already
        // chosen, and the button it passed, to be compared with m_curBtn.
        posts << m_pageNow;
        postedFor = filterButton;
    }
    void slotPostFinished(QNetworkReply* reply) override
    {
        // A null reply is counted and ignored; startsHidden emits one to prove the connection.
        ++replies;
        if (!reply)
            return;
        reply->deleteLater();
        const QJsonObject root = QJsonDocument::fromJson(reply->readAll()).object();
        // Any reply other than the success code with an object "data" leaves the paging state
        // untouched.
        if (root.value(KEY_CODE).toString() != CODE_SUCCESS || !root.value(KEY_DATA).isObject())
            return;
        const QJsonObject data = root.value(KEY_DATA).toObject();
        // page_now and total_page arrive as numbers and are kept as decimal strings; total_rows is
        // read as a string.
        m_pageNow = QString::number(data.value(KEY_PAGE_NOW).toInt());
        m_totalPage = QString::number(data.value(KEY_TOTAL_PAGE).toInt());
        m_totalRows = data.value(KEY_TOTAL_ROWS).toString();
        m_pageData = data.value(KEY_PAGE_DATA).toArray();
        // The pager is redrawn from the parsed numbers before resetMainWid is announced.
        showPagerFor(m_totalPage.toInt(), m_pageNow.toInt());
        emit resetMainWid();
    }

    QStringList posts;
    QObject* postedFor = nullptr;
    int refreshes = 0;
    int replies = 0;
};

// Numbers on the shown pager buttons, left to right.
QList<int> shownNumbers(const baseMainWid& page)
{
    QList<int> numbers;
    for (myPushButton* button : page.m_pageBtns) {
        // Buttons hidden after a wider earlier pager are skipped, so only the current window's
        // numbers are listed.
        if (!button->isHidden())
            numbers << button->text().toInt();
    }
    return numbers;
}


} // namespace

class tst_BaseMainWid : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void startsHidden();

    void pagerWindow_data();
    void pagerWindow();

    void gotoBounds_data();
    void gotoBounds();

    void loadMainWid_data();
    void loadMainWid();

    void replyShowsPager();
};

void tst_BaseMainWid::initTestCase()
{
    orvanto::test::installGuard();
    // The font substitutions let replyShowsPager find a CJK face for the pager numbers.
    platform::installFontSubstitutions();
}

void tst_BaseMainWid::startsHidden()
{
    ListPage page;
    // A new page starts on page 1 with no reply read and none of its rows built.
    QCOMPARE(page.m_pageNow, QStringLiteral("1"));
    QVERIFY(page.m_totalPage.isEmpty());
    QVERIFY(page.m_totalRows.isEmpty());
    QVERIFY(page.m_pageData.isEmpty());
    QVERIFY(!page.m_isLoaded);
    QVERIFY(!page.m_curBtn);
    QCOMPARE(page.layout(), page.m_mainLayout);
    QVERIFY(!page.m_filterRow && !page.m_advertRow && !page.m_cardRow && !page.m_pagerRow);
    QCOMPARE(page.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(page.sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QVERIFY(shownNumbers(page).isEmpty());
    QVERIFY(page.m_btnPrev->isHidden());
    QVERIFY(page.m_btnNext->isHidden());

    // The helper's replies reach the page's own override of the reply slot.
    emit page.m_postJson->postJsonFinished(nullptr);
    // The null reply reached ListPage's override, which shows that the helper's signal is
    // connected through the virtual slot.
    QCOMPARE(page.replies, 1);
}

void tst_BaseMainWid::pagerWindow_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<int>>("numbers");
    // Up to ten pages all show. Beyond that, the window starts 5 before the current page but never
    // before page 1 (25 on 6 gives 1 to 10, 25 on 14 gives 9 to 18). Once the current page is one
    // of the last nine, the last ten show (25 on 16 gives 16 to 25).
    QTest::newRow("3 pages on 2") << 3 << 2 << QList<int>{1, 2, 3};
    QTest::newRow("no pages") << 0 << 1 << QList<int>{};
    QTest::newRow("1 page") << 1 << 1 << QList<int>{1};
    QTest::newRow("10 pages on 10") << 10 << 10 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("25 on 1") << 25 << 1 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("25 on 6") << 25 << 6 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("25 on 14") << 25 << 14 << QList<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    QTest::newRow("25 on 15") << 25 << 15 << QList<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    QTest::newRow("25 on 16") << 25 << 16 << QList<int>{16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    QTest::newRow("25 on 25") << 25 << 25 << QList<int>{16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    // near the largest int the sums must not wrap
    QTest::newRow("largest on largest") << 2147483647 << 2147483647
                                        << QList<int>{2147483638, 2147483639, 2147483640, 2147483641, 2147483642,
                                                      2147483643, 2147483644, 2147483645, 2147483646, 2147483647};
    // The current page here is not among the last ten, so the window starts 5 before it:
    // 2147483627 gives 2147483622 to 2147483631.
    QTest::newRow("largest, 20 before the end") << 2147483647 << 2147483627
                                                << QList<int>{2147483622, 2147483623, 2147483624, 2147483625, 2147483626,
                                                              2147483627, 2147483628, 2147483629, 2147483630, 2147483631};
}

void tst_BaseMainWid::pagerWindow()
{
    QFETCH(int, total);
    QFETCH(int, current);
    QFETCH(QList<int>, numbers);
    ListPage page;
    // The previous arrow sits at the pager origin (100, 600). The numbers start 50 px to its
    // right, each 40x40 and 50 px apart, and the next arrow follows the last shown number.
    page.m_pageX = 100;
    page.m_pageY = 600;
    page.hideOrShowPageBtn(true, 10, 1, 1); // a wider pager first: showing fewer must hide the rest
    page.showPagerFor(total, current);

    QCOMPARE(shownNumbers(page), numbers);
    QVERIFY(!page.m_btnPrev->isHidden());
    QVERIFY(!page.m_btnNext->isHidden());
    QCOMPARE(page.m_btnPrev->geometry(), QRect(100, 600, 40, 40));
    for (int k = 0; k < numbers.size(); ++k) {
        myPushButton* button = page.m_pageBtns[k];
        QCOMPARE(button->geometry(), QRect(150 + 50 * k, 600, 40, 40));
        // Only the button whose number equals the current page gets the highlighted style.
        QCOMPARE(button->styleSheet(), baseMainWid::pageButtonStyle(numbers.at(k) == current));
    }
    QCOMPARE(page.m_btnNext->geometry(), QRect(150 + 50 * numbers.size(), 600, 40, 40));
    // Whenever any page is shown, the current page is among them.
    QVERIFY(numbers.isEmpty() || numbers.contains(current));

    // Hiding the pager hides the arrows as well as the numbers.
    page.hideOrShowPageBtn(false, 10, 1, 1);
    QVERIFY(shownNumbers(page).isEmpty());
    QVERIFY(page.m_btnPrev->isHidden() && page.m_btnNext->isHidden());
}

void tst_BaseMainWid::gotoBounds_data()
{
    QTest::addColumn<QString>("totalPage");
    QTest::addColumn<QString>("pageNow");
    QTest::addColumn<QString>("action"); // one:N, next, prev, click:N (a pager button), foreign
    QTest::addColumn<QString>("posted"); // page requested, empty when none
    // A request goes out only for a page from 1 to totalPage. An empty total, before any reply,
    // blocks every move, and asking for the current page again still posts.
    QTest::newRow("before any reply") << "" << "1" << "one:1" << "";
    QTest::newRow("page 0") << "5" << "1" << "one:0" << "";
    QTest::newRow("negative page") << "5" << "1" << "one:-3" << "";
    QTest::newRow("past the last") << "5" << "1" << "one:6" << "";
    QTest::newRow("last page") << "5" << "1" << "one:5" << "5";
    QTest::newRow("same page again") << "5" << "3" << "one:3" << "3";
    QTest::newRow("next") << "5" << "2" << "next" << "3";
    QTest::newRow("next on the last") << "5" << "5" << "next" << "";
    QTest::newRow("next before any reply") << "" << "1" << "next" << "";
    QTest::newRow("prev") << "5" << "3" << "prev" << "2";
    QTest::newRow("prev on the first") << "5" << "1" << "prev" << "";
    QTest::newRow("click another") << "5" << "1" << "click:4" << "4";
    QTest::newRow("click the current") << "5" << "2" << "click:2" << "2";
    // A button outside m_pageBtns, connected to the same slot, posts nothing even though its text
    // is a valid page.
    QTest::newRow("sender not a pager button") << "5" << "1" << "foreign" << "";
}

void tst_BaseMainWid::gotoBounds()
{
    QFETCH(QString, totalPage);
    QFETCH(QString, pageNow);
    QFETCH(QString, action);
    QFETCH(QString, posted);
    ListPage page;
    QObject filter;
    // m_curBtn stands for the active filter, and every post must be made for it.
    page.m_curBtn = &filter;
    page.m_totalPage = totalPage;
    page.m_pageNow = pageNow;
    // Builds the pager so that the click rows have buttons to find.
    page.showPagerFor(totalPage.toInt(), pageNow.toInt());

    QPushButton foreign(QStringLiteral("2"));
    connect(&foreign, &QPushButton::clicked, &page, &baseMainWid::onClickedBtnPage);
    // The text after the colon; it is empty for next, prev and foreign.
    const QString argument = action.section(QLatin1Char(':'), 1);
    if (action.startsWith(QLatin1String("one:"))) {
        page.gotoOnePage(argument.toInt());
    } else if (action == QLatin1String("next")) {
        page.m_btnNext->click();
    } else if (action == QLatin1String("prev")) {
        page.m_btnPrev->click();
    } else if (action.startsWith(QLatin1String("click:"))) {
        myPushButton* target = nullptr;
        // Picks the shown button whose text is the page; QVERIFY fails the row when there is none.
        for (myPushButton* button : page.m_pageBtns) {
            if (!button->isHidden() && button->text() == argument)
                target = button;
        }
        QVERIFY(target);
        target->click();
    } else {
        foreign.click();
    }

    if (posted.isEmpty()) {
        QVERIFY(page.posts.isEmpty());
        // A refused move leaves m_pageNow as it was.
        QCOMPARE(page.m_pageNow, pageNow);
    } else {
        // Exactly one post is made, and m_pageNow already holds the requested page when startPost
        // runs.
        QCOMPARE(page.posts, QStringList{posted});
        QCOMPARE(page.m_pageNow, posted);
        QCOMPARE(page.postedFor, &filter);
    }
}

void tst_BaseMainWid::loadMainWid_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("refreshes");
    QTest::newRow("every call refreshes") << false << 3;
    QTest::newRow("loaded flag holds it") << true << 0;
}

void tst_BaseMainWid::loadMainWid()
{
    QFETCH(bool, loaded);
    QFETCH(int, refreshes);
    ListPage page;
    // With the flag false, all three calls refresh, so loadMainWid does not set the flag itself.
    page.m_isLoaded = loaded;
    for (int i = 0; i < 3; ++i)
        page.loadMainWid();
    QCOMPARE(page.refreshes, refreshes);
}

void tst_BaseMainWid::replyShowsPager()
{
    // Page 14 of 25 should give the 9 to 18 window from the pager rows.
    const QByteArray reply = R"({"code": "1", "data": {"page_now": 14, "total_page": 25, "total_rows": "300",
        "page_data": [{"lc_title": "语文第一课"}, {"lc_title": "数学第二课"}]}})";
    CannedServer server;
    server.setBody(reply);
    QVERIFY(server.isListening());

    QWidget window;
    window.resize(1200, 700);
    auto* page = new ListPage(&window);
    page->resize(1200, 700);
    page->m_pageX = 100;
    page->m_pageY = 640;
    // The window must be shown and exposed for the pixel checks to read real drawing.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QSignalSpy reset(page, &baseMainWid::resetMainWid);
    // The base's own request helper is pointed at the canned server, which answers with the reply
    // above.
    page->m_postJson->m_url = server.baseUrl() + QStringLiteral("/live/course/index");
    page->m_postJson->m_data = R"({"page": "14", "limit": "12"})";
    page->m_postJson->start();
    // resetMainWid is emitted only after a reply is read as a success, so the count reaches 1 only
    // after the paging fields are filled.
    QTRY_COMPARE_WITH_TIMEOUT(reset.count(), 1, 10000);

    QCOMPARE(page->m_pageNow, QStringLiteral("14"));
    QCOMPARE(page->m_totalPage, QStringLiteral("25"));
    QCOMPARE(page->m_totalRows, QStringLiteral("300"));
    QCOMPARE(page->m_pageData.size(), 2);
    QCOMPARE(shownNumbers(*page), (QList<int>{9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    // The sixth button is page 14, the current one, in the 9 to 18 window.
    QVERIFY(page->m_pageBtns[5]->isVisible());

    // The numbers are drawn in the CJK face that stands in for the style's 宋体.
    const QFontInfo face(page->m_pageBtns[5]->font());
    QVERIFY2(face.family().contains(QLatin1String("CJK")), qPrintable(face.family()));
    const QImage shot = window.grab().toImage();
    // Sampled 20 px in and 3 px down: the current page's button shows the highlight colour, while
    // its neighbour, page 13, shows white.
    QCOMPARE(shot.pixelColor(page->m_pageBtns[5]->geometry().topLeft() + QPoint(20, 3)), QColor(15, 24, 118));
    QCOMPARE(shot.pixelColor(page->m_pageBtns[4]->geometry().topLeft() + QPoint(20, 3)), QColor(Qt::white));

    // The next arrow now asks for page 15 of the same list.
    page->m_btnNext->click();
    // Page 14 plus one. posts holds only this entry because the reply came from a direct start()
    // call, not from startPost.
    QCOMPARE(page->posts, QStringList{QStringLiteral("15")});
}

ORVANTO_TEST_MAIN(tst_BaseMainWid)
#include "tst_basemainwid.moc"
