// The teacher-training page and card against the demo platform: the list shown as cards, the
// card's detail request, and the record it hands on for a student and for the entry's own
// teacher (whose broadcast starts first).

#include "constants.h"
#include "listpagefixture.h"
#include "mainWidget/basegridwidget.h"
#include "mainWidget/teachertrainwidget.h"
#include "mediaWidget/teachertrainwid.h"

#include <QJsonArray>
#include <QLabel>
#include <QTextBrowser>

using pagetest::PageWindow;

// Drives the teacher-training page and its cards against a demo platform that is started once and
// reset before each test, with a student session open and the page shown in a fresh window. Most
// tests reach a card through loadedCard, which refreshes the page and waits for the card grid to
// settle. Other tests build a card on its own and check the texts it shows and the detail request
// it would send. Pressing a card posts a detail request, and what comes back decides whether a
// record is handed on, whether it is marked as the master teacher's, and whether a broadcast
// starts first. The last tests send faulty or unusual detail replies, from the demo server or from
// a canned one.
class tst_TeacherTrain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listShowsCards();
    void cardFill_data();
    void cardFill();
    void pressOpens_data();
    void pressOpens();
    void detailFailure_data();
    void detailFailure();
    void oddDetail_data();
    void oddDetail();

private:
    TeacherTrainWid* loadedCard(int index);

    // Started once in initTestCase; init resets its data so that no test sees another's requests
    // or faults.
    DemoPlatformFixture m_demo;
    std::unique_ptr<PageWindow> m_window;
    // Points into m_window, so it is valid only between init and cleanup.
    TeacherTrainWidget* m_page = nullptr;
};

void tst_TeacherTrain::initTestCase()
{
    QVERIFY2(pages::startPlatform(m_demo), qPrintable(m_demo.errorString()));
}

void tst_TeacherTrain::init()
{
    // Each test starts as the student; pressOpens reopens the session as the teacher when its row
    // needs it.
    m_demo.reset();
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    QVERIFY(pages::openSession(m_demo.student(), m_demo.baseUrl()));
    m_window = std::make_unique<PageWindow>();
    m_page = m_window->make<TeacherTrainWidget>();
    m_window->window.show();
}

void tst_TeacherTrain::cleanup()
{
    // A request still in flight keeps the wait cursor up, so the window is torn down only once it
    // is gone.
    QVERIFY(pages::waitCursorGone());
    m_window.reset();
    // Cards removed with deleteLater would otherwise outlive this test and carry over into the
    // next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TeacherTrainWid* tst_TeacherTrain::loadedCard(int index)
{
    // The spy is set up before the refresh so that a grid that fills quickly is still seen.
    QSignalSpy filled(m_page->cardGrid(), SIGNAL(fixHeightChanged()));
    m_page->refreshMainWid();
    // Gives nullptr on a timeout, which lets callers fail through QVERIFY and not crash on a bad
    // cast.
    if (!filled.wait(15000) || !pages::waitCursorGone())
        return nullptr;
    return static_cast<TeacherTrainWid*>(m_page->cardGrid()->card(index));
}

void tst_TeacherTrain::listShowsCards()
{
    QSignalSpy reset(m_page, SIGNAL(resetMainWid()));
    QVERIFY(loadedCard(0));
    // Five entries: five cards and three placeholders in the second row.
    QCOMPARE(m_page->m_pageData.size(), 5);
    // Checks every slot up to MaxCards, so a card left visible past the fifth entry also fails.
    for (int i = 0; i < BaseGridWidget::MaxCards; ++i)
        QCOMPARE(m_page->cardGrid()->card(i)->isVisible(), i < 5);
    QCOMPARE(m_page->cardGrid()->placeholderCount(), 3);
    QCOMPARE(m_page->cardGrid()->height(), 2 * BaseGridWidget::RowHeight);
    QCOMPARE(reset.count(), 1);
    auto* card = static_cast<TeacherTrainWid*>(m_page->cardGrid()->card(0));
    QCOMPARE(card->courseId(), QStringLiteral("5001"));
    QCOMPARE(card->title(), QStringLiteral("新课标解读与课堂实践"));
    // The picture arrives from the platform.
    QTRY_VERIFY_WITH_TIMEOUT(!card->findChildren<QLabel*>().first()->pixmap(Qt::ReturnByValue).isNull(), 15000);
}

void tst_TeacherTrain::cardFill_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QStringList>("texts"); // title, teacher, date

    QTest::newRow("entry") << QJsonObject{{"ts_title", "课堂提问"}, {"ts_teacher", "周明"}, {"ts_day", "2026-03-12"},
                                          {"ts_img", "http://127.0.0.1:1/x.png"}, {"ts_id", "5003"}}
                           << QStringList{"课堂提问", "周明", "2026-03-12"};
    // A numeric day is not shown: the expected date is empty, and empty texts are dropped before
    // comparing.
    QTest::newRow("day as a number") << QJsonObject{{"ts_title", "t"}, {"ts_teacher", "p"}, {"ts_day", 20260312},
                                                    {"ts_id", "7"}}
                                     << QStringList{"t", "p", ""};
    // With ts_id missing, toString gives an empty string, so the expected request body carries an
    // empty id.
    QTest::newRow("keys missing") << QJsonObject{} << QStringList{"", "", ""};
}

