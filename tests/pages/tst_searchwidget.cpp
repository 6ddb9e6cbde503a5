// The search page against the demo platform: the keyword as typed, the course-kind buttons
// (each at the current page number, the reply's page ruling), a new search keeping kind and
// page, a reply without hits, and a search that finds a seeded course by a word of its title.

#include "absFiles/mypushbutton.h"
#include "listpagefixture.h"
#include "mainWidget/basegridwidget.h"
#include "mainWidget/searchwidget.h"

#include <QJsonArray>

using pagetest::PageWindow;

// Each test gets a fresh PageWindow holding one SearchWidget, with the demo data reset, while the
// session opened in initTestCase is shared by all tests.
class tst_SearchWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void kinds_data();
    void kinds();
    void keywordAsTyped_data();
    void keywordAsTyped();
    void kindKeepsThePage();
    void newSearchKeepsKindAndPage();
    void findsSeededCourse();
    void noHitsKeepsPager();
    void strangerSendsNothing();

private:
    // Runs act and returns the search body that went out.
    QJsonObject posted(const std::function<void()>& act);

    DemoPlatformFixture m_demo;
    std::unique_ptr<PageWindow> m_window;
    SearchWidget* m_page = nullptr;
};

void tst_SearchWidget::initTestCase()
{
    QVERIFY2(pages::startPlatform(m_demo), qPrintable(m_demo.errorString()));
    // Opens one session for the student, shared by every test.
    QVERIFY(pages::openSession(m_demo.student(), m_demo.baseUrl()));
}

void tst_SearchWidget::init()
{
    // Resetting the demo data gives every test the same seeded courses and an empty request log.
    m_demo.reset();
    m_window = std::make_unique<PageWindow>();
    m_page = m_window->make<SearchWidget>();
    m_window->window.show();
}

void tst_SearchWidget::cleanup()
{
    // Waits for loading to end before the window and page go away.
    QVERIFY(pages::waitCursorGone());
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QJsonObject tst_SearchWidget::posted(const std::function<void()>& act)
{
    const QString path = QStringLiteral("/search/lesson/index");
    // Counts earlier search requests so the one awaited is the one act causes.
    const int before = m_demo.server().requests(path).size();
    act();
    // Waits until at least before + 1 search requests are recorded, or the wait runs out.
    const auto got = pagetest::waitRequests(m_demo, path, before + 1);
    // QVERIFY returns from the function it sits in, which does not fit a function returning
    // QJsonObject; inside the lambda a failure is recorded and posted carries on.
    [&] { QVERIFY(pages::waitCursorGone()); }();
    // No new request yields an empty object, which then fails the caller's comparison.
    if (got.size() <= before)
        return QJsonObject();
    // Search parameters travel in the body only, never in the URL query.
    [&] { QVERIFY(got.last().query.isEmpty()); }();
    QJsonObject body = got.last().body;
    // The session token is removed so bodies compare equal to fixed objects.
    body.remove(QStringLiteral("token"));
    return body;
}

void tst_SearchWidget::kinds_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyType");

    // Button index, its label and the sl_key_type it sends; "0" stands for all kinds.
    QTest::newRow("all kinds") << 0 << "全部" << "0";
    QTest::newRow("live") << 1 << "直播" << "1";
    QTest::newRow("on demand") << 2 << "点播" << "2";
    QTest::newRow("micro-lessons") << 3 << "微课" << "3";
}

void tst_SearchWidget::kinds()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    QFETCH(QString, keyType);
    m_page->setKeyword(QStringLiteral("年级"));
    // A first load runs to completion, so the click below is a separate request.
    posted([this] { m_page->loadMainWid(); });
    // A fifth kind button exists but stays hidden.
    QVERIFY(m_page->kindButton(4)->isHidden());

    myPushButton* target = m_page->kindButton(button);
    QCOMPARE(target->text(), text);
    QVERIFY(target->isVisible());
    const QJsonObject body = posted([target] { target->click(); });
    // Page 1 is sent because the fresh load left the page there, with limit 12 and the keyword
    // unchanged.
    QCOMPARE(body, (QJsonObject{{"page", "1"}, {"limit", "12"}, {"keyword", "年级"}, {"sl_key_type", keyType}}));
    QCOMPARE(m_page->m_curBtn, static_cast<QObject*>(target));
    for (int i = 0; i < SearchWidget::KindCount; ++i)
        QCOMPARE(m_page->kindButton(i)->styleSheet() == SearchWidget::kindStyle(true), i == button);
    QTRY_VERIFY_WITH_TIMEOUT(m_page->cardGrid()->isVisible(), 15000);
    // The seed has hits of every kind for this keyword; every hit is of the chosen kind.
    QVERIFY(!m_page->m_pageData.isEmpty());
    for (const QJsonValue hit : qAsConst(m_page->m_pageData)) {
        // With all kinds chosen, hits of any type are accepted.
        if (keyType != QLatin1String("0"))
            QCOMPARE(hit.toObject().value("sl_key_type").toString(), keyType);
    }
}

void tst_SearchWidget::keywordAsTyped_data()
{
    QTest::addColumn<QString>("keyword");

    QTest::newRow("blanks at both ends") << "  数学 ";
    QTest::newRow("URL characters") << "a&id=7?x=1#y /../";
    QTest::newRow("quotes and braces") << "\"}{\\\"";
}

void tst_SearchWidget::keywordAsTyped()
{
    QFETCH(QString, keyword);
    m_page->setKeyword(keyword);
    // setKeyword keeps the text as given, blanks included.
    QCOMPARE(m_page->keyword(), keyword);
    QVERIFY(!QApplication::overrideCursor());
    const QJsonObject body = posted([this] { m_page->loadMainWid(); });
    // In the body only, as a string, unchanged.
    QCOMPARE(body.value("keyword"), QJsonValue(keyword));
    // The search path is unchanged, so no '?', '#' or "/.." of the keyword reached the URL.
    QCOMPARE(m_demo.server().requests("/search/lesson/index").last().path, QStringLiteral("/search/lesson/index"));
}

