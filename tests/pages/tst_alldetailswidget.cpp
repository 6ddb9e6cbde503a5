// The course details page: what a record plays or previews, the quality buttons, the
// course-work and comments addresses, the download hand-over, the title and count as plain
// text, the abstract as rich text that opens and loads nothing (seen in the process's system
// calls), the texts cut when far too long, hostile abstracts shown within bounds of time,
// memory and layout, harmless ones as they always looked, the stop on leaving; on the demo
// platform's videos and the relay's live stream.

#include "absFiles/boundedrichtext.h"
#include "absFiles/richtextallowlist.h"
#include "absFiles/sealedtextdocument.h"
#include "constants.h"
#include "demoplatformfixture.h"
#include "fifotrap.h"
#include "guistallmeter.h"
#include "hostileabstracts.h"
#include "longtexts.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/detailswidget.h"
#include "mediapagesupport.h"
#include "mediaWidget/userdata.h"
#include "pagetestsupport.h"
#include "peakmemory.h"
#include "platform/registry.h"
#include "player/qtavplaywidget.h"
#include "protocol/replytext.h"
#include "settingdata.h"
#include "syscalltrace.h"
#include "testsupport.h"
#include "widgets/screenpreview.h"
#include "widgetsupport.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/VideoRenderer.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrlQuery>
#include <QWebEngineView>

#include <memory>

namespace {

// Test token: init stores it as the user's token, and initTestCase registers it with addSecret
// before any test runs. The comments rows expect it verbatim at the end of the query, as
// "id=1001&token=" + kToken.
const QString kToken = QStringLiteral("details-token-5e1c0a");

// A live record whose three desktop qualities and camera point at loopback addresses on port 9.
// playDecision expects the high address to play first, and qualityButtons maps each quality button
// to one of these addresses.
QJsonObject liveRecord()
{
    return {{KEY_TITLE, QStringLiteral("直播课")},
            {KEY_ID, QStringLiteral("1001")},
            {KEY_EXAM_ID, QStringLiteral("0")},
            {KEY_IS_LIVE_WIDGET, VALUE_TRUE},
            {KEY_DESKTOP_HIGH, QStringLiteral("rtmp://127.0.0.1:9/live/high")},
            {KEY_DESKTOP_MEDIUM, QStringLiteral("rtmp://127.0.0.1:9/live/medium")},
            {KEY_DESKTOP_LOW, QStringLiteral("rtmp://127.0.0.1:9/live/low")},
            {KEY_CAMERA, QStringLiteral("rtmp://127.0.0.1:9/live/camera")}};
}

// An on-demand record that holds only a title, the id 2001 and the given video address. It has no
// exam id, so courseWork inserts its own before showing it.
QJsonObject onDemandRecord(const QString& video)
{
    return {{KEY_TITLE, QStringLiteral("点播课")}, {KEY_ID, QStringLiteral("2001")}, {KEY_VIDEO, video}};
}

// The style sheet's normal state shows the selected (blue) background.
bool isHighlighted(const QPushButton* button)
{
    // Keeps only the text before the pressed state. For
    // "QPushButton{background-color:rgb(85,170,255)}QPushButton:pressed{…}" section 0 is
    // "QPushButton{…}", so a blue pressed colour alone does not count. A sheet with no pressed
    // state is taken whole.
    const QString normal = button->styleSheet().section(QStringLiteral("QPushButton:pressed"), 0, 0);
    // The match is on the literal text without spaces, so "rgb(85, 170, 255)" with spaces would
    // read as not highlighted.
    return normal.contains(QStringLiteral("background-color:rgb(85,170,255)"));
}

using mediapages::shotPath;
using mediapages::varied;
using mediapages::videoSurface;

} // namespace

// Each test gets a fresh details page in a new scroll area from init. The demo platform is started
// once and reset after every test in cleanup.
class tst_AllDetailsWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Each _data function adds the rows that the slot of the same name reads back with QFETCH, and
    // the slot runs once per row.
    void playDecision_data();
    void playDecision();
    void qualityButtons_data();
    void qualityButtons();
    void courseWork_data();
    void courseWork();
    void comments_data();
    void comments();
    void download_data();
    void download();
    void textsArePlain();
    void abstractLoadsNothing_data();
    void abstractLoadsNothing();
    void longTextsCut_data();
    void longTextsCut();
    void abstractLayoutBounded_data();
    void abstractLayoutBounded();
    void harmlessAbstractLooksAsBefore_data();
    void harmlessAbstractLooksAsBefore();
    void leavingStops_data();
    void leavingStops();
    void onDemandPageShowsThePicture();
    void liveStreamPlaysAndSwitches();

private:
    // Finds the first descendant of the page with that object name and type. It returns null when
    // there is none, and most callers dereference the result directly.
    template <typename T> T* child(const char* name) const
    {
        return m_page->findChild<T*>(QLatin1String(name));
    }
    // The play widget is looked up on every call, so a test always sees the widget that is under
    // the page at that moment.
    QtAVPlayWidget* player() const { return child<QtAVPlayWidget>("playWid"); }
    // Returns null while the page shows no desktop preview. playDecision and leavingStops rely on
    // that null to mean "not previewed" or "preview removed".
    platform::ScreenPreview* preview() const { return child<platform::ScreenPreview>("screenView"); }

    // The record that the on-demand card builds from the platform's detail reply of 2001.
    QJsonObject platformRecord();
    // Shows record, laid out and drawn, with stall measuring it; peakGrowth (when given) is
    // what the resident set grew by at most meanwhile.
    void showMeasured(const QJsonObject& record, GuiStallMeter* stall, qint64* peakGrowth = nullptr);

    // The platform's HTTP side: baseUrl feeds the course-work address and serviceHostUrl feeds the
    // comments address checked below.
    DemoPlatformFixture m_demo;
    // Owns the scroll area, which owns the page through setWidget. Resetting it deletes the page
    // too, so m_page must be cleared right after.
    std::unique_ptr<QScrollArea> m_window;
    // A non-owning pointer to the page inside m_window. It is valid only between init and cleanup.
    AllDetailsWidget* m_page = nullptr;
};

