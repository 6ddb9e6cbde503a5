// The main window's page stack: switching from the top bar and the pages' signals, back
// navigation, the login hand-over against the demo platform, the names of a sign-in reply
// as the top bar and the personal centre show them, the download records at start and
// close, and the camera-and-chat window toggles.

#include "camera.h"
#include "cannedserver.h"
#include "configdata.h"
#include "constants.h"
#include "demoplatformfixture.h"
#include "download/disk/partialfiletag.h"
#include "download/downloadwidget.h"
#include "fifotrap.h"
#include "livelogin.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/allinfowidget.h"
#include "mainWidget/homepagewidget.h"
#include "mainWidget/localplaywidget.h"
#include "mainWidget/searchwidget.h"
#include "mainwindow.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "settingdata.h"
#include "testsupport.h"
#include "topbar/topwidgets.h"
#include "widgetsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {
// Bound of every wait on the client or the server; the conditions normally hold at once.
constexpr int kSettleMs = 20000;
} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsHiddenAndQuiet();
    void pageSwitch_data();
    void pageSwitch();
    void listReplyScrollsUp_data();
    void listReplyScrollsUp();
    void backNavigation_data();
    void backNavigation();
    void loginShowsTheMainWindow();
    void signInNamesShownAsText_data();
    void signInNamesShownAsText();
    void recordsRestoredAndWrittenAtClose();
    void recordsAtStart_data();
    void recordsAtStart();
    void anotherClientsRecordKeptAtClose();
    void cameraAndChatToggles_data();
    void cameraAndChatToggles();

private:
    // Runs one named action: a top-bar entry or a page signal.
    void act(const QString& action);
    QString pageName(QObject* page) const { return page ? page->objectName() : QString(); }
    // The sorted request paths the server received since the last call, once at least
    // `expected` have arrived and no list request is in flight any more.
    QStringList requestsAfter(int expected);
    // The requests the steps send when they open their pages for the first time.
    static int loadsOf(const QStringList& steps);
    // No list request is in flight (they hold the busy cursor until their reply has been
    // handled) and no reply of the window's widgets, such as a card's picture, is running.
    bool idle() const;
    // Signs in as the seeded student through the login window.
    void signIn();
    static QString recordFilePath();

    DemoPlatformFixture m_demo;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<CannedServer> m_canned;
};

void tst_MainWindow::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    platform::registry(REG_PATH).setValue(QStringLiteral("ServiceHost"), m_demo.serviceHostUrl());
}

void tst_MainWindow::init()
{
    m_demo.reset();
    m_window = std::make_unique<MainWindow>();
}

void tst_MainWindow::cleanup()
{
    // A page destroyed with its list request in flight never pops its busy cursor: let the
    // replies come first, and never hand a busy cursor on to the next test.
    const bool settled = QTest::qWaitFor([this] { return idle(); }, kSettleMs);
    m_window.reset();
    m_canned.reset();
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    QFile::remove(recordFilePath());
    QVERIFY2(settled, "a request was still unanswered at the end of the test");
}

QString tst_MainWindow::recordFilePath()
{
    return platform::localAppDataDir() + QLatin1Char('/') + APP_TITLE + QStringLiteral("config.json");
}

