// The personal centre in the main window of a signed-in student, under X: each entry point of
// the top bar opens its sub-page with the header filled, the side buttons switch the
// sub-pages, the personal web space is loaded once per address and comes back after the user
// browsed away, the download list's order, a capture size chosen here reaches the next
// broadcast's encoder, and the page's own widgets are on screen with their sizes.
// Screenshots land in <build>/screenshots/.

#include "absFiles/mywebview.h"
#include "constants.h"
#include "download/downloadwidget.h"
#include "fakeencoderlog.h"
#include "livelogin.h"
#include "mainWidget/allinfowidget.h"
#include "mainWidget/mysetting.h"
#include "mainwindow.h"
#include "pagetestsupport.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "testsupport.h"
#include "topbar/topwidgets.h"
#include "widgetsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

#include <memory>

namespace {

// Upper bound in milliseconds for every QTRY wait and modal-closing wait here; the server round
// trips and the encoder start are waited on, not slept on.
constexpr int kWait = 15000;
// Path of the personal web space on the demo server; used both to pick its requests out of the
// server's record and to check the address built by MySetting::personalSpaceUrl.
const QString kSpacePath = QStringLiteral("/live_sns/mysns.php");
// Broadcast target handed to handleRtmpAll; registered with addSecret in initTestCase before any
// use.
const QString kPushAddress = QStringLiteral("rtmp://127.0.0.1:1935/live/allinfo-desk-5d1e");

// Encoder start log shared with captureSizeReachesTheBroadcast, which resets it before starting a
// broadcast and reads the argument line of the first start.
const FakeEncoderLog kEncoderLog(QStringLiteral("encoder-starts.log"));

// Colour match with tolerance: each channel must differ by less than 24, so (100,160,250) matches
// (85,170,255) (differences 15, 10, 5) but (120,170,255) does not (35 on red).
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
}

// Formats a colour for QVERIFY2 failure messages, e.g. rgb(85,170,255).
QString describe(const QColor& c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// Builds a stored download record as a finished file: the local name under DOWNLOAD_DIR, a URL
// ending in the same name, and a total size of "10" given as a string. The tests later read only
// the base name back from each row, so "7.mp4" identifies record 7.
QJsonObject storedRecord(const QString& name)
{
    return {{KEY_FILE_NAME, DOWNLOAD_DIR + QLatin1Char('/') + name},
            {KEY_FILE_URL, QStringLiteral("http://127.0.0.1:9/") + name},
            {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
            {KEY_FILE_TOTAL_BYTE, QStringLiteral("10")}};
}

} // namespace

// One MainWindow, built and signed in once in initTestCase, serves every test function in order,
// so the current sub-page, the space view's address and the combo boxes carry over from one test
// to the next; downloadList and longDownloadList use their own AllInfoWidget instead.
class tst_AllInfoWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void entryPoint_data();
    void entryPoint();
    void sideButtons_data();
    void sideButtons();
    void personalSpaceLoadedOncePerAddress();
    void personalSpaceAddress_data();
    void personalSpaceAddress();
    void downloadList();
    void longDownloadList();
    void captureSizeReachesTheBroadcast();
    void onScreen_data();
    void onScreen();
    void passwordChangedThenSignedInWithIt();

private:
    void signIn(const QString& password);
    void open(const char* topBarSignal);
    // The settings page inside the personal centre; all sub-page widgets below are looked up under
    // it by object name.
    MySetting* setting() const { return m_window->m_allInfoWid->m_mySetting; }
    QStackedWidget* subPages() const { return setting()->findChild<QStackedWidget*>(QStringLiteral("stackedWidget")); }
    MyWebView* spaceView() const { return setting()->findChild<MyWebView*>(QStringLiteral("m_spaceView")); }
    // Requests the demo server recorded for the space path since the last reset or clearRequests.
    QList<demo::RecordedRequest> spaceRequests() { return m_demo.server().requests(kSpacePath); }
    QImage grab(QWidget* widget);
    void save(const QString& name);

    // Demo server and seeded student; reset before every test function and data row by init.
    DemoPlatformFixture m_demo;
    std::unique_ptr<MainWindow> m_window;
};