// Runs once. The guard and the secret are set up before any request carries the token. The HTTP
// server and ServiceHost point at the demo platform, so the addresses the page builds can be
// compared with m_demo's URLs.
void tst_AllDetailsWidget::initTestCase()
{
    orvanto::test::installGuard();
    orvanto::test::addSecret(kToken);
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    platform::registry(REG_PATH).setValue(QStringLiteral("ServiceHost"), m_demo.serviceHostUrl());
}

// Sets the session values that the course-work and comments addresses read. courseWork and
// comments override them per row before the record is shown.
void tst_AllDetailsWidget::init()
{
    UserData* user = UserData::getInstance();
    user->m_token = kToken;
    user->m_userId = QStringLiteral("7");
    // the page sits in a scroll area as in the main window
    m_window = std::make_unique<QScrollArea>();
    // With a resizable widget the page follows the scroll area's size rather than only its own
    // size hint.
    m_window->setWidgetResizable(true);
    m_page = new AllDetailsWidget();
    m_window->setWidget(m_page);
    m_window->resize(1300, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The play widget creates its AVPlayer after showing. Tests call player()->player() directly,
    // so this waits until it exists.
    QVERIFY(QTest::qWaitFor([this] { return player()->player() != nullptr; }, 10000));
}

// The player is stopped and seen stopped before the window and page are deleted. The demo is reset
// afterwards, and posted deletions are flushed so no deleteLater'd object outlives the test.
void tst_AllDetailsWidget::cleanup()
{
    m_page->closedPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(!player()->isPlaying(), 10000);
    m_window.reset();
    m_page = nullptr;
    m_demo.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Signs in as the student to read the platform's detail of course 2001. Sign-in changes the shared
// UserData, so the token and user id are saved here and restored below. On a failed sign-in it
// returns an empty object, which the callers' video checks then reject.
QJsonObject tst_AllDetailsWidget::platformRecord()
{
    const QString token = UserData::getInstance()->m_token;
    const QString userId = UserData::getInstance()->m_userId;
    if (!pages::signIn(m_demo.student()))
        return {};
    const QJsonObject data =
        pages::call(QStringLiteral("/demand/course/detail/2001")).value(KEY_DATA).toObject();
    // the page's own session state stays as the test set it
    UserData::getInstance()->m_token = token;
    UserData::getInstance()->m_userId = userId;
    // Maps the detail reply's KEY_DC_* fields onto the record keys the page reads, as the
    // on-demand card does. The exam id is copied under the same key.
    return {{KEY_TITLE, data.value(KEY_DC_TITLE)},         {KEY_IMG_URL, data.value(KEY_DC_IMG)},
            {KEY_ABSTRACT, data.value(KEY_DC_ABSTRACT)},   {KEY_VIDEO, data.value(KEY_DC_VIDEO)},
            {KEY_DEMAND_NUM, data.value(KEY_DC_DEMAND_NUM)}, {KEY_EXAM_ID, data.value(KEY_EXAM_ID)},
            {KEY_ID, data.value(KEY_DC_ID)}};
}

// Each row gives a record and how it was opened, and expects preview or player, the address played
// and the quality buttons. The master flag counts only as the exact VALUE_TRUE string: "True" or
// the number 1 fall back to playing the high desktop.
void tst_AllDetailsWidget::playDecision_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<bool>("live");      // how the main window opened it
    QTest::addColumn<bool>("previewed"); // the desktop preview instead of the player
    QTest::addColumn<QString>("plays");  // empty: nothing started
    QTest::addColumn<bool>("qualities"); // the three quality buttons shown

    QJsonObject master = liveRecord();
    master.insert(KEY_IS_MASTER_TEACHER, VALUE_TRUE);
    QJsonObject almostMaster = liveRecord();
    almostMaster.insert(KEY_IS_MASTER_TEACHER, QStringLiteral("True"));
    QJsonObject numericMaster = liveRecord();
    numericMaster.insert(KEY_IS_MASTER_TEACHER, 1);
    const QString video = QStringLiteral("http://127.0.0.1:9/media/clip.mp4");

    QTest::newRow("master teacher") << master << true << true << QString() << false;
    QTest::newRow("master flag in another case") << almostMaster << true << false << "rtmp://127.0.0.1:9/live/high"
                                                  << true;
    QTest::newRow("master flag as a number") << numericMaster << true << false << "rtmp://127.0.0.1:9/live/high"
                                              << true;
    QTest::newRow("live course") << liveRecord() << true << false << "rtmp://127.0.0.1:9/live/high" << true;
    QTest::newRow("on demand with video") << onDemandRecord(video) << false << false << video << false;
    // The quality buttons follow the record, not setBtnVideoVisible. An on-demand record opened as
    // live still plays its video and shows none of the three.
    QTest::newRow("on demand opened as live") << onDemandRecord(video) << true << false << video << false;
    // An empty record starts nothing and shows neither preview nor quality buttons.
    QTest::newRow("empty record") << QJsonObject() << false << false << QString() << false;
}

void tst_AllDetailsWidget::playDecision()
{
    QFETCH(QJsonObject, record);
    QFETCH(bool, live);
    QFETCH(bool, previewed);
    QFETCH(QString, plays);
    QFETCH(bool, qualities);

    // The two setters stand in for how the main window opened the course. They are called before
    // resetDataJson, as the rows' live column describes.
    m_page->setQaBrowserVisible(live);
    m_page->setBtnVideoVisible(live);
    m_page->resetDataJson(record);

    // bool(preview()) is true only while a ScreenPreview named screenView exists, and the player
    // is visible exactly when it does not.
    QCOMPARE(bool(preview()), previewed);
    QCOMPARE(player()->isVisible(), !previewed);
    QCOMPARE(player()->currentFile(), plays);
    for (const char* name : {"btnVideoLow", "btnVideoMedium", "btnVideoHigh"})
        QCOMPARE(child<QPushButton>(name)->isVisible(), qualities);
    // the camera button stays as the main window set it
    QCOMPARE(child<QPushButton>("btnCamera")->isVisible(), live);
    if (previewed) {
        // The preview gets its width through layout, so it is polled. It must reach 1000 wide and
        // at least 600 high and then show a captured frame.
        QTRY_COMPARE_WITH_TIMEOUT(preview()->width(), 1000, 10000);
        QVERIFY(preview()->height() >= 600);
        QTRY_VERIFY_WITH_TIMEOUT(!preview()->lastFrame().isNull(), 10000);
    }
    // the quality that is highlighted is the one that plays
    if (qualities) {
        // Only high and low are checked here. qualityButtons checks that exactly one of the three
        // is highlighted after each click.
        QVERIFY(isHighlighted(child<QPushButton>("btnVideoHigh")));
        QVERIFY(!isHighlighted(child<QPushButton>("btnVideoLow")));
    }
}

void tst_AllDetailsWidget::qualityButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("plays");
    QTest::newRow("流畅") << "btnVideoLow" << "rtmp://127.0.0.1:9/live/low";
    QTest::newRow("标准") << "btnVideoMedium" << "rtmp://127.0.0.1:9/live/medium";
    QTest::newRow("高清") << "btnVideoHigh" << "rtmp://127.0.0.1:9/live/high";
}