void tst_MainWindow::act(const QString& action)
{
    MainWindow* w = m_window.get();
    TopWidgets* top = w->findChild<TopWidgets*>(QStringLiteral("m_topwid"));
    QVERIFY(top);
    const QString name = action.section(QLatin1Char(':'), 0, 0);
    const QString arg = action.section(QLatin1Char(':'), 1);
    static const QHash<QString, const char*> topSignals{
        {QStringLiteral("home"), "clickedBtnHomePage"},       {QStringLiteral("live"), "clickedBtnLiveMedia"},
        {QStringLiteral("play"), "clickedBtnPlayMedia"},      {QStringLiteral("micro"), "clickedBtnMicroLsnMedia"},
        {QStringLiteral("family"), "clickedBtnFamilyEdu"},    {QStringLiteral("teacherTrain"), "clickedBtnTeacherTrain"},
        {QStringLiteral("personSpace"), "clickedBtnPersonSpace"}, {QStringLiteral("personCache"), "clickedBtnPersonCache"},
        {QStringLiteral("personInfo"), "clickedBtnPersonInfo"},   {QStringLiteral("mySetting"), "clickedbtnMySetting"},
        {QStringLiteral("cancelRtmp"), "clickedBtnCancelRtmp"},   {QStringLiteral("videoSession"), "clickedBtnVideoSession"}};
    static const QHash<QString, const char*> homeSignals{{QStringLiteral("moreLive"), "clickBtnMoreLive"},
                                                         {QStringLiteral("moreDemand"), "clickBtnMoreDemand"},
                                                         {QStringLiteral("moreFamily"), "clickBtnMoreFamilyEdu"}};
    const QJsonObject record{{KEY_ID, arg.isEmpty() ? QStringLiteral("2001") : arg}, {KEY_TITLE, QStringLiteral("课")}};
    if (topSignals.contains(name)) {
        QVERIFY(QMetaObject::invokeMethod(top, topSignals.value(name)));
    } else if (homeSignals.contains(name)) {
        QVERIFY(QMetaObject::invokeMethod(w->m_homePageWid, homeSignals.value(name)));
    } else if (name == QLatin1String("search")) {
        QVERIFY(QMetaObject::invokeMethod(top, "clickedBtnSearch", Q_ARG(QString, arg)));
    } else if (name == QLatin1String("detail")) {
        // a course clicked on the page shown now (home, search, a catalogue)
        QVERIFY(QMetaObject::invokeMethod(w->m_curMainWid, "sendMousePressed", Q_ARG(QJsonObject, record)));
    } else if (name == QLatin1String("liveDetail")) {
        QVERIFY(QMetaObject::invokeMethod(w->m_homePageWid, "sendLiveMousePressed", Q_ARG(QJsonObject, record)));
    } else if (name == QLatin1String("localPlay")) {
        QVERIFY(QMetaObject::invokeMethod(w->m_allInfoWid, "sendLocalPlay", Q_ARG(QString, arg)));
    } else if (name == QLatin1String("detailsClosed") || name == QLatin1String("localClosed")) {
        QWidget* page = name == QLatin1String("detailsClosed") ? static_cast<QWidget*>(w->m_allDetilsWid)
                                                              : static_cast<QWidget*>(w->m_localPlayWidget);
        auto* close = page->findChild<QPushButton*>(QStringLiteral("btnClose"));
        QVERIFY2(close, qPrintable(page->objectName()));
        close->click();
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown action ") + action));
    }
}

QStringList tst_MainWindow::requestsAfter(int expected)
{
    // Once the expected requests are in and the window is idle, no reload of a page and no
    // request that follows from a reply is on its way.
    // A switch that sends nothing posts no request later either: what the client queued has
    // reached the server once settle() returns.
    // The web views of the pages fetch their pages through the web engine, at their own pace:
    // those requests (the engine marks each with its fetch metadata) are not the window's.
    auto windowRequests = [this] {
        QList<demo::RecordedRequest> out = m_demo.requests();
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [](const demo::RecordedRequest& r) {
                                     return r.headers.contains(QStringLiteral("sec-fetch-mode"));
                                 }),
                  out.end());
        return out;
    };
    const bool settled = m_demo.settle()
        && QTest::qWaitFor([&] { return windowRequests().size() >= expected && idle(); }, kSettleMs);
    QStringList paths;
    for (const demo::RecordedRequest& r : windowRequests())
        paths << r.path;
    // each request has a connection of its own: they arrive in any order
    paths.sort();
    if (!settled)
        paths << QStringLiteral("<still waiting for requests>");
    m_demo.server().clearRequests();
    return paths;
}

bool tst_MainWindow::idle() const
{
    if (QApplication::overrideCursor())
        return false;
    if (!m_window)
        return true;
    const auto replies = m_window->findChildren<QNetworkReply*>();
    return std::none_of(replies.cbegin(), replies.cend(), [](const QNetworkReply* r) { return r->isRunning(); });
}

int tst_MainWindow::loadsOf(const QStringList& steps)
{
    // a catalogue loads its advert and its list, search and teacher training their list
    static const QHash<QString, int> loads{{QStringLiteral("live"), 2},   {QStringLiteral("play"), 2},
                                           {QStringLiteral("micro"), 2},  {QStringLiteral("family"), 2},
                                           {QStringLiteral("search"), 1}, {QStringLiteral("teacherTrain"), 1}};
    int count = 0;
    for (const QString& step : steps)
        count += loads.value(step.section(QLatin1Char(':'), 0, 0));
    return count;
}

void tst_MainWindow::startsHiddenAndQuiet()
{
    m_window->showLogin();
    QVERIFY(m_window->isHidden());
    QStackedWidget* stack = m_window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    QCOMPARE(stack->count(), 11);
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(m_window->windowTitle(), APP_TITLE);
    QCOMPARE(m_window->minimumSize(), QSize(1300, 650));
    // slot 9 stays empty, every other slot holds its page inside a scroll area
    const QStringList pages{"m_homePageWid", "m_liveWid",      "m_playWid",  "m_microLessonWid",
                            "m_familyEduWid", "m_allInfoWid",  "m_allDetilsWid", "m_searchWid",
                            "m_localPlayWidget", QString(), "m_teacherTrainWid"};
    for (int i = 0; i < pages.size(); ++i) {
        QScrollArea* area = m_window->scrollAreaOf(i);
        QVERIFY(area && stack->widget(i)->isAncestorOf(area));
        const auto children = area->widget()->findChildren<baseMainWid*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(children.isEmpty() ? QString() : children.first()->objectName(), pages.at(i));
    }
    QCOMPARE(g_mainWindow, m_window.get());
    QCOMPARE(requestsAfter(0).join(QLatin1String(", ")), QString());
}