// The version set here is what sideButtons expects after APP_TITLE on the about sub-page.
void tst_AllInfoWidget::initTestCase()
{
    orvanto::test::installGuard();
    orvanto::test::addSecret(kPushAddress);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.8.8"));
    // The server starts and its base URL is set before the window exists, so the window's requests
    // land on m_demo, where the tests read them back.
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    m_window = std::make_unique<MainWindow>();
    signIn(m_demo.student().password);
    m_window->resize(1400, 1000);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Waiting for the busy cursor to clear and the avatar to arrive lets entryPoint compare the
    // header's picture at its final size.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!UserData::getInstance()->m_userPixmap->isNull(), kWait);
}

void tst_AllInfoWidget::init()
{
    // Clears the demo server's state before each test function and each data row.
    m_demo.reset();
}

void tst_AllInfoWidget::cleanupTestCase()
{
    // A broadcast may still run if captureSizeReachesTheBroadcast failed early; it is cancelled
    // and the encoder process is awaited before the window that owns it is destroyed.
    if (m_window)
        m_window->handleCancelRtmpAll();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window || m_window->m_process->state() == QProcess::NotRunning, kWait);
    m_window.reset();
    // Runs pending deleteLater calls now, while the application still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Signs the seeded student in through the login window.
void tst_AllInfoWidget::signIn(const QString& password)
{
    // Also used after a password change, with the window already signed in: showLogin brings the
    // login window back, and the test waits for it before typing.
    m_window->showLogin();
    QWidget* login = m_window->m_liveLogin;
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kWait);
    login->findChild<QLineEdit*>(QStringLiteral("user"))->setText(m_demo.student().userName);
    login->findChild<QLineEdit*>(QStringLiteral("password"))->setText(password);
    login->findChild<QPushButton*>(QStringLiteral("Login"))->click();
    // Success means the main window is shown again and the login window hidden; a wrong password
    // leaves the login window up and this times out.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible() && login->isHidden(), kWait);
}

// Calls the top bar's member named topBarSignal through the meta-object, as a click on that entry
// would; invokeMethod returns false if no such invokable member exists. The personal centre must
// then be the window's current main widget and visible.
void tst_AllInfoWidget::open(const char* topBarSignal)
{
    auto* top = m_window->findChild<TopWidgets*>(QStringLiteral("m_topwid"));
    QVERIFY(QMetaObject::invokeMethod(top, topBarSignal));
    QCOMPARE(m_window->m_curMainWid, static_cast<baseMainWid*>(m_window->m_allInfoWid));
    QVERIFY(m_window->m_allInfoWid->isVisible());
}

// Crops the widget out of a screen grab of the whole window, so the pixels are what the screen
// shows, style sheets and parents' backgrounds included. The innermost enclosing scroll area first
// scrolls the widget into view with zero margins, and events are processed so the scroll is
// painted before the grab.
QImage tst_AllInfoWidget::grab(QWidget* widget)
{
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(widget, 0, 0);
            break;
        }
    }
    QCoreApplication::processEvents();
    const QImage whole = m_window->screen()->grabWindow(m_window->winId()).toImage();
    // The widget's top-left corner is mapped to window coordinates, which match the grabbed
    // image's coordinates.
    return whole.copy(QRect(widget->mapTo(m_window.get(), QPoint(0, 0)), widget->size()));
}

void tst_AllInfoWidget::save(const QString& name)
{
    // Screenshots go to <build>/screenshots as personal-<name>.png; mkpath succeeds also when the
    // folder exists.
    const QString dir = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    m_window->screen()->grabWindow(m_window->winId()).save(dir + QStringLiteral("/personal-%1.png").arg(name));
}