// For each row, showing the live record and clicking one quality button switches the played
// address to that quality. It also moves the highlight so that only the clicked button shows the
// blue normal state.
void tst_AllDetailsWidget::qualityButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, plays);
    m_page->setBtnVideoVisible(true);
    m_page->resetDataJson(liveRecord());
    auto* pressed = m_page->findChild<QPushButton*>(button);
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(player()->currentFile(), plays);
    for (const char* name : {"btnVideoLow", "btnVideoMedium", "btnVideoHigh"})
        QCOMPARE(isHighlighted(child<QPushButton>(name)), QLatin1String(name) == button);
}

// The query column is the expected fully encoded query, and an empty query means no course work.
// In the last row "12&stu_uid=99" is percent-encoded inside pm_id as "12%26stu_uid%3D99", so the
// only stu_uid the platform reads is 7.
void tst_AllDetailsWidget::courseWork_data()
{
    QTest::addColumn<QString>("examId");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("query"); // empty: no course work

    QTest::newRow("exam 12, user 7") << "12" << "7" << "mod=practice&action=answer&do=execute&pm_id=12&stu_uid=7";
    QTest::newRow("exam 0") << "0" << "7" << "";
    QTest::newRow("no exam") << "" << "7" << "";
    QTest::newRow("no user") << "12" << "" << "";
    QTest::newRow("exam id that tries to add a parameter")
        << "12&stu_uid=99" << "7" << "mod=practice&action=answer&do=execute&pm_id=12%26stu_uid%3D99&stu_uid=7";
}

// Checks the address that DetailsWidget::courseWorkUrl builds and what the page does with it: with
// no URL the stack shows page 1, the browser widget is hidden and nothing is loaded. Otherwise
// page 0 shows and the platform's page loads and echoes the exam id.
void tst_AllDetailsWidget::courseWork()
{
    QFETCH(QString, examId);
    QFETCH(QString, userId);
    QFETCH(QString, query);
    UserData::getInstance()->m_userId = userId;
    // The empty video address keeps the player idle, so the record only carries the exam id under
    // test.
    QJsonObject record = onDemandRecord(QString());
    record.insert(KEY_EXAM_ID, examId);
    auto* view = child<QWidget>("browserWidget")->findChild<QWebEngineView*>();
    QVERIFY(view);
    // The spy is attached before resetDataJson so that a load which finishes during that call is
    // still counted.
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    m_page->resetDataJson(record);
    const QUrl url = DetailsWidget::courseWorkUrl(examId, userId);
    if (query.isEmpty()) {
        QVERIFY(url.isEmpty());
        QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), 1);
        QVERIFY(child<QWidget>("browserWidget")->isHidden());
        QCOMPARE(view->url(), QUrl());
        return;
    }
    // A worked row: base URL + "/live_exam/addon.php?" +
    // "mod=practice&action=answer&do=execute&pm_id=12&stu_uid=7".
    QCOMPARE(url.toString(QUrl::FullyEncoded), m_demo.baseUrl() + QStringLiteral("/live_exam/addon.php?") + query);
    // Decoding pm_id must give back the exam id unchanged, including an exam id with "&" in it.
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("pm_id"), QUrl::FullyDecoded), examId);
    QCOMPARE(child<QStackedWidget>("stackedWidget")->currentIndex(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), url, 10000);
    // the platform's page loads and reads the two ids as they were given
    // (the view's empty first load, made when the page was built, may finish first)
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && loaded.last().first().toBool(), 20000);
    // toPlainText answers through a callback that may run after this check. The shared string
    // outlives each attempt, and every retry asks again until the page's text holds the exam id or
    // 20 s pass.
    const auto text = std::make_shared<QString>();
    QTRY_VERIFY2_WITH_TIMEOUT((view->page()->toPlainText([text](const QString& t) { *text = t; }),
                               text->contains(examId)),
                              qPrintable(*text), 20000);
}

// The comments address needs both a course id and a token. In the last row the id "1&token=x" is
// encoded as "1%26token%3Dx", so the only token parameter is the user's.
void tst_AllDetailsWidget::comments_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("query"); // empty: no comments

    QTest::newRow("course and token") << "1001" << kToken << "id=1001&token=" + kToken;
    QTest::newRow("before login") << "1001" << "" << "";
    QTest::newRow("no course id") << "" << kToken << "";
    QTest::newRow("id that tries to replace the token") << "1&token=x" << kToken
                                                         << "id=1%26token%3Dx&token=" + kToken;
}