void tst_MainWindow::pageSwitch_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QStringList>("requests"); // paths that the switch posts, sorted
    QTest::addColumn<int>("subPage");          // the personal centre's sub-page, -1 not checked
    QTest::addColumn<bool>("scrollReset");     // the target page is scrolled back to the top

    const QString ad = QStringLiteral("/ad/info/index");
    const QStringList none;
    QTest::newRow("home while home does nothing") << none << "home" << 0 << "m_homePageWid" << "" << none << -1
                                                  << false;
    QTest::newRow("live") << none << "live" << 1 << "m_liveWid" << "" << QStringList{ad, "/live/course/index"} << -1
                          << false;
    QTest::newRow("live twice loads once") << QStringList{"live"} << "live" << 1 << "m_liveWid" << "" << none << -1
                                           << false;
    QTest::newRow("on demand") << none << "play" << 2 << "m_playWid" << "" << QStringList{ad, "/demand/course/index"}
                               << -1 << false;
    QTest::newRow("micro-lessons") << none << "micro" << 3 << "m_microLessonWid" << ""
                                   << QStringList{ad, "/micro/course/index"} << -1 << false;
    QTest::newRow("family") << none << "family" << 4 << "m_familyEduWid" << "" << QStringList{ad, "/home/edu/index"}
                            << -1 << false;
    QTest::newRow("teacher training") << none << "teacherTrain" << 10 << "m_teacherTrainWid" << ""
                                      << QStringList{"/teaching/"} << -1 << false;
    QTest::newRow("teacher training twice") << QStringList{"teacherTrain"} << "teacherTrain" << 10
                                            << "m_teacherTrainWid" << "" << none << -1 << false;
    QTest::newRow("video session does nothing") << none << "videoSession" << 0 << "m_homePageWid" << "" << none << -1
                                                << false;
    QTest::newRow("more live") << none << "moreLive" << 1 << "m_liveWid" << ""
                               << QStringList{ad, "/live/course/index"} << -1 << true;
    QTest::newRow("more live while live") << QStringList{"live"} << "moreLive" << 1 << "m_liveWid" << "" << none << -1
                                          << false;
    QTest::newRow("more on demand") << none << "moreDemand" << 2 << "m_playWid" << ""
                                    << QStringList{ad, "/demand/course/index"} << -1 << true;
    QTest::newRow("more family") << none << "moreFamily" << 4 << "m_familyEduWid" << ""
                                 << QStringList{ad, "/home/edu/index"} << -1 << true;
    QTest::newRow("my space") << none << "personSpace" << 5 << "m_allInfoWid" << "" << none << 0 << true;
    QTest::newRow("my cache after my space") << QStringList{"personSpace"} << "personCache" << 5 << "m_allInfoWid"
                                             << "" << none << 2 << true;
    QTest::newRow("my information") << none << "personInfo" << 5 << "m_allInfoWid" << "" << none << 3 << true;
    QTest::newRow("settings") << none << "mySetting" << 5 << "m_allInfoWid" << "" << none << 4 << true;
    QTest::newRow("search") << none << "search:数学" << 7 << "m_searchWid" << "" << QStringList{"/search/lesson/index"}
                            << -1 << true;
    QTest::newRow("search again reloads") << QStringList{"search:数学"} << "search:语文" << 7 << "m_searchWid" << ""
                                          << QStringList{"/search/lesson/index"} << -1 << true;
    QTest::newRow("details from search") << QStringList{"search:x"} << "detail" << 6 << "m_allDetilsWid"
                                         << "m_searchWid" << none << -1 << true;
    QTest::newRow("live details from home") << none << "liveDetail" << 6 << "m_allDetilsWid" << "m_homePageWid"
                                            << none << -1 << true;
    QTest::newRow("details from details keep the page to go back to")
        << QStringList{"play", "detail"} << "liveDetail" << 6 << "m_allDetilsWid" << "m_playWid" << none << -1
        << true;
    QTest::newRow("local playback from my cache") << QStringList{"personCache"} << "localPlay:/tmp/a.mp4" << 8
                                                  << "m_localPlayWidget" << "m_allInfoWid" << none << -1 << true;
    QTest::newRow("local playback from details keeps the page to go back to")
        << QStringList{"micro", "detail"} << "localPlay:/tmp/a.mp4" << 8 << "m_localPlayWidget"
        << "m_microLessonWid" << none << -1 << true;
}

