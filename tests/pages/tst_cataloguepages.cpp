// The list pages against the demo platform: the request bodies of the first load, of each
// filter button and of the pager, the advert step, the busy cursor, and the list replies
// the platform may send (failures, odd paging members, overlong lists, texts far too long).

#include "absFiles/familyedubtn.h"
#include "absFiles/mypushbutton.h"
#include "guistallmeter.h"
#include "listpagefixture.h"
#include "longtexts.h"
#include "mainWidget/basegridwidget.h"
#include "mainWidget/familyeduwidget.h"
#include "mainWidget/listpagesupport.h"
#include "mainWidget/livewidget.h"
#include "mainWidget/microlessonwidget.h"
#include "mainWidget/playwidget.h"
#include "mainWidget/searchwidget.h"
#include "mainWidget/teachertrainwidget.h"
#include "mediaWidget/basetrunswid.h"

#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QTextBrowser>

#include <limits>

using pagetest::PageWindow;

namespace {

const QString kAll = QStringLiteral("全部");

// Facts about each page that the tests share: the path every list load posts to, the id used in
// the advert query, and the body key that carries the subject.
struct PageKind
{
    QString listPath;
    // This value is compared with the id query item of /ad/info/index in firstLoad, so it holds an
    // id and not a path.
    QString advertPath; // empty: no advert strip
    QString subjectKey; // empty: no subject filter
};

// Keyed by the kind strings used in the data rows. Family, search and training have no subject
// key, and search and training have no advert.
const QHash<QString, PageKind>& kinds()
{
    static const QHash<QString, PageKind> table{
        {QStringLiteral("live"), {"/live/course/index", "6", "lc_subject_id"}},
        {QStringLiteral("demand"), {"/demand/course/index", "7", "dc_subject_id"}},
        {QStringLiteral("micro"), {"/micro/course/index", "9", "mc_subject_id"}},
        {QStringLiteral("family"), {"/home/edu/index", "8", ""}},
        {QStringLiteral("search"), {"/search/lesson/index", "", ""}},
        {QStringLiteral("training"), {"/teaching/", "", ""}},
    };
    return table;
}

// Builds the page for a kind inside the window. Any kind not listed, "training" included, gives
// the teacher training page. The search page gets the keyword 课, which its first load then sends.
ListPageBase* makePage(PageWindow& w, const QString& kind)
{
    if (kind == QLatin1String("live"))
        return w.make<LiveWidget>();
    if (kind == QLatin1String("demand"))
        return w.make<PlayWidget>();
    if (kind == QLatin1String("micro"))
        return w.make<MicroLessonWidget>();
    if (kind == QLatin1String("family"))
        return w.make<FamilyEduWidget>();
    if (kind == QLatin1String("search")) {
        SearchWidget* search = w.make<SearchWidget>();
        search->setKeyword(QStringLiteral("课"));
        return search;
    }
    return w.make<TeacherTrainWidget>();
}

// Returns null when no subject button has that text, so callers check before clicking.
myPushButton* subjectNamed(ListPageBase* page, const QString& text)
{
    for (myPushButton* button : page->subjectButtons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Returns the numbers on the pager buttons that are not hidden, in m_pageBtns order. isHidden
// rather than isVisible lets it work before the window is shown.
QList<int> shownNumbers(const baseMainWid* page)
{
    QList<int> numbers;
    for (myPushButton* button : page->m_pageBtns) {
        if (!button->isHidden())
            numbers << button->text().toInt();
    }
    return numbers;
}

// Returns the number of the first shown button styled as the current page. It returns 0 when none
// is, for example when the current page lies outside the numbers shown.
int markedNumber(const baseMainWid* page)
{
    for (myPushButton* button : page->m_pageBtns) {
        if (!button->isHidden() && button->styleSheet() == baseMainWid::pageButtonStyle(true))
            return button->text().toInt();
    }
    return 0;
}

// Takes the body by value and drops the session token, so whole bodies can be compared with the
// table.
QJsonObject withoutToken(QJsonObject body)
{
    body.remove(QStringLiteral("token"));
    return body;
}

} // namespace

class tst_CataloguePages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstLoad_data();
    void firstLoad();
    void declaredMethods_data();
    void declaredMethods();
    void subjectIds();
    void subjectButton_data();
    void subjectButton();
    void paging_data();
    void paging();
    void familyCategories_data();
    void familyCategories();
    void failedReply_data();
    void failedReply();
    void oddReply_data();
    void oddReply();
    void longTextsCut_data();
    void longTextsCut();
    void repliesOverAPage_data();
    void repliesOverAPage();
    void cursorPoppedOnce();
    void cursorGoesWithThePage();
    void filterBoxToggles();

private:
    // Loads the page and waits for its list reply.
    bool loadAndWait(ListPageBase* page);
    // Sends what `act` does and returns the list body that went out (without "token").
    QJsonObject postedBody(const QString& path, const std::function<void()>& act);

    // Started once for the suite and reset before each test, so recorded requests and faults do
    // not carry over.
    DemoPlatformFixture m_demo;
    std::unique_ptr<PageWindow> m_window;
    // Set only by tests that answer with fixed reply bytes. While it exists, loadAndWait does not
    // wait for the advert request.
    std::unique_ptr<CannedServer> m_canned;
};

void tst_CataloguePages::initTestCase()
{
    // The platform and the student's session last for the whole suite, and init gives each test
    // fresh state.
    QVERIFY2(pages::startPlatform(m_demo), qPrintable(m_demo.errorString()));
    QVERIFY(pages::openSession(m_demo.student(), m_demo.baseUrl()));
}

void tst_CataloguePages::init()
{
    m_demo.reset();
    // Points the pages back at the platform, because tests with a canned server redirect it.
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    // A new window per test, so each page starts from its first load.
    m_window = std::make_unique<PageWindow>();
}

void tst_CataloguePages::cleanup()
{
    // Replies still under way land before the page goes.
    QVERIFY(pages::waitCursorGone());
    // Pages go before the canned server they may still be talking to. Flushing deferred deletes
    // then finishes them before any leftover cursors are dropped.
    m_window.reset();
    m_canned.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pages::dropCursors();
}

bool tst_CataloguePages::loadAndWait(ListPageBase* page)
{
    const QString advert = QStringLiteral("/ad/info/index");
    // Counts the advert requests already recorded, so only a new one counts as arriving.
    const int adverts = m_demo.server().requests(advert).size();
    // The grid's height signal fires once per fill, so it marks the list reply being applied.
    QSignalSpy filled(page->cardGrid(), SIGNAL(fixHeightChanged()));
    page->loadMainWid();
    // Fails after 15 s without a fill, or if the busy cursor stays. The extra wait for the advert
    // request applies only with the real platform and a visible strip.
    if (!filled.wait(15000) || !pages::waitCursorGone())
        return false;
    // The advert request has its own connection: let it arrive at the platform too.
    if (!m_canned && page->advertStrip() && page->advertStrip()->isVisible())
        return pagetest::waitRequests(m_demo, advert, adverts + 1).size() > adverts;
    return true;
}

QJsonObject tst_CataloguePages::postedBody(const QString& path, const std::function<void()>& act)
{
    // Counts earlier requests on the path, so only the one caused by act is taken.
    const int before = m_demo.server().requests(path).size();
    act();
    const auto got = pagetest::waitRequests(m_demo, path, before + 1);
    // If no new request arrives within the wait, an empty body is returned, and the caller's
    // comparison then fails.
    if (got.size() <= before)
        return QJsonObject();
    // On failure QVERIFY returns from the enclosing function, which compiles only in a void
    // function. The immediately called lambda records the failure here while this function still
    // returns the body.
    [&] { QVERIFY(pages::waitCursorGone()); }();
    return withoutToken(got.last().body);
}

void tst_CataloguePages::firstLoad_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("body");