// Shows a live record with the row's id and token. It expects either a hidden comments browser
// with no URL, or commentsUrl under the service host, loaded by the view.
void tst_AllDetailsWidget::comments()
{
    QFETCH(QString, id);
    QFETCH(QString, token);
    QFETCH(QString, query);
    UserData::getInstance()->m_token = token;
    m_page->setQaBrowserVisible(true);
    QJsonObject record = liveRecord();
    record.insert(KEY_ID, id);
    m_page->resetDataJson(record);

    auto* view = child<QWidget>("qaBrowserWidget")->findChild<QWebEngineView*>();
    QVERIFY(view);
    if (query.isEmpty()) {
        QVERIFY(child<QWidget>("qaBrowserWidget")->isHidden());
        QCOMPARE(view->url(), QUrl());
        return;
    }
    const QUrl url = DetailsWidget::commentsUrl(id, token);
    // A worked row: serviceHostUrl + "/kestrunevideolive/comment/comments.html?id=1001&token=" +
    // kToken.
    QCOMPARE(url.toString(QUrl::FullyEncoded),
             m_demo.serviceHostUrl() + QStringLiteral("/kestrunevideolive/comment/comments.html?") + query);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), url, 10000);
    // the guard fails the run if the token reached the debug output
}

// Only http and https video addresses are handed to the download window. A live record, a file
// address and an rtmp address are refused.
void tst_AllDetailsWidget::download_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<bool>("handedOn");
    QTest::newRow("on demand over http") << onDemandRecord("http://127.0.0.1:9/media/clip.mp4") << true;
    QTest::newRow("on demand over https") << onDemandRecord("https://127.0.0.1:9/media/clip.mp4") << true;
    QTest::newRow("live course") << liveRecord() << false;
    QTest::newRow("a local file") << onDemandRecord("file:///etc/passwd") << false;
    QTest::newRow("an rtmp video") << onDemandRecord("rtmp://127.0.0.1:9/live/x") << false;
}

void tst_AllDetailsWidget::download()
{
    QFETCH(QJsonObject, record);
    QFETCH(bool, handedOn);
    QSignalSpy spy(m_page, &AllDetailsWidget::newDownLoadWid);
    m_page->resetDataJson(record);
    // Calls the player's sendNewDownload through the meta-object system by name, with the record
    // just shown.
    QVERIFY(QMetaObject::invokeMethod(player(), "sendNewDownload"));
    QCOMPARE(spy.count(), handedOn ? 1 : 0);
    // When handed on, the signal carries the shown record unchanged.
    if (handedOn)
        QCOMPARE(spy.first().first().toJsonObject(), record);
    else
        QVERIFY(!player()->toolTip().isEmpty());
}

// Markup with bold and an image, used as title and count, must appear as literal characters in
// labels set to PlainText. No tag is rendered and no picture is requested.
void tst_AllDetailsWidget::textsArePlain()
{
    const QString markup = QStringLiteral("<b>粗体</b><img src=\"http://127.0.0.1:9/x.png\">");
    m_page->resetDataJson(QJsonObject{{KEY_TITLE, markup}, {KEY_DEMAND_NUM, markup}});
    for (const char* name : {"labelTitle", "labelCount"}) {
        QCOMPARE(child<QLabel>(name)->text(), markup);
        QCOMPARE(child<QLabel>(name)->textFormat(), Qt::PlainText);
    }
}