void tst_MainWindow::pageSwitch()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, action);
    QFETCH(int, index);
    QFETCH(QString, current);
    QFETCH(QString, previous);
    QFETCH(QStringList, requests);
    QFETCH(int, subPage);
    QFETCH(bool, scrollReset);

    for (const QString& step : setup)
        act(step);
    requestsAfter(loadsOf(setup));
    // the target page scrolled down before: a switch that resets the scroll brings it back up
    QScrollBar* scroll = m_window->scrollAreaOf(index)->verticalScrollBar();
    m_window->scrollAreaOf(index)->widget()->setMinimumHeight(3000);
    scroll->setRange(0, 1000);
    scroll->setValue(200);
    act(action);
    // checked before any reply arrives (a list reply scrolls its page up as well)
    QCOMPARE(scroll->value(), scrollReset ? 0 : 200);
    // as text, so that a difference shows the paths
    QCOMPARE(requestsAfter(requests.size()).join(QLatin1String(", ")), requests.join(QLatin1String(", ")));
    QStackedWidget* stack = m_window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    QCOMPARE(stack->currentIndex(), index);
    QCOMPARE(pageName(m_window->m_curMainWid), current);
    QCOMPARE(pageName(m_window->m_preMainWid), previous);
    if (subPage >= 0)
        QCOMPARE(m_window->m_allInfoWid->m_curBtnIndex, subPage);
}

void tst_MainWindow::listReplyScrollsUp_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("listPath");
    QTest::addColumn<bool>("scrollsUp");

    QTest::newRow("live") << "live" << 1 << "/live/course/index" << true;
    QTest::newRow("on demand") << "play" << 2 << "/demand/course/index" << true;
    QTest::newRow("micro-lessons") << "micro" << 3 << "/micro/course/index" << true;
    QTest::newRow("family") << "family" << 4 << "/home/edu/index" << true;
    QTest::newRow("search keeps its place") << "search:x" << 7 << "/search/lesson/index" << false;
}

void tst_MainWindow::listReplyScrollsUp()
{
    QFETCH(QString, action);
    QFETCH(int, index);
    QFETCH(QString, listPath);
    QFETCH(bool, scrollsUp);

    // only a signed-in session gets lists
    signIn();
    // the home page asks for the live and on-demand lists too
    const int before = m_demo.server().requests(listPath).size();
    QScrollArea* area = m_window->scrollAreaOf(index);
    area->widget()->setMinimumHeight(3000);
    act(action);
    // scrolled down while the list is on its way
    area->verticalScrollBar()->setRange(0, 1000);
    area->verticalScrollBar()->setValue(200);
    QTRY_COMPARE_WITH_TIMEOUT(m_demo.server().requests(listPath).size(), before + 1, kSettleMs);
    // the busy cursor goes once every reply has been handled
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), kSettleMs);
    QCOMPARE(area->verticalScrollBar()->value(), scrollsUp ? 0 : 200);
}

void tst_MainWindow::backNavigation_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("current");

    QTest::newRow("details opened from search") << QStringList{"search:x", "detail", "detailsClosed"} << 7
                                                << "m_searchWid";
    QTest::newRow("details opened from home") << QStringList{"detail", "detailsClosed"} << 0 << "m_homePageWid";
    QTest::newRow("second course on the details page does not get stuck")
        << QStringList{"search:x", "detail", "liveDetail", "detailsClosed", "detailsClosed"} << 7 << "m_searchWid";
    QTest::newRow("local playback opened from my cache")
        << QStringList{"personCache", "localPlay:/tmp/a.mp4", "localClosed"} << 5 << "m_allInfoWid";
    QTest::newRow("local playback opened from details")
        << QStringList{"family", "detail", "localPlay:/tmp/a.mp4", "localClosed"} << 4 << "m_familyEduWid";
    QTest::newRow("broadcast stop with nothing to go back to") << QStringList{"live", "cancelRtmp"} << 1
                                                               << "m_liveWid";
    QTest::newRow("broadcast stop returns from details")
        << QStringList{"play", "detail", "cancelRtmp"} << 2 << "m_playWid";
    QTest::newRow("teacher training is no page to go back to")
        << QStringList{"teacherTrain", "liveDetail", "detailsClosed"} << 6 << "m_allDetilsWid";
}