    // Every value is sent as a string, empty filters included. Live adds client pc, search sends
    // its keyword with key type 0, and training posts to /teaching/ with its own routing members.
    const QString empty;
    QTest::newRow("live") << "live"
                          << QJsonObject{{"page", "1"}, {"limit", "12"}, {"keyword", empty}, {"lc_subject_id", empty},
                                         {"lc_grade_id", empty}, {"client", "pc"}};
    QTest::newRow("on demand") << "demand"
                               << QJsonObject{{"page", "1"}, {"limit", "12"}, {"keyword", empty},
                                              {"dc_subject_id", empty}, {"dc_grade_id", empty}};
    QTest::newRow("micro-lessons") << "micro"
                                   << QJsonObject{{"page", "1"}, {"limit", "12"}, {"keyword", empty},
                                                  {"mc_subject_id", empty}, {"mc_grade_id", empty}};
    QTest::newRow("family") << "family"
                            << QJsonObject{{"page", "1"}, {"limit", "12"}, {"keyword", empty}, {"he_cate_id", empty}};
    QTest::newRow("search") << "search"
                            << QJsonObject{{"page", "1"}, {"limit", "12"}, {"keyword", "课"}, {"sl_key_type", "0"}};
    QTest::newRow("teacher training")
        << "training"
        << QJsonObject{{"mod", "teaching"}, {"action", "schedule"}, {"do", "index"}, {"page", "1"}, {"limit", "12"},
                       {"keyword", empty}, {"ts_type", "1"}, {"ts_type1", empty}, {"tc_professional", empty},
                       {"api", "json"}};
}

void tst_CataloguePages::firstLoad()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, body);
    const PageKind k = kinds().value(kind);
    ListPageBase* page = makePage(*m_window, kind);
    m_window->window.show();
    // Before the first load the grid is hidden.
    QVERIFY(page->cardGrid()->isHidden());
    // Nothing goes out before the first load.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(m_demo.server().requests(k.listPath).isEmpty());
    QVERIFY(m_demo.server().requests("/ad/info/index").isEmpty());

    orvanto::test::takeMessages();
    page->loadMainWid();
    // loadMainWid pushes the busy cursor at once, before any reply.
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    const auto lists = pagetest::waitRequests(m_demo, k.listPath, 1);
    QCOMPARE(lists.size(), 1);
    const demo::RecordedRequest& list = lists.first();
    QVERIFY(list.bodyIsJsonObject);
    // Every value a string, the filters in the body only, the token of the session.
    QCOMPARE(withoutToken(list.body), body);
    QCOMPARE(list.body.value("token").toString(), UserData::getInstance()->m_token);
    // Filters travel only in the JSON body, and the URL has no query.
    QVERIFY(list.query.isEmpty());
    QCOMPARE(list.headers.value("content-type"), QStringLiteral("application/json"));
    QVERIFY(pages::waitCursorGone());
    QTRY_VERIFY_WITH_TIMEOUT(page->cardGrid()->isVisible(), 15000);

    // Waits for one advert request where the page has an advert id, and for none otherwise.
    const auto adverts = pagetest::waitRequests(m_demo, "/ad/info/index", k.advertPath.isEmpty() ? 0 : 1);
    if (k.advertPath.isEmpty()) {
        QVERIFY(adverts.isEmpty());
        QVERIFY(!page->advertStrip());
    } else {
        QCOMPARE(adverts.size(), 1);
        QCOMPARE(adverts.first().query.queryItemValue("id"), k.advertPath);
        // The advert request's body holds nothing but the token.
        QCOMPARE(adverts.first().body.keys(), QStringList{"token"});
        QVERIFY(page->advertStrip()->isVisible());
    }
    // Twelve cards of the first page and the pager for the list's pages.
    QCOMPARE(page->m_pageNow, QStringLiteral("1"));
    QVERIFY(page->m_totalPage.toInt() >= 1);
    QCOMPARE(shownNumbers(page).value(0), 1);
    QCOMPARE(markedNumber(page), 1);
    // On page 1, after the reply, both arrows are visible and page 1 is shown first and marked.
    QVERIFY(page->m_btnPrev->isVisible() && page->m_btnNext->isVisible());

    // The log lines of the reply name the page's own function and source file; the
    // micro-lesson page writes a line of the prefix alone before its request.
    const QString className = QString::fromLatin1(page->metaObject()->className());
    // For the live page this is "livewidget.cpp > LiveWidget", the prefix that the reply's log
    // line must carry.
    const QString file = className.toLower() + QStringLiteral(".cpp > ") + className;
    const QStringList logged = orvanto::test::takeMessages();
    QVERIFY2(!logged.filter(file + QStringLiteral("::slotPostFinished > ")).isEmpty(), qPrintable(logged.join('\n')));
    // No log line may name the shared base class.
    QVERIFY2(logged.filter(QStringLiteral("ListPageBase::")).isEmpty(), qPrintable(logged.join('\n')));
    // Matches a line that ends right after the number following the function name. The
    // micro-lesson page must write exactly one such line and the others none.
    const QRegularExpression prefixOnly(QRegularExpression::escape(file)
                                        + QStringLiteral("::startPostLiveWidJson > \\d+ >$"));
    QCOMPARE(logged.filter(prefixOnly).size(), kind == QLatin1String("micro") ? 1 : 0);
}