void tst_AllInfoWidget::entryPoint_data()
{
    QTest::addColumn<QString>("topBarSignal");
    QTest::addColumn<int>("subPage");

    // The top bar opens four of the sub-pages, indices 0, 2, 3 and 4; index 1 is never reached
    // from here.
    QTest::newRow("my space") << "clickedBtnPersonSpace" << 0;
    QTest::newRow("my cache") << "clickedBtnPersonCache" << 2;
    QTest::newRow("user name: the information picture") << "clickedBtnPersonInfo" << 3;
    QTest::newRow("settings") << "clickedbtnMySetting" << 4;
}

void tst_AllInfoWidget::entryPoint()
{
    QFETCH(QString, topBarSignal);
    QFETCH(int, subPage);
    // Going to the home page first means each row opens the personal centre from another page, not
    // from itself.
    m_window->onClickedBtnHomePage();
    open(topBarSignal.toLatin1().constData());
    QCOMPARE(subPages()->currentIndex(), subPage);

    // The header: the session's avatar and names.
    const UserData* user = UserData::getInstance();
    QCOMPARE(setting()->findChild<QLabel*>(QStringLiteral("userName"))->text(), m_demo.student().realName);
    QCOMPARE(setting()->findChild<QLabel*>(QStringLiteral("userSmName"))->text(), user->m_smName);
    QCOMPARE(setting()->findChild<QLabel*>(QStringLiteral("userCmName"))->text(), user->m_cmName);
    // Guards against a pass where both header labels and the session fields are empty.
    QVERIFY(!user->m_smName.isEmpty() && !user->m_cmName.isEmpty());
    const QPixmap avatar = setting()->findChild<QLabel*>(QStringLiteral("userPng"))->pixmap(Qt::ReturnByValue);
    // The avatar label holds the picture scaled to 120 by 120, whatever size the downloaded
    // picture had.
    QCOMPARE(avatar.size(), QSize(120, 120));
}

void tst_AllInfoWidget::sideButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("subPage");

    // Side buttons reach 0, 2, 4 and 5; the about page (5) has no top bar entry.
    QTest::newRow("my space") << "btnMySpace" << 0;
    QTest::newRow("my cache") << "btnMyCache" << 2;
    QTest::newRow("settings") << "btnMySet" << 4;
    QTest::newRow("about") << "btnMyAboutUs" << 5;
}

void tst_AllInfoWidget::sideButtons()
{
    QFETCH(QString, button);
    QFETCH(int, subPage);
    // Every row starts from the information picture (index 3), so each click is a real change of
    // sub-page.
    open("clickedBtnPersonInfo");
    auto* side = setting()->findChild<QPushButton*>(button);
    QVERIFY(side->isVisible());
    QTest::mouseClick(side, Qt::LeftButton);
    QCOMPARE(subPages()->currentIndex(), subPage);
    // The side buttons do not change what the next opening shows.
    QCOMPARE(m_window->m_allInfoWid->m_curBtnIndex, 3);
    if (subPage == 5) {
        // Title followed by the version set in initTestCase.
        QCOMPARE(setting()->findChild<QLabel*>(QStringLiteral("label_aboutUs"))->text(), APP_TITLE + "2.8.8");
        // An index beyond the four the main window asks for keeps the sub-page.
        setting()->setCurBtn(5);
        // setCurBtn(5) leaves the stack on 5, the index the about button just selected.
        QCOMPARE(subPages()->currentIndex(), 5);
    }
    // The message and information buttons stay hidden; their sub-pages open only by index.
    QVERIFY(setting()->findChild<QPushButton*>(QStringLiteral("btnMyMessage"))->isHidden());
    QVERIFY(setting()->findChild<QPushButton*>(QStringLiteral("btnMyInfo"))->isHidden());
}