void tst_SearchWidget::kindKeepsThePage()
{
    // Page 3 of all hits lies past the end of the micro-lessons' hits (two pages): the
    // request keeps page 3 and the reply names the last page.
    m_page->setKeyword(QString());
    posted([this] { m_page->loadMainWid(); });
    posted([this] { m_page->gotoOnePage(3); });
    QCOMPARE(m_page->m_pageNow, QStringLiteral("3"));
    const QJsonObject body = posted([this] { m_page->kindButton(3)->click(); });
    QCOMPARE(body, (QJsonObject{{"page", "3"}, {"limit", "12"}, {"keyword", ""}, {"sl_key_type", "3"}}));
    QTRY_VERIFY_WITH_TIMEOUT(m_page->cardGrid()->isVisible(), 15000);
    // The reply's page 2 replaces the requested 3; 8 hits on it means the micro-lessons have 12 +
    // 8 = 20 hits.
    QCOMPARE(m_page->m_pageNow, QStringLiteral("2"));
    QCOMPARE(m_page->m_pageData.size(), 8);
}

void tst_SearchWidget::newSearchKeepsKindAndPage()
{
    m_page->setKeyword(QString());
    posted([this] { m_page->loadMainWid(); });
    // Chooses live, then page 2, before changing the keyword.
    posted([this] { m_page->kindButton(1)->click(); });
    posted([this] { m_page->gotoOnePage(2); });
    QCOMPARE(m_page->m_pageNow, QStringLiteral("2"));

    m_page->setKeyword(QStringLiteral("年级"));
    const QJsonObject body = posted([this] { m_page->loadMainWid(); });
    // Only the keyword changes; page 2 and kind 1 carry into the new request.
    QCOMPARE(body, (QJsonObject{{"page", "2"}, {"limit", "12"}, {"keyword", "年级"}, {"sl_key_type", "1"}}));
}

void tst_SearchWidget::findsSeededCourse()
{
    // Counts every request to scroll the page back up.
    QSignalSpy reset(m_page, SIGNAL(resetMainWid()));
    m_page->setKeyword(QStringLiteral("古诗词"));
    posted([this] { m_page->loadMainWid(); });
    QTRY_VERIFY_WITH_TIMEOUT(m_page->cardGrid()->isVisible(), 15000);
    QStringList titles;
    for (const QJsonValue hit : qAsConst(m_page->m_pageData))
        titles << hit.toObject().value("title").toString();
    QVERIFY2(titles.contains(QStringLiteral("一年级语文：古诗词诵读")), qPrintable(titles.join(',')));
    for (const QString& title : qAsConst(titles))
        QVERIFY(title.contains(QStringLiteral("古诗词")));
    // Exactly as many cards are visible as there are hits; the rest are hidden.
    for (int i = 0; i < BaseGridWidget::MaxCards; ++i)
        QCOMPARE(m_page->cardGrid()->card(i)->isVisible(), i < titles.size());
    QCOMPARE(m_page->m_btnPrev->isVisible(), true);
    // The search page never scrolls itself back up.
    QCOMPARE(reset.count(), 0);
}

void tst_SearchWidget::noHitsKeepsPager()
{
    m_page->setKeyword(QString());
    posted([this] { m_page->loadMainWid(); });
    // Page 3 of all courses makes the pager show more than three buttons.
    posted([this] { m_page->gotoOnePage(3); });
    QStringList shown;
    for (myPushButton* button : m_page->m_pageBtns) {
        if (button->isVisible())
            shown << button->text();
    }
    QVERIFY(shown.size() > 3);

    m_page->setKeyword(QStringLiteral("没有这样的课程"));
    posted([this] { m_page->loadMainWid(); });
    QTRY_VERIFY_WITH_TIMEOUT(m_page->cardGrid()->isVisible(), 15000);
    // Without hits the grid collapses to zero height while the pager keeps its buttons.
    QCOMPARE(m_page->cardGrid()->height(), 0);
    QStringList after;
    for (myPushButton* button : m_page->m_pageBtns) {
        if (button->isVisible())
            after << button->text();
    }
    QCOMPARE(after, shown);
    // Those buttons ask for nothing beyond the new (empty) list.
    const int before = m_demo.server().requests("/search/lesson/index").size();
    // A page button clicked after an empty reply must send no request.
    m_page->m_pageBtns[2]->click();
    QVERIFY(m_demo.settle());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(m_demo.server().requests("/search/lesson/index").size(), before);
}

void tst_SearchWidget::strangerSendsNothing()
{
    m_page->setKeyword(QStringLiteral("课"));
    QObject stranger;
    // startPost from an object that is not one of the page's buttons sends nothing, sets no
    // cursor, leaves the grid hidden and marks no kind.
    m_page->startPost(&stranger);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(m_page->cardGrid()->isHidden());
    for (int i = 0; i < SearchWidget::KindCount; ++i)
        QCOMPARE(m_page->kindButton(i)->styleSheet(), SearchWidget::kindStyle(false));
    // the next real search still goes out
    const QJsonObject body = posted([this] { m_page->loadMainWid(); });
    // The following load uses kind 0, all kinds.
    QCOMPARE(body.value("sl_key_type").toString(), QStringLiteral("0"));
    // One request in all since the reset in init, so the stranger call sent none.
    QCOMPARE(m_demo.server().requests("/search/lesson/index").size(), 1);
}

ORVANTO_TEST_MAIN(tst_SearchWidget)
#include "tst_searchwidget.moc"