void tst_MainWindow::backNavigation()
{
    QFETCH(QStringList, steps);
    QFETCH(int, index);
    QFETCH(QString, current);

    for (const QString& step : steps)
        act(step);
    requestsAfter(loadsOf(steps));
    QStackedWidget* stack = m_window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    QCOMPARE(stack->currentIndex(), index);
    QCOMPARE(pageName(m_window->m_curMainWid), current);
    // going back shows the page as it was: nothing is reloaded
    QCOMPARE(requestsAfter(0).join(QLatin1String(", ")), QString());
}

void tst_MainWindow::signIn()
{
    const demo::Credentials student = m_demo.student();
    m_window->showLogin();
    QWidget* login = m_window->m_liveLogin;
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kSettleMs);
    login->findChild<QLineEdit*>(QStringLiteral("user"))->setText(student.userName);
    login->findChild<QLineEdit*>(QStringLiteral("password"))->setText(student.password);
    login->findChild<QPushButton*>(QStringLiteral("Login"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), kSettleMs);
    // the home page loads its advert and its two lists; the test goes on once they are in
    const QStringList home{"/ad/info/index", "/demand/course/index", "/live/course/index"};
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(home.cbegin(), home.cend(),
                                         [this](const QString& path) {
                                             return !m_demo.server().requests(path).isEmpty();
                                         }),
                             kSettleMs);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), kSettleMs);
}

void tst_MainWindow::loginShowsTheMainWindow()
{
    const demo::Credentials student = m_demo.student();
    signIn();
    QVERIFY(m_window->m_liveLogin->isHidden());
    QCOMPARE(m_window->findChild<QPushButton*>(QStringLiteral("btnUserName"))->text(), student.realName);
    QCOMPARE(m_window->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentIndex(), 0);

    // the home page's requests reach the server with the session's token
    QStringList home;
    for (const demo::RecordedRequest& r : m_demo.server().requests()) {
        if (r.path == QLatin1String("/user/main/login") || r.method != QLatin1String("POST"))
            continue;
        home << r.path;
        QVERIFY2(!r.body.value(KEY_TOKEN).toString().isEmpty(), qPrintable(r.path));
    }
    home.sort();
    QCOMPARE(home, (QStringList{"/ad/info/index", "/demand/course/index", "/live/course/index"}));
}

void tst_MainWindow::signInNamesShownAsText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text"); // "%1": a FIFO, "%2": a picture on the disk
    // What the user-name button holds: "&" doubled, so that it is no shortcut mark.
    QTest::addColumn<QString>("buttonText");
    const QList<QPair<QString, QString>> texts{{QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>")},
                                               {QStringLiteral("<img src=\"%1\">"), QString()},
                                               {QStringLiteral("<img src=\"%2\">"), QString()},
                                               {QStringLiteral("A&B"), QStringLiteral("A&&B")}};
    for (const QString& key : {KEY_SM_NAME, KEY_CM_NAME, KEY_USER_REALNAME}) {
        for (const auto& [text, buttonText] : texts)
            QTest::newRow(qPrintable(key + QLatin1Char(' ') + text)) << key << text << buttonText;
    }
}

void tst_MainWindow::signInNamesShownAsText()
{
    // The names of a sign-in reply reach the top bar and the personal centre as text: markup
    // stays visible as typed, and no picture it names is read.
    QFETCH(QString, key);
    QFETCH(QString, text);
    QFETCH(QString, buttonText);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FifoTrap fifo(dir.filePath(QStringLiteral("fifo")));
    QVERIFY(fifo.made());
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(dir.filePath(QStringLiteral("local.png"))));
    const QString name = QString(text)
                             .replace(QLatin1String("%1"), dir.filePath(QStringLiteral("fifo")))
                             .replace(QLatin1String("%2"), dir.filePath(QStringLiteral("local.png")));

    QJsonObject data{{KEY_TOKEN, QStringLiteral("session-of-the-canned-platform")},
                     {KEY_USER_ID, QStringLiteral("7")},
                     {KEY_USER_NAME, QStringLiteral("student")},
                     {KEY_USER_ROLE_ID, QStringLiteral("20")},
                     {KEY_SM_NAME, QStringLiteral("学校")},
                     {KEY_CM_NAME, QStringLiteral("班级")},
                     {KEY_USER_REALNAME, QStringLiteral("学生")}};
    data.insert(key, name);
    const QByteArray reply = QJsonDocument(QJsonObject{{KEY_CODE, CODE_SUCCESS}, {KEY_DATA, data}}).toJson();
    m_canned = std::make_unique<CannedServer>();
    m_canned->setHandler([reply](QTcpSocket* socket, const CannedServer::Request& request) {
        const QByteArray body = request.path == QLatin1String("/user/main/login") ? reply : QByteArray(R"({"code": "0"})");
        CannedServer::send(socket, "200 OK", CannedServer::lengthHeader(body), body);
    });

    m_window->showLogin();
    QWidget* login = m_window->m_liveLogin;
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kSettleMs);
    login->findChild<QLineEdit*>(QStringLiteral("httpServerLineEdit"))->setText(m_canned->baseUrl());
    login->findChild<QLineEdit*>(QStringLiteral("user"))->setText(QStringLiteral("student"));
    login->findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("password-1"));
    login->findChild<QPushButton*>(QStringLiteral("Login"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), kSettleMs);
    act(QStringLiteral("personInfo"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(), kSettleMs);
    m_window->grab(); // lays out and draws the top bar and the personal centre now
    QVERIFY2(!fifo.opened(), "a name of the reply made the client read a file");

    const QString expectedButton = buttonText.isEmpty() ? name : buttonText;
    QCOMPARE(m_window->findChild<QPushButton*>(QStringLiteral("btnUserName"))->text(),
             key == KEY_USER_REALNAME ? expectedButton : QStringLiteral("学生"));
    const QHash<QString, QString> labels{
        {KEY_SM_NAME, QStringLiteral("userSmName")}, {KEY_CM_NAME, QStringLiteral("userCmName")},
        {KEY_USER_REALNAME, QStringLiteral("userName")}};
    for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
        auto* label = m_window->findChild<QLabel*>(it.value());
        QVERIFY2(label, qPrintable(it.value()));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        if (it.key() == key)
            QCOMPARE(label->text(), name);
    }
}