void tst_CataloguePages::declaredMethods_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("methods"); // the page's own signals and slots, in order

    const QString pressed = QStringLiteral("sendMousePressed(QJsonObject)");
    const QString reply = QStringLiteral("slotPostFinished(QNetworkReply*)");
    const QString height = QStringLiteral("handleHeightChanged()");
    const QString subject = QStringLiteral("handleBtnSubject()");
    const QString box = QStringLiteral("hideOrShowAllBtn()");
    const QString advert = QStringLiteral("slotPostFinishedTruns(QNetworkReply*)");
    auto relay = [](const char* suffix) { return QStringLiteral("onClickedMousePressed%1(QJsonObject)").arg(suffix); };
    QTest::newRow("live") << "live" << QStringList{pressed, reply, subject, relay(""), height, box, advert};
    QTest::newRow("on demand") << "demand" << QStringList{pressed, reply, subject, relay("Demand"), height, box, advert};
    QTest::newRow("micro-lessons") << "micro" << QStringList{pressed, reply, subject, relay("Micro"), height, box, advert};
    QTest::newRow("family") << "family"
                            << QStringList{pressed, reply, "handleBtnOne()", relay(""), height, advert};
    QTest::newRow("search") << "search" << QStringList{pressed, reply, subject, relay(""), height};
    QTest::newRow("teacher training") << "training" << QStringList{pressed, reply, relay(""), height};
}

void tst_CataloguePages::declaredMethods()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, methods);
    // Methods from methodOffset up to methodCount are the ones this class's own meta object
    // declares, in declaration order, with everything inherited left out.
    const QMetaObject* meta = makePage(*m_window, kind)->metaObject();
    QStringList own;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        own << QString::fromLatin1(meta->method(i).methodSignature());
    QCOMPARE(own, methods);
    // and none of the other catalogues' slots, inherited or not
    for (const char* other : {"handleBtnSubject()", "hideOrShowAllBtn()", "slotPostFinishedTruns(QNetworkReply*)",
                              "handleBtnOne()", "onClickedMousePressed(QJsonObject)",
                              "onClickedMousePressedDemand(QJsonObject)", "onClickedMousePressedMicro(QJsonObject)"}) {
        // indexOfMethod also searches base classes, so a slot the page does not list must exist
        // nowhere in its hierarchy.
        if (!methods.contains(QLatin1String(other)))
            QVERIFY2(meta->indexOfMethod(other) < 0, other);
    }
}

void tst_CataloguePages::subjectIds()
{
    // Every button of the subject table sends its id, in the case the platform knows it.
    const QStringList ids{"", "jcsub01", "jcsub02", "jcsub03", "jcsub06", "SUB27", "SUB53",
                          "jcsub16", "jcsub18", "jcsub20", "jcsub21", "jcsub23", "jcsub29", "jcsub30"};
    const QStringList texts{"全部", "语文", "数学", "英语", "品德与生活", "体育", "道德与法制",
                            "科学", "美术", "音乐", "信息技术", "综合社会实践", "科技制作活动", "劳动与技术"};
    ListPageBase* page = makePage(*m_window, "live");
    m_window->window.show();
    // The fourteen subject buttons in table order. The first has an empty id and loads all
    // subjects.
    QCOMPARE(page->subjectButtons().size(), ids.size());
    for (int i = 0; i < ids.size(); ++i) {
        myPushButton* button = page->subjectButtons().at(i);
        QCOMPARE(button->text(), texts.at(i));
        // Each click posts at once with that button's id. It asks for page 1 because the page
        // never moved.
        const QJsonObject body = postedBody("/live/course/index", [button] { button->click(); });
        QCOMPARE(body.value("lc_subject_id").toString(), ids.at(i));
        QCOMPARE(body.value("page").toString(), QStringLiteral("1"));
    }
    // An object that is none of the buttons loads all subjects and marks "全部".
    QObject stranger;
    // startPost with a sender that is no subject button falls back to all subjects and marks the
    // first button.
    const QJsonObject body = postedBody("/live/course/index", [&] { page->startPost(&stranger); });
    QCOMPARE(body.value("lc_subject_id").toString(), QString());
    QCOMPARE(page->subjectButtons().first()->styleSheet(), ListPageSupport::subjectStyle(true));
}