void tst_TeacherTrain::cardFill()
{
    QFETCH(QJsonObject, record);
    QFETCH(QStringList, texts);
    TeacherTrainWid card;
    QCOMPARE(card.size(), CARD_SIZE);
    card.resetMeidaData(record);
    QCOMPARE(card.findChild<QTextBrowser*>()->toPlainText(), texts.at(0));
    QStringList shown;
    // Labels with empty text are skipped here, and the matching empty strings are removed below.
    // For "day as a number" the expected list becomes {"p"}.
    for (QLabel* label : card.findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            shown << label->text();
    }
    QStringList expected = texts.mid(1);
    expected.removeAll(QString());
    QCOMPARE(shown, expected);
    QCOMPARE(card.detailUrl(), m_demo.baseUrl() + QStringLiteral("/teaching/"));
    // The token is read from the open session, so the expected body matches whoever signed in
    // during init.
    QCOMPARE(card.requestBody(),
             (QJsonObject{{"token", UserData::getInstance()->m_token}, {"mod", "teaching"}, {"action", "schedule"},
                          {"do", "detail"}, {"id", record.value("ts_id").toString()}, {"ts_type", "1"},
                          {"api", "json"}}));
}

void tst_TeacherTrain::pressOpens_data()
{
    QTest::addColumn<bool>("teacher");
    QTest::newRow("student") << false;
    QTest::newRow("the entry's teacher") << true;
}

void tst_TeacherTrain::pressOpens()
{
    QFETCH(bool, teacher);
    if (teacher)
        QVERIFY(pages::openSession(m_demo.teacher(), m_demo.baseUrl()));
    // Index 1 is the entry whose id the checks below expect.
    TeacherTrainWid* card = loadedCard(1);
    QVERIFY(card);
    QStringList order;
    QString push;
    connect(card, &TeacherTrainWid::startRtmpVideo, this, [&](const QString& desk, const QString&) {
        order << "broadcast";
        push = desk;
    });
    QJsonObject record;
    connect(m_page, &TeacherTrainWidget::sendMousePressed, this, [&](const QJsonObject& r) {
        order << "record";
        record = r;
    });
    m_demo.server().clearRequests();
    // The click has to land on the card's body to start the detail request.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 60));
    // The wait cursor goes up as soon as the request is sent and comes down once the record has
    // been handed on.
    QVERIFY(QApplication::overrideCursor());
    QTRY_VERIFY_WITH_TIMEOUT(!record.isEmpty(), 15000);
    QVERIFY(!QApplication::overrideCursor());

    const auto sent = m_demo.server().requests("/teaching/");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().body.value("do").toString(), QStringLiteral("detail"));
    QCOMPARE(sent.first().body.value("id").toString(), QStringLiteral("5002"));
    // For the entry's own teacher the broadcast must start before the record is handed on; a
    // student gets the record only.
    QCOMPARE(order, teacher ? QStringList({"broadcast", "record"}) : QStringList{"record"});
    if (teacher)
        QVERIFY(push.contains(QStringLiteral("ts5002_desktop?key=")));
    // For a student the key must be absent, not just empty; the next line checks that.
    QCOMPARE(record.value(KEY_IS_MASTER_TEACHER).toString(), teacher ? VALUE_TRUE : QString());
    QCOMPARE(record.contains(KEY_IS_MASTER_TEACHER), teacher);
    QCOMPARE(record.value(KEY_IS_LIVE_WIDGET).toString(), VALUE_TRUE);
    QCOMPARE(record.value(KEY_TITLE).toString(), QStringLiteral("信息化教学设计"));
    QCOMPARE(record.value(KEY_ID).toString(), QStringLiteral("5002"));
    QVERIFY(record.value(KEY_DESKTOP_HIGH).toString().endsWith(QStringLiteral("ts5002_desktop")));
    QVERIFY(record.value(KEY_CAMERA).toString().endsWith(QStringLiteral("ts5002_camera")));
}