// Opens nothing, but notes every address that something asked the desktop to open.
class UrlOpenSpy : public QObject
{
    Q_OBJECT
public:
    // Registers this object as the handler of http, https and file addresses.
    // QDesktopServices::openUrl for those schemes then only appends the address to opened.
    UrlOpenSpy()
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    // The handlers are removed so later tests do not reach a deleted object through
    // QDesktopServices.
    ~UrlOpenSpy() override
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    // Every address that anything asked the desktop to open while the spy lived, in order.
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

void tst_AllDetailsWidget::abstractLoadsNothing_data()
{
    // %1: a folder holding pic.png and secret.png (400 x 400, red), red.css (red, 200 px
    // text) and fifo.css, a FIFO that nobody writes; the working folder holds the first three
    // too, for relative addresses.
    QTest::addColumn<QString>("abstract");
    // shown is the edit's plain text. In the table row it gains a newline before and after, from
    // the table's frame.
    QTest::addColumn<QString>("shown"); // the abstract's text as the page shows it
    QTest::addColumn<bool>("bold");     // its first character

    // "%1" in a row is replaced with the temporary folder's path only when the abstract contains
    // it.
    QTest::newRow("bold markup") << "<b>粗体</b>简介" << "粗体简介" << true;
    QTest::newRow("plain text with angle brackets") << "1 < 2 且 3 > 2" << "1 < 2 且 3 > 2" << false;
    QTest::newRow("picture by path") << "<p>简介</p><img src=\"%1/pic.png\">" << "简介" << false;
    QTest::newRow("picture by file address") << "<p>简介</p><img src=\"file://%1/pic.png\">" << "简介" << false;
    QTest::newRow("picture by relative address") << "<p>简介</p><img src=\"pic.png\">" << "简介" << false;
    QTest::newRow("picture with its size") << "<p>简介</p><img src=\"%1/pic.png\" width=\"300\" height=\"60\">"
                                           << "简介" << false;
    QTest::newRow("background picture") << "<body background=\"%1/pic.png\"><p>简介</p></body>" << "简介" << false;
    QTest::newRow("table background")
        << "<table background=\"%1/pic.png\" width=\"100%\"><tr><td>简介</td></tr></table>" << "\n简介\n" << false;
    QTest::newRow("style background picture of a local file") << hostileabstracts::localBackground("%1") << "简介"
                                                              << false;
    QTest::newRow("linked style sheet")
        << "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1/red.css\"></head>"
           "<body><p>简介</p></body></html>"
        << "简介" << false;
    // The device style sheet row shows no text at all.
    QTest::newRow("style sheet link to a device") << hostileabstracts::deviceStyleSheet() << "" << false;
    QTest::newRow("imported style sheet")
        << "<html><head><style>@import url(%1/red.css);</style></head><body><p>简介</p></body></html>" << "简介"
        << false;
    QTest::newRow("imported FIFO that nobody writes") << hostileabstracts::fifoImport("%1") << "简介" << false;
    QTest::newRow("link") << "<a href=\"http://127.0.0.1:9/x\">简介简介简介简介</a>" << "简介简介简介简介" << false;
    QTest::newRow("link to a file") << "<a href=\"file://%1/pic.png\">简介简介简介简介</a>" << "简介简介简介简介" << false;
}

// Builds red traps, shows the abstract while tracing system calls, and fails on any call that
// names a trap. It then checks the shown text, the first character's weight and the document's
// height, and that no red pixel is drawn and a click opens no link.
void tst_AllDetailsWidget::abstractLoadsNothing()
{
    // The abstract is rich text when it looks like it; nothing it names on disk or elsewhere
    // is opened, looked up or connected to by any thread of the client while the page shows
    // it (the process's own system calls say so), and a link in it is never opened.
    QFETCH(QString, abstract);
    QFETCH(QString, shown);
    QFETCH(bool, bold);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Anything loaded from these files would show: the picture is 400 px and red, and the sheet
    // asks for red 200 px text. Either would break the height and red-pixel checks below.
    QImage red(400, 400, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QByteArray css = "* { color: #ff0000; background-color: #ff0000; font-size: 200px; }";
    // The working folder gets the same files so that a relative address such as "pic.png" would
    // find a real file.
    for (const QString& folder : {dir.path(), QDir::currentPath()}) {
        QVERIFY(red.save(folder + QStringLiteral("/pic.png")));
        QVERIFY(red.save(folder + QStringLiteral("/secret.png")));
        QFile file(folder + QStringLiteral("/red.css"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(css) == css.size());
    }
    // A FIFO that nobody writes. opening it for reading would block, and fifo.opened() must stay
    // false.
    FifoTrap fifo(dir.filePath(QStringLiteral("fifo.css")));
    QVERIFY(fifo.made());
    if (abstract.contains(QLatin1String("%1")))
        abstract = abstract.arg(dir.path());
    UrlOpenSpy links;

    // Tracing covers only showing and drawing the abstract. The test is skipped where tracing
    // cannot start, with the tracer's reason.
    SyscallTrace trace;
    if (!trace.start())
        QSKIP(qPrintable(trace.errorString()));
    m_page->resetDataJson(QJsonObject{{KEY_ABSTRACT, abstract}});
    auto* edit = child<QTextEdit>("textEdit");
    edit->grab(); // laid out and drawn
    const QStringList calls = trace.stop();
    QStringList named;
    // the trap's own opening of the FIFO aside
    QTRY_VERIFY_WITH_TIMEOUT(fifo.threadId() != 0, 10000);
    const QString guard = QString::number(fifo.threadId()) + QLatin1Char(' ');
    for (const QString& call : calls) {
        if (call.startsWith(guard))
            continue;
        // A call counts when it names the folder, any trap file or /dev/urandom, or connects to
        // port 9 (written "htons(9)" in the trace).
        for (const QString& name : {dir.path(), QStringLiteral("pic.png"), QStringLiteral("secret.png"),
                                    QStringLiteral("red.css"), QStringLiteral("fifo.css"),
                                    QStringLiteral("/dev/urandom"), QStringLiteral("htons(9)")}) {
            if (call.contains(name))
                named.append(call);
        }
    }
    QVERIFY2(named.isEmpty(), qPrintable(named.join(QLatin1Char('\n'))));
    QVERIFY(!fifo.opened());

    QCOMPARE(edit->toPlainText(), shown);
    QTextCursor first(edit->document());
    // After one step the cursor reads the format of the first character. Bold means a weight of at
    // least QFont::Bold.
    first.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(first.charFormat().fontWeight() >= QFont::Bold, bold);
    // The abstract's edit is disabled.
    QVERIFY(!edit->isEnabled());
    // nothing of the picture or the style sheet takes room or colours a pixel
    QVERIFY2(edit->document()->size().height() < 100,
             qPrintable(QStringLiteral("%1 high").arg(edit->document()->size().height())));
    // Pixels are compared as RGB32 against pure red, counting every exact match.
    const QImage drawn = edit->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int reds = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            reds += drawn.pixel(x, y) == qRgb(255, 0, 0);
    QCOMPARE(reds, 0);

    // A click near the top left, where link text starts, must not reach UrlOpenSpy.
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    QCoreApplication::processEvents();
    QCOMPARE(links.opened, QList<QUrl>());
}

// A short title-only record is shown and drawn first, so the measurement leaves out the first
// course's start-up. Peak memory is reset to a baseline, and peakGrowth is the new peak minus that
// baseline.
void tst_AllDetailsWidget::showMeasured(const QJsonObject& record, GuiStallMeter* stall, qint64* peakGrowth)
{
    // a course shown before, so that the figure is not one of the first course's start
    m_page->resetDataJson(QJsonObject{{KEY_TITLE, QStringLiteral("课")}});
    m_window->grab();
    const qint64 before = orvanto::test::resetPeakMemory();
    stall->start();
    m_page->resetDataJson(record);
    // Grabbing forces layout and painting inside the measured span rather than at the next event
    // loop turn.
    m_window->grab(); // lays out and draws the page now
    stall->stop();
    if (peakGrowth)
        *peakGrowth = orvanto::test::peakMemory() - before;
    qInfo().noquote() << stall->summary();
}

// The title, count and abstract each get either 100000 combining marks stacked on one letter or 1
// MB of text.
void tst_AllDetailsWidget::longTextsCut_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("title of 100k marks on one letter") << KEY_TITLE << longtexts::stackedMarks(100000);
    QTest::newRow("title of 1 MB") << KEY_TITLE << longtexts::megabyte();
    QTest::newRow("abstract of 100k marks on one letter") << KEY_ABSTRACT << longtexts::stackedMarks(100000);
    QTest::newRow("abstract of 1 MB") << KEY_ABSTRACT << longtexts::megabyte();
    QTest::newRow("count of 1 MB") << KEY_DEMAND_NUM << longtexts::megabyte();
}

void tst_AllDetailsWidget::longTextsCut()
{
    // The page shows a bounded cut of what it got, and drawing it keeps the window alive.
    QFETCH(QString, key);
    QFETCH(QString, text);
    GuiStallMeter stall;
    showMeasured(QJsonObject{{key, text}}, &stall);

    // Picks the shown text of the field the row filled. cutProblem returns an empty string when
    // that text is a bounded cut.
    const QHash<QString, QString> shown{{KEY_TITLE, child<QLabel>("labelTitle")->text()},
                                        {KEY_DEMAND_NUM, child<QLabel>("labelCount")->text()},
                                        {KEY_ABSTRACT, child<QTextEdit>("textEdit")->toPlainText()}};
    const QString problem = longtexts::cutProblem(shown.value(key));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    GUI_STALL_VERIFY(stall, GuiStallMeter::kBoundMs);
}

namespace {

// Counts tables in a frame tree, the frame itself included. A root holding one table with a table
// nested inside gives 0 + 1 + 1 = 2.
int tablesIn(const QTextFrame* frame)
{
    int n = qobject_cast<const QTextTable*>(frame) ? 1 : 0;
    for (const QTextFrame* child : frame->childFrames())
        n += tablesIn(child);
    return n;
}

// Opens tables without closing them. nestedTables(2) is "<table><tr><td><table><tr><td>x", two
// tables deep around one x.
QString nestedTables(int levels)
{
    return QStringLiteral("<table><tr><td>").repeated(levels) + QLatin1Char('x');
}

// The text that markup without references holds, without its white space.
QString textOf(QString markup)
{
    // Drops style blocks, tags and all white space: "<p>a b</p>" gives "ab". References such as
    // &nbsp; are left as written.
    markup.remove(QRegularExpression(QStringLiteral("<style>.*</style>|<[^>]*>|\\s")));
    return markup;
}

} // namespace

void tst_AllDetailsWidget::abstractLayoutBounded_data()
{
    QTest::addColumn<QString>("abstract");
    // With -1 the table count is not checked, for markup whose kept table count is not fixed here.
    QTest::addColumn<int>("tables");    // in the document shown; 0: none or plain text; -1: any
    QTest::addColumn<QString>("shown"); // the text the page shows, without its white space

    // Three tables in all: two at the top level and one nested inside the second.
    QTest::newRow("a real abstract: paragraphs, a list, bold, two tables")
        << "<p><b>课程目标</b>：熟读古诗十首。</p><ul><li>诵读</li><li>默写</li></ul>"
           "<table border=1><tr><td>第一课</td><td colspan=2>静夜思</td></tr></table>"
           "<table><tr><td><table><tr><td>附表</td></tr></table></td></tr></table><p>讲练结合。</p>"
        << 3 << "课程目标：熟读古诗十首。诵读默写第一课静夜思附表讲练结合。";
    // Tables deeper than allowed are dropped, their text kept.
    QTest::newRow("tables nested as deep as allowed") << nestedTables(RichTextAllowList::MaxTableDepth)
                                                      << RichTextAllowList::MaxTableDepth << "x";
    // Deeper nesting keeps exactly MaxTableDepth tables and still shows the x.
    QTest::newRow("tables nested 12 deep") << nestedTables(12) << RichTextAllowList::MaxTableDepth << "x";
    QTest::newRow("tables nested 20 deep") << nestedTables(20) << RichTextAllowList::MaxTableDepth << "x";
    // Spans are clamped.
    const QString spans = QStringLiteral("<table><tr><td colspan=100000>x</td></tr></table>").repeated(30);
    // Thirty tables, each with one cell spanning 100000 columns. All 30 tables and all 30 x's
    // stay, with the spans clamped.
    QTest::newRow("cells spanning 100000 columns") << spans << 30 << QString(30, QLatin1Char('x'));
    // The rowspan is written with the character reference &#49; for its first digit, so it reads
    // as 100000 and must be clamped the same way.
    QTest::newRow("a span written as a reference")
        << "<table><tr><td rowspan=\"&#49;00000\">x</td></tr></table>" << 1 << "x";
    // What a hostile platform sent.
    using namespace hostileabstracts;
    QTest::newRow("a data picture saying 65500 x 65500") << dataPicture(65500) << 0 << "x";
    QTest::newRow("a style sheet link to a device") << deviceStyleSheet() << 0 << "";
    QTest::newRow("two paragraphs 100000000 % high") << vastLineHeight() << 0 << "xx";
    QTest::newRow("25 rows of two cells spanning 64 x 64") << spanningCells() << -1 << textOf(spanningCells());
    // Each fastGrowing entry is a row name and its markup. The expected text is what
    // ReplyText::shown makes of it, stripped by textOf.
    for (const auto& ours : fastGrowing())
        QTest::newRow(qPrintable(ours.first)) << ours.second << -1 << textOf(ReplyText::shown(ours.second));
}

void tst_AllDetailsWidget::abstractLayoutBounded()
{
    // An abstract keeps its text but not what would make its layout cost far more than its
    // length: the window keeps answering while the page shows it, the memory it takes stays
    // small, and what is laid out stays within the bounds.
    QFETCH(QString, abstract);
    QFETCH(int, tables);
    QFETCH(QString, shown);
    GuiStallMeter stall;
    qint64 peakGrowth = 0;
    showMeasured(QJsonObject{{KEY_ABSTRACT, abstract}}, &stall, &peakGrowth);

    auto* edit = child<QTextEdit>("textEdit");
    if (tables >= 0)
        QCOMPARE(tablesIn(edit->document()->rootFrame()), tables);
    // White space is removed on both sides, so only the characters kept and their order are
    // compared.
    QCOMPARE(edit->toPlainText().remove(QRegularExpression(QStringLiteral("\\s"))), shown);
    QVERIFY2(edit->document()->blockCount() <= BoundedRichText::MaxBlocks,
             qPrintable(QStringLiteral("%1 blocks").arg(edit->document()->blockCount())));
    QVERIFY2(edit->document()->size().height() <= BoundedRichText::MaxHeight,
             qPrintable(QStringLiteral("%1 pixels high").arg(edit->document()->size().height())));
    // Shift binds tighter than the comparison, so the bound is 64 << 20 = 67108864 bytes of peak
    // growth.
    QVERIFY2(peakGrowth < 64 << 20, qPrintable(QStringLiteral("%1 MB more at the peak").arg(peakGrowth >> 20)));
    GUI_STALL_VERIFY(stall, GuiStallMeter::kBoundMs);
}

namespace {

// How a document looks, a line for each block and each run of text in one format: what it
// holds, its alignment, margins, indents, list and heading, the weight, slant, lines, size,
// family and colours of its text, and the tables with their grids, borders and padding.
QStringList lookOf(const QTextDocument* doc)
{
    // One line for each block, followed by one indented line for each run of text in that block.
    // Comparing two lists compares two documents' looks line by line.
    QStringList look;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat b = block.blockFormat();
        QString line = QStringLiteral("block align %1 margins %2 %3 %4 %5 indent %6 %7 line %8/%9 heading %10")
                           .arg(int(b.alignment())).arg(b.topMargin()).arg(b.rightMargin()).arg(b.bottomMargin())
                           .arg(b.leftMargin()).arg(b.indent()).arg(b.textIndent()).arg(b.lineHeight())
                           .arg(b.lineHeightType()).arg(b.headingLevel());
        if (const QTextList* list = block.textList())
            line += QStringLiteral(" list %1 at %2").arg(list->format().style()).arg(list->format().indent());
        // A cursor at the block reports the table around it, or null outside any table.
        if (const QTextTable* table = QTextCursor(block).currentTable()) {
            // The cell at the block's position gives its row, column and spans, as in "span 2x1".
            const QTextTableCell cell = table->cellAt(block.position());
            line += QStringLiteral(" table %1x%2 border %3 padding %4 cell %5,%6 span %7x%8")
                        .arg(table->rows()).arg(table->columns()).arg(table->format().border())
                        .arg(table->format().cellPadding()).arg(cell.row()).arg(cell.column())
                        .arg(cell.rowSpan()).arg(cell.columnSpan());
        }
        look.append(line);
        // A block's fragments are its runs of text in one character format.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat c = it.fragment().charFormat();
            look.append(QStringLiteral("  \"%1\" weight %2 italic %3 underline %4 strike %5 size %6 %7 %8 "
                                       "family %9 colour %10 background %11")
                            .arg(it.fragment().text()).arg(c.fontWeight()).arg(c.fontItalic())
                            .arg(c.fontUnderline()).arg(c.fontStrikeOut()).arg(c.fontPointSize())
                            .arg(c.property(QTextFormat::FontPixelSize).toInt())
                            .arg(c.property(QTextFormat::FontSizeAdjustment).toInt())
                            .arg(c.fontFamily())
                            .arg(c.foreground().style() ? c.foreground().color().name(QColor::HexArgb) : QString())
                            .arg(c.background().style() ? c.background().color().name(QColor::HexArgb) : QString()));
        }
    }
    return look;
}

} // namespace