void tst_CataloguePages::subjectButton_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("startPage");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("subjectId");
    QTest::addColumn<bool>("advert");
    QTest::addColumn<int>("cards"); // the demo's courses on the page the reply names
    QTest::addColumn<int>("replyPage"); // the reply's page_now

    // A subject click asks for the current page number of the new subject's list; the reply's
    // page_now then rules (the demo answers a page past the last as the last page).
    for (const QString kind : {"live", "demand", "micro"}) {
        const QByteArray k = kind.toLatin1();
        const bool micro = kind == QLatin1String("micro");
        // The micro-lesson demo data is smaller: 数学 has two courses and all subjects end at page
        // 2, whose last page holds eight. The other kinds have three 数学 courses and end at page 3.
        const int maths = micro ? 2 : 3;
        const int last = micro ? 2 : 3; // the last page of all subjects
        QTest::newRow(k + " 数学 on page 1") << kind << 1 << "数学" << "jcsub02" << false << maths << 1;
        // Here the body asks for the last page number of a one-page list. The demo answers with
        // page 1, and the reply's page_now of 1 is what gets marked.
        QTest::newRow(k + " 数学 on the last page keeps the page") << kind << last << "数学" << "jcsub02" << false << maths << 1;
        QTest::newRow(k + " 体育 on page 2 keeps the page") << kind << 2 << "体育" << "SUB27" << false << 2 << 1;
        QTest::newRow(k + " 全部 on page 2: no advert") << kind << 2 << "全部" << "" << false << (micro ? 8 : 12) << 2;
        // The advert strip shows only for all subjects on page 1.
        QTest::newRow(k + " 全部 on page 1: advert") << kind << 1 << "全部" << "" << true << 12 << 1;
    }
}

void tst_CataloguePages::subjectButton()
{
    QFETCH(QString, kind);
    QFETCH(int, startPage);
    QFETCH(QString, button);
    QFETCH(QString, subjectId);
    QFETCH(bool, advert);
    QFETCH(int, cards);
    QFETCH(int, replyPage);
    const PageKind k = kinds().value(kind);
    ListPageBase* page = makePage(*m_window, kind);
    m_window->window.show();
    QVERIFY(loadAndWait(page));
    // Moves to the start page through the pager and waits for that reply before the filter is
    // used.
    if (startPage != 1) {
        page->gotoOnePage(startPage);
        QVERIFY(pages::waitCursorGone());
        QTRY_COMPARE_WITH_TIMEOUT(page->m_pageNow, QString::number(startPage), 15000);
    }
    // The box opens with "更多"; a subject click sends the request and closes it.
    page->moreButton()->click();
    QVERIFY(page->filterBox()->isVisible());
    // Clears recorded requests so the advert count below starts from zero.
    m_demo.server().clearRequests();

    myPushButton* target = subjectNamed(page, button);
    QVERIFY(target);
    // The spy is set before the click because the fill may land while postedBody waits for the
    // cursor. For that reason the count is checked below before any wait.
    QSignalSpy filled(page->cardGrid(), SIGNAL(fixHeightChanged()));
    const QJsonObject body = postedBody(k.listPath, [target] { target->click(); });
    // A subject click keeps the current page number in the body instead of going back to 1.
    QCOMPARE(body.value("page").toString(), QString::number(startPage));
    QCOMPARE(body.value(k.subjectKey).toString(), subjectId);
    QVERIFY(body.value(k.subjectKey).isString());
    // The clicked button becomes the current button, and only it carries the selected style.
    QCOMPARE(page->m_curBtn, static_cast<QObject*>(target));
    QVERIFY(page->filterBox()->isHidden());
    QCOMPARE(page->advertStrip()->isVisible(), advert);
    QCOMPARE(pagetest::waitRequests(m_demo, "/ad/info/index", advert ? 1 : 0).size(), advert ? 1 : 0);
    for (myPushButton* b : page->subjectButtons())
        QCOMPARE(b->styleSheet() == ListPageSupport::subjectStyle(true), b == target);
    // its courses, and the page the reply names marked
    QVERIFY(filled.count() > 0 || filled.wait(15000));
    int visible = 0;
    for (int i = 0; i < BaseGridWidget::MaxCards; ++i)
        visible += page->cardGrid()->card(i)->isVisible() ? 1 : 0;
    QCOMPARE(visible, cards);
    QCOMPARE(page->m_pageNow, QString::number(replyPage));
    QCOMPARE(markedNumber(page), replyPage);
}

void tst_CataloguePages::paging_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("steps"); // n next, p previous, a digit: that numbered button
    QTest::addColumn<QStringList>("pages"); // "page" of each request sent, "-" for none

    // Steps match pages one to one, and "-" means the click must send nothing. Training's five
    // entries fit one page. Micro and family have two pages, so a second next sends nothing, and
    // the other kinds have at least three.
    for (const QString kind : {"live", "demand", "micro", "family", "search", "training"}) {
        const QByteArray k = kind.toLatin1();
        QTest::newRow(k + " previous on page 1") << kind << "p" << QStringList{"-"};
        if (kind == QLatin1String("training")) {
            // five entries: one page
            QTest::newRow(k + " next on the only page") << kind << "n" << QStringList{"-"};
            continue;
        }
        QTest::newRow(k + " next") << kind << "n" << QStringList{"2"};
        QTest::newRow(k + " button 2, then previous") << kind << "2p" << QStringList{"2", "1"};
        if (kind == QLatin1String("micro") || kind == QLatin1String("family"))
            QTest::newRow(k + " next on the last page") << kind << "nn" << QStringList{"2", "-"};
        else
            QTest::newRow(k + " next, next, previous") << kind << "nnp" << QStringList{"2", "3", "2"};
    }
}