void tst_AllInfoWidget::personalSpaceLoadedOncePerAddress()
{
    // A fresh view: nothing loaded yet.
    spaceView()->setUrl(QUrl(QStringLiteral("about:blank")));
    QTRY_COMPARE_WITH_TIMEOUT(spaceView()->url(), QUrl(QStringLiteral("about:blank")), kWait);
    m_demo.server().clearRequests();

    // The download list opened first still loads the space into the hidden view.
    open("clickedBtnPersonCache");
    // Opening the download list, not the space, still sends exactly one request for the space.
    QTRY_COMPARE_WITH_TIMEOUT(spaceRequests().size(), 1, kWait);
    const demo::RecordedRequest first = spaceRequests().first();
    const UserData* user = UserData::getInstance();
    // Values are compared fully decoded, so a token with reserved characters must round-trip
    // through the query.
    QCOMPARE(first.query.queryItemValue(QStringLiteral("user_id"), QUrl::FullyDecoded), user->m_userId);
    QCOMPARE(first.query.queryItemValue(KEY_TOKEN, QUrl::FullyDecoded), user->m_token);
    QCOMPARE(first.query.queryItemValue(QStringLiteral("client")), QStringLiteral("2"));
    // The view presents itself with a mobile browser's user agent; header names are compared in
    // lower case.
    QVERIFY2(first.headers.value(QStringLiteral("user-agent")).contains(QLatin1String("Mobile Safari")),
             qPrintable(first.headers.value(QStringLiteral("user-agent"))));
    // The view stays on the address it loaded, so a later opening finds nothing to load.
    QTRY_COMPARE_WITH_TIMEOUT(spaceView()->url(), MySetting::personalSpaceUrl(), kWait);
    // Switching to the space sub-page now sends nothing: the request count stays at one until the
    // address changes below.
    setting()->findChild<QPushButton*>(QStringLiteral("btnMySpace"))->click();
    QCOMPARE(subPages()->currentIndex(), 0);

    // Browsed away inside the space: the next opening from the top bar, whatever the sub-page,
    // brings the view back.
    const QUrl inside(m_demo.baseUrl() + kSpacePath + QStringLiteral("?user_id=friend&token=")
                      + QString::fromLatin1(QUrl::toPercentEncoding(user->m_token)) + QStringLiteral("&client=2"));
    spaceView()->load(inside);
    QTRY_COMPARE_WITH_TIMEOUT(spaceView()->url(), inside, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(spaceRequests().size(), 2, kWait);
    open("clickedbtnMySetting");
    // Opening settings, not the space, sends the third request, this time for the signed-in user
    // again.
    QTRY_COMPARE_WITH_TIMEOUT(spaceRequests().size(), 3, kWait);
    QCOMPARE(spaceRequests().at(2).query.queryItemValue(QStringLiteral("user_id")), user->m_userId);
    QTRY_COMPARE_WITH_TIMEOUT(spaceView()->url(), MySetting::personalSpaceUrl(), kWait);
    // Once the view is back on the personal address, no further request follows: three in all.
    QCOMPARE(spaceRequests().size(), 3);
}

void tst_AllInfoWidget::personalSpaceAddress_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("token");

    QTest::newRow("plain") << "1001" << "0a1b2c3d4e5f";
    // Values holding &, #, + and % must stay inside their own query item, not add items or a
    // fragment: "1&user_id=2#x" has to come back whole.
    QTest::newRow("query characters in the values") << "1&user_id=2#x" << "a+b c%41&token=z";
    QTest::newRow("no user id") << "" << "0a1b2c3d4e5f";
    // Non-ASCII values must survive encoding and decoding unchanged.
    QTest::newRow("non-ASCII") << "学生7" << "令牌";
}