void tst_MainWindow::recordsRestoredAndWrittenAtClose()
{
    // a record file from an earlier run
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QJsonArray records;
    for (const char* name : {"b.mp4", "a.mp4", "c.mp4"})
        records.append(QJsonObject{{KEY_FILE_NAME, QString::fromLatin1(name)},
                                   {KEY_FILE_URL, QStringLiteral("http://h/") + QLatin1String(name)},
                                   {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
                                   {KEY_FILE_TOTAL_BYTE, QStringLiteral("10")}});
    QFile file(recordFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{KEY_CONFIG_DATA, records}}).toJson());
    file.close();

    m_window = std::make_unique<MainWindow>();
    QCOMPARE(m_window->m_allInfoWid->downloadRecords(), records);

    QFile::remove(recordFilePath());
    m_window->show();
    QVERIFY(m_window->close());
    QVERIFY(QFile::exists(recordFilePath()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(KEY_CONFIG_DATA).toArray(), records);
    file.close();

    // destroying the closed window writes nothing more
    QFile::remove(recordFilePath());
    m_window.reset();
    QVERIFY(!QFile::exists(recordFilePath()));
}

namespace {

QJsonObject finishedRecord(const QString& fileName)
{
    return {{KEY_FILE_NAME, fileName},
            {KEY_FILE_URL, QStringLiteral("http://h/") + QFileInfo(fileName).fileName()},
            {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
            {KEY_FILE_TOTAL_BYTE, QStringLiteral("10")}};
}

// The files beside the record file whose names go on from its own (copies, temporary files).
QStringList besideRecordFile(const QString& recordFile)
{
    const QFileInfo info(recordFile);
    return info.dir().entryList({info.fileName() + QStringLiteral(".*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
}

void removeBesideRecordFile(const QString& recordFile)
{
    const QFileInfo info(recordFile);
    for (const QString& name : besideRecordFile(recordFile)) {
        const QString path = info.dir().filePath(name);
        if (!QFile::remove(path))
            QDir(path).removeRecursively();
    }
    if (!QFile::remove(recordFile))
        QDir(recordFile).removeRecursively();
}

} // namespace

void tst_MainWindow::recordsAtStart_data()
{
    // The record file an earlier run left ("<records>" stands for a file of the records of
    // "recorded", "<directory>" for a folder in its place), the files in the download folder
    // ("tagged" with the address they came from, "untagged" without), and what the start
    // shows: the rows (file names, top first) and whether it tells of a damaged record file.
    QTest::addColumn<QByteArray>("recordFile");
    QTest::addColumn<QStringList>("recorded");
    QTest::addColumn<QStringList>("tagged");
    QTest::addColumn<QStringList>("untagged");
    QTest::addColumn<bool>("staleCopy");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("notice");
    // A partial file's row shows it paused, every other row finished.
    QTest::newRow("a finished and a partial file without a record")
        << QByteArray("<records>") << QStringList{"a.mp4"} << QStringList{"a.mp4", "lost.mp4", "part.mp4.kestrune"}
        << QStringList{"foreign.mp4", "foreign.mp4.kestrune"} << false
        << QStringList{"part.mp4.kestrune", "lost.mp4", "a.mp4"} << false;
    // The program ended after the row's file was put out of the way, before its record's
    // removal reached the disk.
    QTest::newRow("a deletion the program did not end")
        << QByteArray("<records>") << QStringList{"a.mp4", "b.mp4"} << QStringList{"a.mp4", ".b.mp4.orvanto-deleted"}
        << QStringList{} << false << QStringList{"a.mp4"} << false;
    QTest::newRow("an unreadable record file")
        << QByteArray("<directory>") << QStringList{} << QStringList{} << QStringList{} << false << QStringList{}
        << true;
    QTest::newRow("records that are not objects")
        << QByteArray("{\"ConfigData\": [\"a.mp4\", 7, {\"FileName\": \"<dir>/b.mp4\", \"DownloadState\": "
                      "\"downloadFinished\"}]}")
        << QStringList{} << QStringList{} << QStringList{"b.mp4"} << false << QStringList{"b.mp4"} << true;
    QTest::newRow("a stale temporary copy")
        << QByteArray("<records>") << QStringList{"a.mp4", "b.mp4"} << QStringList{"a.mp4", "b.mp4"}
        << QStringList{} << true << QStringList{"b.mp4", "a.mp4"} << false;
}

void tst_MainWindow::recordsAtStart()
{
    QFETCH(QByteArray, recordFile);
    QFETCH(QStringList, recorded);
    QFETCH(QStringList, tagged);
    QFETCH(QStringList, untagged);
    QFETCH(bool, staleCopy);
    QFETCH(QStringList, rows);
    QFETCH(bool, notice);
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString dir = DOWNLOAD_DIR;
    const auto clean = qScopeGuard([&] {
        QDir(dir).removeRecursively();
        removeBesideRecordFile(recordFilePath());
    });

    for (const QString& name : tagged + untagged) {
        QFile file(dir + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
    }
    // Where the file system keeps no user attributes, the tag goes to a file beside: writing
    // it fails only when the client cannot keep a partial file's tag at all.
    for (const QString& name : tagged) {
        QVERIFY2(PartialFileTag::write(dir + QLatin1Char('/') + name, {QStringLiteral("http://h/") + name, "\"v1\""}),
                 qPrintable(QStringLiteral("the tag of %1 was not written").arg(name)));
    }
    QByteArray text = recordFile;
    if (recordFile == "<directory>") {
        QVERIFY(QDir().mkpath(recordFilePath()));
    } else {
        if (text == "<records>") {
            QJsonArray records;
            for (const QString& name : recorded)
                records.append(finishedRecord(dir + QLatin1Char('/') + name));
            text = QJsonDocument(QJsonObject{{KEY_CONFIG_DATA, records}}).toJson();
        }
        QFile file(recordFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        text.replace("<dir>", dir.toUtf8());
        file.write(text);
    }
    const QString stale = recordFilePath() + QStringLiteral(".QxWvTz");
    if (staleCopy) {
        // What a write killed just before its rename leaves.
        QFile file(stale);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"ConfigData\": [");
    }

    m_window = std::make_unique<MainWindow>();
    QStringList shown;
    for (DownLoadWidget* row : m_window->m_allInfoWid->downloadRows()) {
        shown << QFileInfo(row->fileName()).fileName();
        const bool partial = row->fileName().endsWith(QLatin1String(".kestrune"));
        QCOMPARE(row->state(), int(partial ? DownLoadWidget::StatePaused : DownLoadWidget::StateFinished));
    }
    QCOMPARE(shown, rows);
    auto* box = m_window->findChild<QMessageBox*>(QStringLiteral("unreadableRecordsNotice"));
    QCOMPARE(box != nullptr, notice);
    QVERIFY(!QFileInfo::exists(stale));
    if (notice) {
        // The damaged file is kept aside whole, and the next write makes a readable one (the
        // lock file of the writes stays beside them).
        const QStringList kept = besideRecordFile(recordFilePath()).filter(QRegularExpression(QStringLiteral("\\.bad-")));
        QCOMPARE(kept.size(), 1);
        const QString aside = QFileInfo(recordFilePath()).dir().filePath(kept.first());
        QVERIFY(box->text().contains(aside));
        // It says whether any records were kept.
        QCOMPARE(box->text().contains(QStringLiteral("可读取的记录已保留")), !rows.isEmpty());
        if (recordFile == "<directory>")
            QVERIFY(QFileInfo(aside).isDir());
        else
            QCOMPARE(QFileInfo(aside).size(), qint64(text.size()));
    }

    // What the start listed is on record, and stays so at close.
    m_window->show();
    QVERIFY(m_window->close());
    QStringList stored;
    ConfigData reread;
    reread.loadConfig();
    for (const QJsonValue& record : reread.getConfigData())
        stored.prepend(QFileInfo(record.toObject().value(KEY_FILE_NAME).toString()).fileName());
    QCOMPARE(stored, rows);
}

void tst_MainWindow::anotherClientsRecordKeptAtClose()
{
    // A second client on the same records adds a download while this window stays idle:
    // this window's close keeps it.
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto clean = qScopeGuard([&] { removeBesideRecordFile(recordFilePath()); });
    {
        ConfigData earlier;
        earlier.loadConfig();
        earlier.addConfigData(finishedRecord(QStringLiteral("/d/a.mp4")));
    }
    m_window = std::make_unique<MainWindow>();
    {
        ConfigData other;
        other.loadConfig();
        other.addConfigData(finishedRecord(QStringLiteral("/d/x.mp4")));
    }
    m_window->show();
    QVERIFY(m_window->close());
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(reread.getConfigData(),
             (QJsonArray{finishedRecord(QStringLiteral("/d/a.mp4")), finishedRecord(QStringLiteral("/d/x.mp4"))}));
}

void tst_MainWindow::cameraAndChatToggles_data()
{
    QTest::addColumn<QString>("courseId");
    QTest::addColumn<QStringList>("steps"); // camera, chat, close (its own button), stop (broadcast stop)
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("cameraOpen");
    QTest::addColumn<bool>("chatOpen");

    QTest::newRow("camera on") << "1001" << QStringList{"camera"} << true << true << true << false;
    QTest::newRow("camera on and off") << "1001" << QStringList{"camera", "camera"} << false << false << false
                                       << false;
    QTest::newRow("chat on") << "1001" << QStringList{"chat"} << true << true << false << true;
    QTest::newRow("chat on and off") << "1001" << QStringList{"chat", "chat"} << false << false << false << false;
    QTest::newRow("camera off keeps the chat") << "1001" << QStringList{"camera", "chat", "camera"} << true << true
                                               << false << true;
    QTest::newRow("chat without a course id stays hidden") << "" << QStringList{"chat"} << true << false << false
                                                           << true;
    QTest::newRow("next chat deletes the hidden window") << "" << QStringList{"chat", "chat"} << false << false
                                                         << false << false;
    QTest::newRow("own close button resets both toggles") << "1001" << QStringList{"camera", "chat", "close"}
                                                          << false << false << false << false;
    QTest::newRow("after its own close the next click opens it")
        << "1001" << QStringList{"camera", "close", "camera"} << true << true << true << false;
    QTest::newRow("broadcast stop closes it") << "1001" << QStringList{"camera", "chat", "stop"} << false << false
                                              << false << false;
}

void tst_MainWindow::cameraAndChatToggles()
{
    QFETCH(QString, courseId);
    QFETCH(QStringList, steps);
    QFETCH(bool, exists);
    QFETCH(bool, visible);
    QFETCH(bool, cameraOpen);
    QFETCH(bool, chatOpen);

    if (!courseId.isEmpty())
        m_window->m_allDetilsWid->resetDataJson(QJsonObject{{KEY_ID, courseId}});
    AllDetailsWidget* details = m_window->m_allDetilsWid;
    auto* cameraButton = details->findChild<QPushButton*>(QStringLiteral("btnCamera"));
    auto* chatButton = details->findChild<QPushButton*>(QStringLiteral("btnChat"));
    QVERIFY(cameraButton && chatButton);
    for (const QString& step : steps) {
        if (step == QLatin1String("camera")) {
            // no camera here: the window warns once per start
            if (!m_window->m_isCameraOpen)
                orvanto::test::closeNextModal(true);
            cameraButton->click();
        } else if (step == QLatin1String("chat")) {
            chatButton->click();
        } else if (step == QLatin1String("close")) {
            QVERIFY(m_window->m_camera);
            m_window->m_camera->close();
        } else if (step == QLatin1String("stop")) {
            m_window->handleCancelRtmpAll();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const auto windows = QApplication::topLevelWidgets();
    const auto cameras = std::count_if(windows.cbegin(), windows.cend(),
                                       [](QWidget* w) { return qobject_cast<Camera*>(w) != nullptr; });
    QCOMPARE(cameras, exists ? 1 : 0);
    QCOMPARE(m_window->m_camera != nullptr, exists);
    if (exists)
        QCOMPARE(m_window->m_camera->isVisible(), visible);
    QCOMPARE(m_window->m_isCameraOpen, cameraOpen);
    QCOMPARE(m_window->m_isChatOpen, chatOpen);
}

ORVANTO_TEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