void tst_CataloguePages::paging()
{
    QFETCH(QString, kind);
    QFETCH(QString, steps);
    QFETCH(QStringList, pages);
    const PageKind k = kinds().value(kind);
    ListPageBase* page = makePage(*m_window, kind);
    // An empty keyword lets the search list all lessons, which gives it pages to move through.
    if (kind == QLatin1String("search"))
        static_cast<SearchWidget*>(page)->setKeyword(QString());
    m_window->window.show();
    QVERIFY(loadAndWait(page));
    for (int i = 0; i < steps.size(); ++i) {
        const QChar step = steps.at(i);
        const int before = m_demo.server().requests(k.listPath).size();
        if (step == QLatin1Char('n'))
            page->m_btnNext->click();
        else if (step == QLatin1Char('p'))
            page->m_btnPrev->click();
        else {
            // A digit step clicks the visible numbered button with that text, and clicks nothing
            // when no button shows it.
            for (myPushButton* numbered : page->m_pageBtns) {
                if (numbered->isVisible() && numbered->text() == QString(step))
                    numbered->click();
            }
        }
        // With no request due, the click pushes no cursor and the request count stays the same.
        // Both are checked right after the click.
        if (pages.at(i) == QLatin1String("-")) {
            QVERIFY(!QApplication::overrideCursor());
            QCOMPARE(m_demo.server().requests(k.listPath).size(), before);
            continue;
        }
        // Waits for the one new request and checks its page. The page then takes that number,
        // marks it, and shows the strip only on page 1.
        const auto got = pagetest::waitRequests(m_demo, k.listPath, before + 1);
        QCOMPARE(got.size(), before + 1);
        QCOMPARE(got.last().body.value("page").toString(), pages.at(i));
        QVERIFY(pages::waitCursorGone());
        QCOMPARE(page->m_pageNow, pages.at(i));
        QCOMPARE(markedNumber(page), pages.at(i).toInt());
        QVERIFY(page->cardGrid()->isVisible());
        // The advert strip belongs to the first page of all courses only.
        if (page->advertStrip())
            QCOMPARE(page->advertStrip()->isVisible(), pages.at(i) == QLatin1String("1"));
    }
}

void tst_CataloguePages::familyCategories_data()
{
    QTest::addColumn<int>("startPage");
    QTest::addColumn<int>("button");
    QTest::addColumn<QJsonValue>("cateId");
    QTest::addColumn<bool>("advert");

    // The second button sends the JSON number 1, while the next three send their index as a
    // string.
    QTest::newRow("button 2 on page 2: the number 1") << 2 << 1 << QJsonValue(1) << false;
    QTest::newRow("button 3") << 1 << 2 << QJsonValue("2") << false;
    QTest::newRow("button 4") << 2 << 3 << QJsonValue("3") << false;
    QTest::newRow("button 5") << 1 << 4 << QJsonValue("4") << false;
    // The first button sends an empty string, and it is the only one that brings back the advert
    // strip.
    QTest::newRow("button 1 on page 2") << 2 << 0 << QJsonValue("") << true;
}

void tst_CataloguePages::familyCategories()
{
    QFETCH(int, startPage);
    QFETCH(int, button);
    QFETCH(QJsonValue, cateId);
    QFETCH(bool, advert);
    auto* page = static_cast<FamilyEduWidget*>(makePage(*m_window, "family"));
    m_window->window.show();
    // Before any load the first category button is selected (state 1).
    QCOMPARE(page->categoryButton(0)->state(), 1);
    QVERIFY(loadAndWait(page));
    if (startPage != 1) {
        page->gotoOnePage(startPage);
        QVERIFY(pages::waitCursorGone());
    }
    m_demo.server().clearRequests();

    FamilyEduBtn* target = page->categoryButton(button);
    const QJsonObject body = postedBody("/home/edu/index", [target] { target->click(); });
    // A category starts again at page 1.
    QCOMPARE(body.value("page").toString(), QStringLiteral("1"));
    QCOMPARE(body.value("he_cate_id"), cateId);
    // serialised without quotes
    const QString raw = QString::fromUtf8(m_demo.server().requests("/home/edu/index").last().rawBody);
    // The raw bytes hold an unquoted 1 only where the value is a number, because a string "1"
    // would be quoted.
    QCOMPARE(raw.contains(QRegularExpression(QStringLiteral("\"he_cate_id\": 1\\b"))), cateId.isDouble());
    // Exactly one category button, the clicked one, is selected.
    for (int i = 0; i < FamilyEduWidget::CategoryCount; ++i)
        QCOMPARE(page->categoryButton(i)->state(), i == button ? 1 : 0);
    QCOMPARE(page->advertStrip()->isVisible(), advert);
    QCOMPARE(pagetest::waitRequests(m_demo, "/ad/info/index", advert ? 1 : 0).size(), advert ? 1 : 0);

    // The pager keeps the category; resetToAll only prepares the next load.
    if (button == 4) {
        // (the demo's categories fit on one page each)
        page->m_totalPage = QStringLiteral("2");
        // Raising m_totalPage by hand lets gotoOnePage(2) go out. The request keeps category "4",
        // and the strip stays hidden away from page 1.
        const QJsonObject next = postedBody("/home/edu/index", [page] { page->gotoOnePage(2); });
        QCOMPARE(next.value("page").toString(), QStringLiteral("2"));
        QCOMPARE(next.value("he_cate_id"), QJsonValue("4"));
        QCOMPARE(page->categoryButton(4)->state(), 1);
        QVERIFY(page->advertStrip()->isHidden());
        // the reply names the category's last page
        QCOMPARE(page->m_pageNow, QStringLiteral("1"));
        page->m_pageNow = QStringLiteral("2");
        // resetToAll leaves the selection as it is until the next load. loadMainWid then sends an
        // empty category with the page number it finds, here 2, and selects the first button.
        page->resetToAll();
        QCOMPARE(page->categoryButton(4)->state(), 1);
        const QJsonObject all = postedBody("/home/edu/index", [page] { page->loadMainWid(); });
        QCOMPARE(all.value("page").toString(), QStringLiteral("2"));
        QCOMPARE(all.value("he_cate_id"), QJsonValue(""));
        QCOMPARE(page->categoryButton(0)->state(), 1);
        QCOMPARE(page->categoryButton(4)->state(), 0);
    }
}