void tst_AllInfoWidget::personalSpaceAddress()
{
    QFETCH(QString, userId);
    QFETCH(QString, token);
    UserData* user = UserData::getInstance();
    const QString keptId = user->m_userId;
    const QString keptToken = user->m_token;
    // The session's id and token are restored on every exit, including a failed QCOMPARE, because
    // later tests send them to the server.
    const auto restore = qScopeGuard([&] {
        user->m_userId = keptId;
        user->m_token = keptToken;
    });
    user->m_userId = userId;
    user->m_token = token;

    const QUrl address = MySetting::personalSpaceUrl();
    QVERIFY(address.isValid());
    // Dropping the query must leave exactly base URL plus space path, so no value leaked into the
    // path or a fragment.
    QCOMPARE(address.toString(QUrl::RemoveQuery), m_demo.baseUrl() + kSpacePath);
    const QUrlQuery query(address);
    // Exactly three items: user_id, the token key and client; an unencoded & in a value would
    // raise this count.
    QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 3);
    QCOMPARE(query.queryItemValue(QStringLiteral("user_id"), QUrl::FullyDecoded), userId);
    QCOMPARE(query.queryItemValue(KEY_TOKEN, QUrl::FullyDecoded), token);
    QCOMPARE(query.queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded), QStringLiteral("2"));
    // The form a log line shows carries no token.
    const QString logged = MySetting::loggable(address);
    // The token must appear neither raw nor percent-encoded in the logged form, while the client
    // item stays visible.
    QVERIFY2(!logged.contains(QUrl::toPercentEncoding(token)) && !logged.contains(token), qPrintable(logged));
    QVERIFY2(logged.contains(QStringLiteral("client=2")), qPrintable(logged));
}

void tst_AllInfoWidget::longDownloadList()
{
    // Hundreds of stored records: the list has rows for what it shows (and a few more), the
    // last record on top, and every record is reached by scrolling down, in the same order.
    constexpr int kRecords = 300;
    AllInfoWidget page;
    // Setting the index before refreshMainWid prepares the page on the download list sub-page, as
    // the main window would.
    page.m_curBtnIndex = 2;
    page.refreshMainWid();
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    for (int i = 0; i < kRecords; ++i)
        page.handleAddBeforeDownWid(storedRecord(QStringLiteral("%1.mp4").arg(i)));
    QList<DownLoadWidget*> rows = page.downloadRows();
    // With 300 records the list must build fewer than 75 rows (300 / 4), yet at least one, so rows
    // are made only for what is shown and a few more.
    QVERIFY2(!rows.isEmpty() && rows.size() < kRecords / 4, qPrintable(QString::number(rows.size())));
    // The record added last (299.mp4) is the first row; downloadCount still counts all 300.
    QCOMPARE(QFileInfo(rows.first()->fileName()).fileName(), QStringLiteral("%1.mp4").arg(kRecords - 1));
    QCOMPARE(page.downloadCount(), kRecords);

    auto* list = page.findChild<QAbstractScrollArea*>(QStringLiteral("downloadScroll"));
    QVERIFY(list);
    for (int i = 0; i < kRecords; ++i) {
        // downloadRow(i) must hand back a visible row lying wholly inside the viewport, so
        // reaching record i scrolls the list; row i holds record 299 - i, e.g. row 0 is 299.mp4
        // and row 299 is 0.mp4.
        DownLoadWidget* row = page.downloadRow(i);
        QVERIFY2(row && row->isVisible(), qPrintable(QString::number(i)));
        QCOMPARE(QFileInfo(row->fileName()).fileName(), QStringLiteral("%1.mp4").arg(kRecords - 1 - i));
        const QRect shown(row->mapTo(list->viewport(), QPoint()), row->size());
        QVERIFY2(list->viewport()->rect().contains(shown), qPrintable(QString::number(i)));
    }
    // At the bottom the row count stays below 75 and the last row built is the first record
    // restored.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    rows = page.downloadRows();
    QVERIFY2(rows.size() < kRecords / 4, qPrintable(QString::number(rows.size())));
    QCOMPARE(QFileInfo(rows.last()->fileName()).fileName(), QStringLiteral("0.mp4"));

    // A record restored later goes on top.
    page.handleAddBeforeDownWid(storedRecord(QStringLiteral("later.mp4")));
    // A record added after the list was scrolled still becomes row 0.
    QCOMPARE(QFileInfo(page.downloadRow(0)->fileName()).fileName(), QStringLiteral("later.mp4"));
}