// Each keeps entry is a piece of a lookOf line that must appear, for example "list -1" for a disc
// list, "list -4" for a decimal list and "indent 0 28" for a 28 px text indent.
void tst_AllDetailsWidget::harmlessAbstractLooksAsBefore_data()
{
    QTest::addColumn<QString>("abstract");
    QTest::addColumn<QStringList>("keeps"); // what its look must show

    QTest::newRow("paragraphs, bold, italic, colours, a list and a table")
        << hostileabstracts::harmlessRich()
        << QStringList{"weight 75", "italic 1", "colour #ffc00000", "colour #ff0000ff", "list -1", "table 3x2"};
    QTest::newRow("an editor's abstract: fonts, sizes, references, a centred heading")
        << "<h2 align=\"center\">第一单元</h2><p style=\"text-indent:28px;line-height:150%;margin:0px 0px 10px 0px\">"
           "<span style=\"font-family:'宋体';font-size:16px;color:rgb(51,51,51)\">本课程&nbsp;&ldquo;讲练结合&rdquo;"
           "&mdash;适合一年级。</span></p><p><strong>重点</strong>：<em>诵读</em>与<u>默写</u>，<s>不考</s>。</p>"
        << QStringList{"heading 2", "family 宋体", "colour #ff333333", "line 150/1", "indent 0 28"};
    QTest::newRow("markup never closed") << "<p>一<p>二<ol><li>甲<li>乙</ol><b>粗<i>斜"
                                          << QStringList{"list -4", "weight 75"};
    QTest::newRow("a quote, preformatted text, a break and a coloured font")
        << "<blockquote>引文</blockquote><pre>  代码\n  两行</pre>一<br>二<font color=\"#008000\">绿</font>"
        << QStringList{"colour #ff008000"};
    QTest::newRow("a table with a header, spans, padding and a background")
        << "<table border=\"1\" cellpadding=\"6\" width=\"100%\"><thead><tr><th colspan=\"2\">课表</th></tr></thead>"
           "<tbody><tr><td rowspan=\"2\" bgcolor=\"#eeeeee\">周一</td><td>语文</td></tr><tr><td>数学</td></tr></tbody>"
           "</table>"
        << QStringList{"table 3x2 border 1 padding 6", "span 2x1", "span 1x2"};
}