void tst_CataloguePages::failedReply_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("fault");

    // Six page kinds crossed with six faults give 36 rows. The fault travels as an int and is cast
    // back in failedReply, where it is set on the list path only.
    const QList<std::pair<const char*, demo::Fault::Kind>> faults{{"code 0", demo::Fault::CodeZero},
                                                                  {"code as a number", demo::Fault::CodeNumber},
                                                                  {"not JSON", demo::Fault::MalformedJson},
                                                                  {"data not an object", demo::Fault::DataNotObject},
                                                                  {"dropped connection", demo::Fault::DropConnection},
                                                                  {"HTTP 500", demo::Fault::Http500}};
    for (const QString kind : {"live", "demand", "micro", "family", "search", "training"}) {
        for (const auto& [name, fault] : faults)
            QTest::newRow(QByteArray(kind.toLatin1() + " " + name)) << kind << int(fault);
    }
}

void tst_CataloguePages::failedReply()
{
    QFETCH(QString, kind);
    QFETCH(int, fault);
    const PageKind k = kinds().value(kind);
    ListPageBase* page = makePage(*m_window, kind);
    m_window->window.show();
    QVERIFY(loadAndWait(page));
    const QString totalPage = page->m_totalPage;
    const QList<int> numbers = shownNumbers(page);
    // On a failed reply the family and training pages keep their grid shown, and the other pages
    // hide it.
    const bool gridStays = kind == QLatin1String("family") || kind == QLatin1String("training");

    demo::Fault f;
    f.kind = demo::Fault::Kind(fault);
    m_demo.server().setFault(k.listPath, f);
    QSignalSpy filled(page->cardGrid(), SIGNAL(fixHeightChanged()));
    page->loadMainWid();
    // Two list requests: the first load and the one that meets the fault.
    QVERIFY(pagetest::waitRequests(m_demo, k.listPath, 2).size() == 2);
    // The cursor goes, nothing else changes; no message.
    QVERIFY(pages::waitCursorGone());
    // No fill happens, the page number, total and pager stay as before, and no dialog opens.
    QCOMPARE(filled.count(), 0);
    QCOMPARE(page->cardGrid()->isVisible(), gridStays);
    QCOMPARE(page->m_pageNow, QStringLiteral("1"));
    QCOMPARE(page->m_totalPage, totalPage);
    QCOMPARE(shownNumbers(page), numbers);
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_CataloguePages::oddReply_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("pageNow");
    QTest::addColumn<QList<int>>("numbers"); // the pager's buttons
    QTest::addColumn<int>("marked");
    QTest::addColumn<int>("cards");

    // Builds a reply with code "1". An undefined value leaves its member out, and withData false
    // leaves out page_data. Each record carries its title under lc_title, title and dc_title, so
    // every page kind finds one.
    auto reply = [](const QJsonValue& pageNow, const QJsonValue& totalPage, int records, bool withData = true) {
        QJsonArray items;
        for (int i = 0; i < records; ++i)
            items.append(QJsonObject{{"lc_title", QString::number(i)}, {"title", QString::number(i)},
                                     {"dc_title", QString::number(i)}});
        QJsonObject data{{"total_rows", "40"}};
        if (!pageNow.isUndefined())
            data.insert("page_now", pageNow);
        if (!totalPage.isUndefined())
            data.insert("total_page", totalPage);
        if (withData)
            data.insert("page_data", items);
        return QJsonDocument(QJsonObject{{"code", "1"}, {"data", data}}).toJson();
    };
    const QList<int> oneToTen{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (const QString kind : {"live", "search"}) {
        const QByteArray k = kind.toLatin1();
        // A page_now sent as a string reads as 0. The pager lays out 1 to total_page but marks
        // nothing, and oddReply then checks that the next request asks for page 0.
        QTest::newRow(k + " page_now as a string") << kind << reply("2", 4, 12) << "0" << QList<int>{1, 2, 3, 4}
                                                  << 0 << 12;
        QTest::newRow(k + " page_now absent") << kind << reply(QJsonValue::Undefined, 4, 3) << "0"
                                             << QList<int>{1, 2, 3, 4} << 0 << 3;
        // page_now 40 with a total of 25: the pager shows the last ten numbers, 16 to 25, and
        // marks none of them, while page_now stays 40.
        QTest::newRow(k + " page_now beyond the last page")
            << kind << reply(40, 25, 12) << "40" << QList<int>{16, 17, 18, 19, 20, 21, 22, 23, 24, 25} << 0 << 12;
        // A negative page_now gives the first ten numbers.
        QTest::newRow(k + " page_now negative") << kind << reply(-7, 25, 12) << "-7" << oneToTen << 0 << 12;
        // A negative total_page gives no buttons at all.
        QTest::newRow(k + " total_page negative") << kind << reply(1, -3, 2) << "1" << QList<int>{} << 0 << 2;
        // With 25 pages and page_now 12, the shown numbers start five below it, 7 to 16, with 12
        // marked.
        QTest::newRow(k + " window in the middle") << kind << reply(12, 25, 12) << "12"
                                                  << QList<int>{7, 8, 9, 10, 11, 12, 13, 14, 15, 16} << 12 << 12;
        // Twenty records fill only the twelve cards.
        QTest::newRow(k + " twenty records") << kind << reply(1, 2, 20) << "1" << QList<int>{1, 2} << 1 << 12;
        // Bytes after a zero byte are ignored, so the reply reads as page 3 of 5 with one record.
        QTest::newRow(k + " zero byte ends the text")
            << kind << QByteArray(reply(3, 5, 1) + QByteArray(1, '\0') + "garbage") << "3" << QList<int>{1, 2, 3, 4, 5}
            << 3 << 1;
    }
    // The largest page numbers, on every page.
    QList<int> lastTen;
    // The last ten ints, INT_MAX − 9 to INT_MAX, expected when page_now and total_page are both
    // INT_MAX, with INT_MAX marked.
    for (int k = 9; k >= 0; --k)
        lastTen << std::numeric_limits<int>::max() - k;
    for (const QString kind : {"live", "demand", "micro", "family", "search", "training"}) {
        QTest::newRow(kind.toLatin1() + " on the largest page number")
            << kind << reply(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 12) << "2147483647"
            << lastTen << std::numeric_limits<int>::max() << 12;
    }
    // Without page_data the list is empty; the live page lays out its pager anyway, the
    // search page keeps the one it had (none yet).
    QTest::newRow("live page_data absent") << "live" << reply(1, 3, 0, false) << "1" << QList<int>{1, 2, 3} << 1 << 0;
    QTest::newRow("search page_data absent") << "search" << reply(1, 3, 0, false) << "1" << QList<int>{} << 0 << 0;
}

void tst_CataloguePages::oddReply()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, reply);
    QFETCH(QString, pageNow);
    QFETCH(QList<int>, numbers);
    QFETCH(int, marked);
    QFETCH(int, cards);
    // A canned server answers with the row's bytes, and the pages are pointed at it before they
    // are made.
    m_canned = std::make_unique<CannedServer>();
    m_canned->setBody(reply);
    SettingData::getInstance().setHttpServer(m_canned->baseUrl());
    ListPageBase* page = makePage(*m_window, kind);
    m_window->window.show();
    QVERIFY(loadAndWait(page));
    QCOMPARE(page->m_pageNow, pageNow);
    QCOMPARE(shownNumbers(page), numbers);
    QCOMPARE(markedNumber(page), marked);
    int visible = 0;
    for (int i = 0; i < BaseGridWidget::MaxCards; ++i)
        visible += page->cardGrid()->card(i)->isVisible() ? 1 : 0;
    QCOMPARE(visible, cards);
    // However many records arrive, the grid never grows past three rows.
    QVERIFY(page->cardGrid()->height() <= 3 * BaseGridWidget::RowHeight);
    if (pageNow == QLatin1String("0")) {
        // the next request asks for page "0"
        const QString path = kinds().value(kind).listPath;
        QSignalSpy again(page->cardGrid(), SIGNAL(fixHeightChanged()));
        // A second load then sends the page number as it stands, "0".
        page->loadMainWid();
        QVERIFY(again.wait(15000));
        QCOMPARE(m_canned->bodies(path).size(), 2);
        // (values() lists the latest first)
        QCOMPARE(m_canned->bodies(path).first().value("page").toString(), QStringLiteral("0"));
    }
}