void tst_AllInfoWidget::downloadList()
{
    AllInfoWidget page;
    // Records the page's own play signal, to check that a row's request is passed on.
    QSignalSpy play(&page, &AllInfoWidget::sendLocalPlay);
    // Restored first to last, each on top: the last record shows first.
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"})
        page.handleAddBeforeDownWid(storedRecord(QString::fromLatin1(name)));
    // The same course asked for twice: two rows, above the restored ones.
    const QJsonObject details{{KEY_TITLE, QStringLiteral("点播 第一课")},
                              {KEY_VIDEO, QStringLiteral("http://127.0.0.1:9/lesson.mp4")}};
    // Two requests for the same course each make a row; nothing is merged by URL.
    page.handleNewDownload(details);
    page.handleNewDownload(details);

    const QList<DownLoadWidget*> rows = page.downloadRows();
    // Three restored rows plus two new ones, the new ones on top: rows 0 and 1 hold the course
    // URL, rows 2 to 4 the restored files from c back to a.
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(0)->url(), details.value(KEY_VIDEO).toString());
    QCOMPARE(rows.at(1)->url(), details.value(KEY_VIDEO).toString());
    QStringList restored;
    for (int i = 2; i < 5; ++i)
        restored << QFileInfo(rows.at(i)->fileName()).fileName();
    QCOMPARE(restored, (QStringList{"c.mp4", "b.mp4", "a.mp4"}));
    for (DownLoadWidget* row : rows)
        QCOMPARE(row->size(), DOWNLOAD_ROW_SIZE);

    // A row's play request reaches the page.
    emit rows.at(2)->sendLocalPlay(rows.at(2)->fileName());
    QCOMPARE(play.size(), 1);
    QCOMPARE(play.first().value(0).toString(), rows.at(2)->fileName());
    // The page is a local destroyed on return; each row is first given time to leave the
    // downloading state started by handleNewDownload.
    for (DownLoadWidget* row : rows)
        QTRY_VERIFY_WITH_TIMEOUT(row->state() != DownLoadWidget::StateDownloading, kWait);
}

void tst_AllInfoWidget::captureSizeReachesTheBroadcast()
{
    // The mode is passed to the fake encoder through its environment; the registry entry makes the
    // window start the fake program instead of a real encoder.
    qputenv("FAKE_ENCODER_MODE", "wait-q");
    platform::registry(REG_PATH).setValue(QStringLiteral("EncoderProgram"), FakeEncoderLog::program());
    kEncoderLog.reset();

    open("clickedbtnMySetting");
    auto* sizes = setting()->findChild<QComboBox*>(QStringLiteral("comboBox_screen_size"));
    // The box lists sizes with a capital X; the encoder arguments below use a lower-case x.
    sizes->setCurrentIndex(sizes->findText(QStringLiteral("640X480")));
    auto* scale = setting()->findChild<QComboBox*>(QStringLiteral("comboBox_scale_screen_size"));
    // The test expects index 4 to give an output of 480x360, three quarters of each side of
    // 640x480.
    scale->setCurrentIndex(4);

    // The sound server is shared with suites that add and remove sources: should the chosen
    // microphone go meanwhile, its notice must not hold up the broadcast start.
    orvanto::test::closeNextModal(true, kWait);
    m_window->handleRtmpAll(kPushAddress, QString());
    orvanto::test::stopClosingModals();
    // The fake encoder writes one line per start; exactly one start must follow a single
    // handleRtmpAll.
    QTRY_COMPARE_WITH_TIMEOUT(kEncoderLog.starts().size(), 1, kWait);
    const QString args = kEncoderLog.starts().first();
    QVERIFY2(args.contains(QStringLiteral("-video_size 640x480")), qPrintable(args));
    QVERIFY2(args.contains(QStringLiteral(" -s 480x360")), qPrintable(args));
    // Both audio boxes start checked: the microphone of the list mixed with the system sound.
    const QString mic = setting()->findChild<QComboBox*>(QStringLiteral("comboBox_mic"))->currentText();
    // The microphone is read from the combo box after the start, so the check holds for whichever
    // source the shared sound server offered.
    QVERIFY2(args.contains(QStringLiteral("-f pulse -i ") + mic), qPrintable(args));
    QVERIFY2(args.contains(QStringLiteral("amix=inputs=2")), qPrintable(args));

    // The encoder must stop before the next test; showNormal and the exposure wait bring the
    // window back for onScreen's screen grabs.
    m_window->handleCancelRtmpAll();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_process->state(), QProcess::NotRunning, kWait);
    m_window->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Both sizes go back to their first entries so the next broadcast, if any, starts from the
    // default.
    sizes->setCurrentIndex(0);
    scale->setCurrentIndex(0);
}