// Compares the page's document with a sealed document that reads the abstract as it came, using
// the edit's default font so sizes agree. Afterwards each listed feature must show in the look.
void tst_AllDetailsWidget::harmlessAbstractLooksAsBefore()
{
    // An abstract that a teacher writes looks as it did when the page read it as it came: the
    // same blocks, runs of text, formats and tables as in a document that reads it unchanged.
    QFETCH(QString, abstract);
    QFETCH(QStringList, keeps);
    m_page->resetDataJson(QJsonObject{{KEY_ABSTRACT, abstract}});
    auto* edit = child<QTextEdit>("textEdit");
    SealedTextDocument before;
    before.setDefaultFont(edit->document()->defaultFont());
    before.setHtml(abstract);
    const QStringList look = lookOf(edit->document());
    QCOMPARE(look, lookOf(&before));
    const QString all = look.join(QLatin1Char('\n'));
    for (const QString& kept : keeps)
        QVERIFY2(all.contains(kept), qPrintable(kept + QStringLiteral(" not in:\n") + all));
}

// Every pair of video or preview with a stop from the close button or from the main window's
// closedPlayer.
void tst_AllDetailsWidget::leavingStops_data()
{
    QTest::addColumn<bool>("master");
    QTest::addColumn<bool>("closeButton"); // else the main window's closedPlayer()
    QTest::newRow("video, closed by the main window") << false << false;
    QTest::newRow("video, close button") << false << true;
    QTest::newRow("preview, closed by the main window") << true << false;
    QTest::newRow("preview, close button") << true << true;
}