void tst_CataloguePages::longTextsCut_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("records");
    for (const QString kind : {"live", "search"}) {
        const QByteArray k = kind.toLatin1();
        QTest::newRow(k + ": a title of 100k marks on one letter") << kind << longtexts::stackedMarks(100000) << 1;
        QTest::newRow(k + ": 12 titles of 66k marks on one letter") << kind << longtexts::stackedMarks(66000) << 12;
        QTest::newRow(k + ": a title of 1 MB") << kind << longtexts::megabyte() << 1;
    }
}

void tst_CataloguePages::longTextsCut()
{
    // Titles, teachers and advert names far too long for a card: each card shows a bounded
    // cut, and the page fills and draws without holding the window. (The search hits' keys
    // have no prefix.)
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, records);
    // Live records use lc_-prefixed keys and search hits use none. ai_name fills the advert
    // strip's name.
    const QString prefix = kind == QLatin1String("live") ? QStringLiteral("lc_") : QString();
    QJsonArray items;
    for (int i = 0; i < records; ++i)
        items.append(QJsonObject{{prefix + "title", text}, {prefix + "teacher", text}, {"ai_name", text}});
    m_canned = std::make_unique<CannedServer>();
    m_canned->setBody(QJsonDocument(pages::listReply(items)).toJson(QJsonDocument::Compact));
    SettingData::getInstance().setHttpServer(m_canned->baseUrl());
    ListPageBase* page = makePage(*m_window, kind);
    m_window->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window->window));

    // Measures how long the GUI thread is held from the load through drawing. grab makes layout
    // and painting of every card fall inside the measured span.
    GuiStallMeter stall;
    stall.start();
    QVERIFY(loadAndWait(page));
    QLabel* advertTitle =
        page->advertStrip() ? page->advertStrip()->findChild<QLabel*>(QStringLiteral("title1")) : nullptr;
    if (advertTitle) // the advert reply has a connection of its own
        QTRY_VERIFY_WITH_TIMEOUT(!advertTitle->text().isEmpty(), 15000);
    m_window->window.grab(); // lays out and draws every card now
    stall.stop();
    qInfo().noquote() << stall.summary();

    for (int i = 0; i < records; ++i) {
        QWidget* card = page->cardGrid()->card(i);
        QVERIFY(card->isVisible());
        // Both the title box text and the teacher label are checked. cutProblem returns an empty
        // string when the shown text passes.
        for (const QString& shown : {card->findChild<QTextBrowser*>(QStringLiteral("m_titleBox"))->toPlainText(),
                                     card->findChild<QLabel*>(QStringLiteral("m_teacherName"))->text()}) {
            const QString problem = longtexts::cutProblem(shown);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }
    if (advertTitle) {
        const QString problem = longtexts::cutProblem(advertTitle->text());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // Checks the measured stalls against the meter's bound kBoundMs.
    GUI_STALL_VERIFY(stall, GuiStallMeter::kBoundMs);
}

void tst_CataloguePages::repliesOverAPage_data()
{
    QTest::addColumn<QByteArray>("body");
    const QByteArray head = R"({"code":"1","data":{"page_now":1,"total_page":1,"total_rows":"9","page_data":[)";
    const QByteArray tail = "]}}";
    // 3,600,000 zeros with commas, about 7 MB, as the page_data array.
    QTest::newRow("7 MB of zeros") << head + QByteArray("0,").repeated(3600000) + "0" + tail;
    QByteArray cards;
    // 100,000 records with ids and titles, joined by commas. The chop removes the trailing comma.
    for (int i = 0; i < 100000; ++i)
        cards += R"({"lc_id":")" + QByteArray::number(i) + R"(","lc_title":"course )" + QByteArray::number(i) + "\"},";
    cards.chop(1);
    QTest::newRow("100,000 cards") << head + cards + tail;
}