void tst_AllInfoWidget::onScreen_data()
{
    QTest::addColumn<QString>("topBarSignal");
    QTest::addColumn<QString>("selected"); // the side button shown as selected
    QTest::addColumn<QStringList>("widgets");
    // A size of -1 in either dimension skips that check, for widgets whose width or height follows
    // the window.
    QTest::addColumn<QList<QSize>>("sizes");

    QTest::newRow("settings") << "clickedbtnMySetting" << "btnMySet"
                              << QStringList{"userPng", "userName", "btnMySet", "comboBox_mic", "checkBox_mic",
                                             "comboBox_screen_size", "lineEdit", "lineEdit_3", "btnSave"}
                              << QList<QSize>{{120, 120}, {300, 25}, {200, 40}, {-1, 30}, {24, 17}, {-1, 30},
                                              {500, 30}, {500, 30}, {120, 36}};
    QTest::newRow("my cache") << "clickedBtnPersonCache" << "btnMyCache"
                              << QStringList{"userPng", "btnMyCache", "widget_3"} << QList<QSize>{{120, 120}, {200, 40}, {-1, -1}};
    // The information picture has no side button, so the selected name is empty and the colour
    // check on side buttons is skipped.
    QTest::newRow("information picture") << "clickedBtnPersonInfo" << ""
                                         << QStringList{"label_7"} << QList<QSize>{{780, 694}};
    QTest::newRow("my space") << "clickedBtnPersonSpace" << "btnMySpace"
                              << QStringList{"browserWidget", "m_spaceView"} << QList<QSize>{{900, -1}, {900, -1}};
}

void tst_AllInfoWidget::onScreen()
{
    QFETCH(QString, topBarSignal);
    QFETCH(QString, selected);
    QFETCH(QStringList, widgets);
    QFETCH(QList<QSize>, sizes);
    open(topBarSignal.toLatin1().constData());
    // Scroll area 5 is reset to the top so the header, which every row checks, is on screen.
    m_window->scrollAreaOf(5)->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    // The full window is saved under the data tag, e.g. personal-settings.png.
    save(QTest::currentDataTag());

    for (int i = 0; i < widgets.size(); ++i) {
        auto* widget = setting()->findChild<QWidget*>(widgets.at(i));
        // Widgets are matched to sizes by position in the two lists.
        QVERIFY2(widget && widget->isVisible(), qPrintable(widgets.at(i)));
        if (sizes.at(i).width() > 0)
            QCOMPARE(widget->width(), sizes.at(i).width());
        if (sizes.at(i).height() > 0)
            QCOMPARE(widget->height(), sizes.at(i).height());
    }

    // The banner behind the header shows (not the page's grey), and so does the avatar.
    auto* header = setting()->findChild<QWidget*>(QStringLiteral("widget_2"));
    const QColor banner = grab(header).pixelColor(20, 20);
    // The banner's pixel at (20,20) must be clearly blue, its blue channel over its red by more
    // than 40, which the page's grey would not pass.
    QVERIFY2(banner.blue() > banner.red() + 40, qPrintable(describe(banner)));
    const QImage avatar = grab(setting()->findChild<QWidget*>(QStringLiteral("userPng")));
    // The avatar's centre at (60,60) must differ from the banner colour, so the picture is painted
    // over the header.
    QVERIFY2(avatar.pixelColor(60, 60) != banner, qPrintable(describe(avatar.pixelColor(60, 60))));

    // The selected side button in blue beside its text, the others white.
    if (!selected.isEmpty()) {
        // The point (8,20) lies to the left of the button's text, where the selected button shows
        // its blue.
        const QColor on = grab(setting()->findChild<QWidget*>(selected)).pixelColor(8, 20);
        QVERIFY2(near(on, QColor(85, 170, 255)), qPrintable(describe(on)));
        // Compared against the about button, or against the space button when about is the one
        // selected, so the comparison never uses the same button.
        const QString other = selected == QLatin1String("btnMyAboutUs") ? "btnMySpace" : "btnMyAboutUs";
        const QColor off = grab(setting()->findChild<QWidget*>(other)).pixelColor(8, 20);
        QVERIFY2(near(off, Qt::white), qPrintable(describe(off)));
    }
    // The microphone box is seen unchecked too (its indicator is drawn, not only the tick).
    if (widgets.contains(QStringLiteral("checkBox_mic"))) {
        auto* box = setting()->findChild<QCheckBox*>(QStringLiteral("checkBox_mic"));
        // The box is grabbed unchecked and then checked again before any other step, so later
        // tests still find both audio boxes checked.
        box->setChecked(false);
        const QImage unchecked = grab(box);
        box->setChecked(true);
        unchecked.save(QStringLiteral(ORVANTO_BINARY_DIR "/screenshots/personal-mic-unchecked.png"));
        int dark = 0;
        for (int y = 0; y < unchecked.height(); ++y)
            for (int x = 0; x < unchecked.width(); ++x)
                dark += qGray(unchecked.pixel(x, y)) < 160;
        // More than 10 pixels darker than grey 160 means the empty indicator itself is drawn, not
        // just a blank area.
        QVERIFY2(dark > 10, qPrintable(QString::number(dark)));
    }
    if (widgets.contains(QStringLiteral("label_7"))) {
        const QImage picture = grab(setting()->findChild<QWidget*>(QStringLiteral("label_7")));
        // A blue pixel at (40,63) in the picture label shows the information picture is painted.
        QVERIFY2(near(picture.pixelColor(40, 63), QColor(85, 170, 255)), qPrintable(describe(picture.pixelColor(40, 63))));
    }
}