void tst_TeacherTrain::detailFailure_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("code 0") << int(demo::Fault::CodeZero);
    QTest::newRow("not JSON") << int(demo::Fault::MalformedJson);
    QTest::newRow("data not an object") << int(demo::Fault::DataNotObject);
    QTest::newRow("dropped connection") << int(demo::Fault::DropConnection);
}

void tst_TeacherTrain::detailFailure()
{
    QFETCH(int, fault);
    TeacherTrainWid* card = loadedCard(0);
    QVERIFY(card);
    QSignalSpy records(m_page, SIGNAL(sendMousePressed(QJsonObject)));
    demo::Fault f;
    f.kind = demo::Fault::Kind(fault);
    // The fault affects only detail requests, so the list that loadedCard fetched above is
    // unaffected.
    m_demo.server().setFault("/teaching/", f);
    QVERIFY(card->startPostDetail());
    QVERIFY(pages::waitCursorGone());
    // Each fault must end with no record and with no modal dialog left open.
    QCOMPARE(records.count(), 0);
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_TeacherTrain::oddDetail_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("master");

    const QJsonObject quality{{"desktop", "rtmp://h/ts1_desktop"}, {"camera", "rtmp://h/ts1_camera"}};
    // One quality object is used at all three levels, so only whether the student object exists
    // changes the result.
    const QJsonObject student{{"high", quality}, {"medium", quality}, {"low", quality}};
    // With the student session from init, this name is the signed-in user, so the record opens as
    // the master's even though the teacher object is missing.
    QTest::newRow("teacher without a teacher object")
        << QJsonObject{{"ts_teacher_user_name", "demo_student"}, {"lc_title", "t"}, {"student", student}} << true
        << true;
    QTest::newRow("no student object") << QJsonObject{{"ts_teacher_user_name", "x"}, {"lc_title", "t"}} << false
                                        << false;
    QTest::newRow("another teacher's entry")
        << QJsonObject{{"ts_teacher_user_name", "demo_teacher"}, {"student", student},
                       {"teacher", QJsonObject{{"desktop", "rtmp://h/p"}, {"camera", "rtmp://h/c"}}}}
        << true << false;
}

void tst_TeacherTrain::oddDetail()
{
    QFETCH(QJsonObject, data);
    QFETCH(bool, opens);
    QFETCH(bool, master);
    CannedServer canned;
    canned.setBody(QJsonDocument(QJsonObject{{"code", "1"}, {"data", data}}).toJson());
    // Overrides the demo address set in init, so the card's detail request goes to the canned
    // server.
    SettingData::getInstance().setHttpServer(canned.baseUrl());
    TeacherTrainWid card;
    card.resetMeidaData(QJsonObject{{"ts_id", "1"}, {"ts_title", "t"}});
    QSignalSpy broadcast(&card, SIGNAL(startRtmpVideo(QString,QString)));
    // The card is not on a page here, so its own clickMousePressed is watched instead of the
    // page's sendMousePressed.
    QSignalSpy records(&card, SIGNAL(clickMousePressed(QJsonObject)));
    QVERIFY(card.startPostDetail());
    QVERIFY(pages::waitCursorGone());
    // Waits for the request to reach the server first, so that a row expecting no record is not
    // passed before any reply was handled.
    QTRY_COMPARE_WITH_TIMEOUT(canned.bodies("/teaching/").size(), 1, 15000);
    if (opens)
        QTRY_COMPARE_WITH_TIMEOUT(records.count(), 1, 15000);
    QCOMPARE(records.count(), opens ? 1 : 0);
    // No row starts a broadcast, including the master's row that has no teacher object.
    QCOMPARE(broadcast.count(), 0);
    if (opens)
        QCOMPARE(records.first().first().toJsonObject().contains(KEY_IS_MASTER_TEACHER), master);
}

ORVANTO_TEST_MAIN(tst_TeacherTrain)
#include "tst_teachertrain.moc"