void tst_CataloguePages::repliesOverAPage()
{
    // A list reply within its byte cap that holds far more than any page: refused unparsed,
    // the page shows nothing of it and the window is not held while it is read.
    QFETCH(QByteArray, body);
    m_canned = std::make_unique<CannedServer>();
    m_canned->setBody(body);
    SettingData::getInstance().setHttpServer(m_canned->baseUrl());
    ListPageBase* page = makePage(*m_window, QStringLiteral("live"));
    m_window->window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window->window));
    const QString pageNow = page->m_pageNow;

    GuiStallMeter stall;
    stall.start();
    page->loadMainWid();
    QVERIFY(pages::waitCursorGone());
    // The canned server got exactly one list body, so the load did go out.
    QTRY_COMPARE_WITH_TIMEOUT(m_canned->bodies(QStringLiteral("/live/course/index")).size(), 1, 15000);
    m_window->window.grab();
    stall.stop();
    qInfo().noquote() << stall.summary();

    // The grid stays hidden and the page number unchanged, so nothing of the reply is shown.
    QVERIFY(page->cardGrid()->isHidden());
    QCOMPARE(page->m_pageNow, pageNow);
    GUI_STALL_VERIFY(stall, GuiStallMeter::kBoundMs);
}

void tst_CataloguePages::cursorPoppedOnce()
{
    // Somebody else's busy cursor stays: the page pops only what it pushed.
    ListPageBase* page = makePage(*m_window, "live");
    m_window->window.show();
    // The test pushes its own cursor, beneath whatever the page pushes.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_demo.server().setFault("/live/course/index", {demo::Fault::DropConnection});
    // Two loads meet dropped connections.
    page->loadMainWid();
    page->loadMainWid();
    // While both failed replies are pending, the page's busy cursor is on top.
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    // Once the replies are handled, the test's wait cursor is on top again.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::overrideCursor()->shape(), Qt::WaitCursor, 15000);
    // A short pause lets any late reply arrive before the null-reply check.
    QTest::qWait(200);
    // A reply nobody asked for pops nothing.
    page->slotPostFinished(nullptr);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The test pops its own cursor and the stack is left empty, so the page popped nothing extra.
    QApplication::restoreOverrideCursor();
    QVERIFY(!QApplication::overrideCursor());
}

void tst_CataloguePages::cursorGoesWithThePage()
{
    // A list reply that never comes: the page takes its busy cursor along when it goes.
    ListPageBase* page = makePage(*m_window, "demand");
    demo::Fault stall;
    stall.kind = demo::Fault::Stall;
    // The platform holds the reply for 20 s, so it does not arrive before the page is deleted.
    stall.delayMs = 20000;
    m_demo.server().setFault("/demand/course/index", stall);
    page->loadMainWid();
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(pagetest::waitRequests(m_demo, "/demand/course/index", 1).size(), 1);
    // Deleting the page while its request is pending pops the cursor it pushed.
    delete page;
    QVERIFY(!QApplication::overrideCursor());
    // Clears the stall so it does not reach later tests.
    m_demo.server().clearFaults();
}

void tst_CataloguePages::filterBoxToggles()
{
    ListPageBase* page = makePage(*m_window, "live");
    m_window->window.show();
    QVERIFY(page->filterBox()->isHidden());
    page->moreButton()->click();
    QVERIFY(page->filterBox()->isVisible());
    // The button's text stays 更多 while the box is open.
    QCOMPARE(page->moreButton()->text(), QStringLiteral("更多"));
    page->moreButton()->click();
    QVERIFY(page->filterBox()->isHidden());
    QVERIFY(!QApplication::overrideCursor());
    // Toggling the box sends no request and pushes no cursor.
    QVERIFY(m_demo.server().requests("/live/course/index").isEmpty());
}

ORVANTO_TEST_MAIN(tst_CataloguePages)
#include "tst_cataloguepages.moc"