void tst_AllInfoWidget::passwordChangedThenSignedInWithIt()
{
    const QString oldPassword = m_demo.student().password;
    const QString newPassword = QStringLiteral("Changed2024ok");
    // Registered before it is typed or sent anywhere.
    orvanto::test::addSecret(newPassword);
    // On any exit the guard calls the reset endpoint with old and new swapped, putting the
    // student's password back on the server.
    const auto restore = qScopeGuard([&] {
        pages::call(QStringLiteral("/user/main/reset_my_password"),
                    {{QStringLiteral("user_main"), QJsonObject{{QStringLiteral("user_password_old"), newPassword},
                                                               {QStringLiteral("user_password_new"), oldPassword}}}});
    });

    open("clickedbtnMySetting");
    // The old password goes in the first field and the new one in both the second and the
    // confirmation field.
    const QPair<QString, QString> fields[] = {
        {"lineEdit", oldPassword}, {"lineEdit_2", newPassword}, {"lineEdit_3", newPassword}};
    for (const auto& field : fields)
        QTest::keyClicks(setting()->findChild<QLineEdit*>(field.first), field.second);
    QTest::mouseClick(setting()->findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
    // The message label must show the success text within the wait; a rejected change leaves
    // another text and this times out.
    QTRY_COMPARE_WITH_TIMEOUT(setting()->findChild<QLabel*>(QStringLiteral("messageLabel"))->text(),
                              QStringLiteral("密码修改成功"), kWait);
    save(QStringLiteral("password-changed"));

    // Clearing the requests first means the login recorded next is the only one since the change.
    m_demo.server().clearRequests();
    signIn(newPassword);
    const auto logins = m_demo.server().requests(QStringLiteral("/user/main/login"));
    QCOMPARE(logins.size(), 1);
    // Exactly one login, carrying the new password in its body, proves the sign-in used it.
    QCOMPARE(logins.first().body.value(QStringLiteral("user_password")).toString(), newPassword);
}

ORVANTO_TEST_MAIN(tst_AllInfoWidget)
#include "tst_allinfowidget.moc"