void tst_AllDetailsWidget::leavingStops()
{
    QFETCH(bool, master);
    QFETCH(bool, closeButton);
    // The platform record has a real video, so the non-master rows actually play before they stop.
    QJsonObject record = platformRecord();
    QVERIFY(!record.value(KEY_VIDEO).toString().isEmpty());
    if (master)
        record.insert(KEY_IS_MASTER_TEACHER, VALUE_TRUE);
    m_page->resetDataJson(record);
    if (master)
        QVERIFY(preview());
    else
        QTRY_VERIFY_WITH_TIMEOUT(player()->isPlaying(), 10000);

    QSignalSpy closed(m_page, &AllDetailsWidget::closeWidget);
    // Only the close button emits closeWidget, once. closedPlayer stops the page without it.
    if (closeButton)
        QVERIFY(QMetaObject::invokeMethod(m_page->findChild<DetailsWidget*>(), "on_btnClose_clicked"));
    else
        m_page->closedPlayer();
    QCOMPARE(closed.count(), closeButton ? 1 : 0);
    // Either way of leaving removes the desktop preview and stops the player.
    QVERIFY(!preview());
    QTRY_VERIFY_WITH_TIMEOUT(!player()->isPlaying(), 10000);
    // a second stop on a page that runs nothing does nothing
    m_page->closedPlayer();
    QVERIFY(!player()->isPlaying());
}

// Plays the platform's on-demand video with both setters off, as for an on-demand card. It checks
// the page's widget sizes and that the rendered picture varies and changes as playback advances.
void tst_AllDetailsWidget::onDemandPageShowsThePicture()
{
    const QJsonObject record = platformRecord();
    QVERIFY(record.value(KEY_VIDEO).toString().startsWith(QStringLiteral("http")));

    // The comments browser and quality buttons are hidden, as for an on-demand course.
    m_page->setQaBrowserVisible(false);
    m_page->setBtnVideoVisible(false);
    m_page->resetDataJson(record);
    QTRY_VERIFY_WITH_TIMEOUT(player()->isPlaying(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(player()->player()->position() > 1000, 10000);
    QVERIFY(player()->player()->audio());

    // the page's own widgets have their sizes and are not covered
    QCOMPARE(player()->size(), QSize(1000, 606));
    QCOMPARE(child<QWidget>("widget")->size(), QSize(1000, 655));
    QCOMPARE(child<QWidget>("widget_2")->size(), QSize(1000, 80));
    QCOMPARE(child<QTextEdit>("textEdit")->size(), QSize(800, 79));
    QVERIFY(child<QLabel>("labelTitle")->isVisible());
    QCOMPARE(child<QLabel>("labelTitle")->text(), record.value(KEY_TITLE).toString());
    QCOMPARE(child<QLabel>("labelCount")->text(), record.value(KEY_DEMAND_NUM).toString());
    QtAV::VideoRenderer* renderer = player()->player()->renderer();
    QVERIFY(renderer && renderer->widget());
    QVERIFY(renderer->widget()->isVisible());
    QVERIFY2(renderer->widget()->width() >= 990 && renderer->widget()->height() >= 500,
             qPrintable(QStringLiteral("%1x%2").arg(renderer->widget()->width()).arg(renderer->widget()->height())));

    // moving pixels: the picture is not flat and changes while time advances
    QImage first;
    // first is set on every attempt, so it holds the frame that finally passed the check.
    QTRY_VERIFY_WITH_TIMEOUT(varied(first = videoSurface(player())) > 1000, 10000);
    // Playback must advance at least 500 ms past this position before a different frame is
    // expected.
    const qint64 at = player()->player()->position();
    QTRY_VERIFY_WITH_TIMEOUT(player()->player()->position() > at + 500, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(videoSurface(player()) != first, 10000);
    orvanto::test::shownPicture(m_window.get()).save(shotPath(QStringLiteral("details-on-demand.png")));
}

// Needs the relay named by ORVANTO_RTMP_BASE. It pushes two streams and plays the high one, then
// switches to medium by its button, checking each time that a varied picture shows.
void tst_AllDetailsWidget::liveStreamPlaysAndSwitches()
{
    const QString base = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    if (base.isEmpty())
        QSKIP("needs the RTMP relay (scripts/lib/with-services)");
    QProcess high;
    QProcess medium;
    QVERIFY(orvanto::test::startRtmpPush(high, base + QStringLiteral("/details_high"), true, 60));
    QVERIFY(orvanto::test::startRtmpPush(medium, base + QStringLiteral("/details_medium"), true, 60));
    // Only high and medium point at the relay. Low stays on loopback port 9 and is never clicked.
    QJsonObject record = liveRecord();
    record.insert(KEY_DESKTOP_HIGH, base + QStringLiteral("/details_high"));
    record.insert(KEY_DESKTOP_MEDIUM, base + QStringLiteral("/details_medium"));

    m_page->setQaBrowserVisible(true);
    m_page->setBtnVideoVisible(true);
    m_page->resetDataJson(record);
    QTRY_VERIFY_WITH_TIMEOUT(player()->isPlaying(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(varied(videoSurface(player())) > 1000, 15000);

    QTest::mouseClick(child<QPushButton>("btnVideoMedium"), Qt::LeftButton);
    QCOMPARE(player()->currentFile(), base + QStringLiteral("/details_medium"));
    QTRY_VERIFY_WITH_TIMEOUT(player()->isPlaying(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(varied(videoSurface(player())) > 1000, 15000);
    orvanto::test::shownPicture(m_window.get()).save(shotPath(QStringLiteral("details-live.png")));

    // The player is stopped before the pushes end, so it is never left reading a stream that has
    // gone.
    m_page->closedPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(!player()->isPlaying(), 10000);
    orvanto::test::stopRtmpPush(high);
    orvanto::test::stopRtmpPush(medium);
}

ORVANTO_TEST_MAIN(tst_AllDetailsWidget)
#include "tst_alldetailswidget.moc"
