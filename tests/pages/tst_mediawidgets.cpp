// The course cards against the demo platform: what a live card shows for each booking state,
// the booking request and reply, the press that opens a course for a student and for the
// teacher (with the broadcast start first), the details record of every course kind, and
// the busy cursor, the URLs and the texts on every path.

#include "constants.h"
#include "mediaWidget/demandmediawidget.h"
#include "mediaWidget/detailsrecord.h"
#include "mediaWidget/familyedumediawid.h"
#include "mediaWidget/livemediawidget.h"
#include "mediaWidget/microlessonmediawidget.h"
#include "mediaWidget/searchmediawidget.h"
#include "mediaWidget/teachertrainwid.h"
#include "pagetestsupport.h"
#include "signedinpagesuite.h"
#include "testsupport.h"
#include "widgetsupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTextBrowser>

#include <functional>
#include <memory>

using CardMaker = std::function<BaseMediaWidget*()>;
using CardFill = std::function<void(BaseMediaWidget*, const QJsonObject&)>;
// A filled card, and the path its press asks for.
using FilledCard = std::function<BaseMediaWidget*(QString* detailPath)>;
// These declarations let the std::function types serve as QTest data columns.
Q_DECLARE_METATYPE(CardMaker)
Q_DECLARE_METATYPE(CardFill)
Q_DECLARE_METATYPE(FilledCard)

namespace {

// Returns a fill that casts the card to Card and calls its resetMeidaData. The cast is static, so
// the card must really be a Card; each data row therefore pairs its maker with the matching
// fillAs.
template <class Card>
CardFill fillAs()
{
    return [](BaseMediaWidget* card, const QJsonObject& record) { static_cast<Card*>(card)->resetMeidaData(record); };
}

// Builds a minimal live course record with its status values as strings. For example, id "1001"
// gives the title "课程1001"; open defaults to "0".
QJsonObject liveRecord(const QString& id, const QString& choose, const QString& open = QStringLiteral("0"))
{
    return {{KEY_LC_ID, id},           {KEY_LC_TITLE, QStringLiteral("课程") + id},
            {KEY_LC_TEACHER, QStringLiteral("周明")}, {KEY_LC_CHOOSE_NUM, QStringLiteral("12")},
            {KEY_LC_CHOOSE_STATUS, choose}, {KEY_LC_OPEN_STATUS, open},
            {KEY_CREATE_DATELINE, QStringLiteral("1767258000")}};
}

void press(QWidget* card)
{
    // Only a press is sent, with no release; the cards open a course on the press alone.
    QTest::mousePress(card, Qt::LeftButton, Qt::NoModifier, QPoint(120, 60));
}

} // namespace

// m_demo, the demo platform that every slot uses, comes from SignedInPageSuite.
class tst_MediaWidgets : public SignedInPageSuite
{
    Q_OBJECT
private slots:
    void liveCardStates_data();
    void liveCardStates();
    void refillChangesButtonAndEntry();
    void textsAreShownAsTheyStand_data();
    void textsAreShownAsTheyStand();
    void pictureOnlyOverHttp_data();
    void pictureOnlyOverHttp();
    void booking_data();
    void booking();
    void detailsRecordOfEveryKind_data();
    void detailsRecordOfEveryKind();
    void teacherStartsTheBroadcastFirst();
    void teacherTest_data();
    void teacherTest();
    void cursorBalancedOnEveryPath_data();
    void cursorBalancedOnEveryPath();
    void detailReplyPopsOneLevel_data();
    void detailReplyPopsOneLevel();
    void courseIdStaysOneSegment_data();
    void courseIdStaysOneSegment();
    void cardReleasedDuringTheBroadcastStart_data();
    void cardReleasedDuringTheBroadcastStart();

private:
    // A live course record of the demo list by id.
    QJsonObject liveCourse(const QString& id);

};

// Asks the demo live list with a limit of "30" and returns the first record whose KEY_LC_ID text
// equals id. If no record matches, for example when the list holds fewer courses, it returns an
// empty object.
QJsonObject tst_MediaWidgets::liveCourse(const QString& id)
{
    const QJsonArray list = pages::listOf(QStringLiteral("/live/course/index"), {{QStringLiteral("limit"), "30"}});
    for (const QJsonValue& v : list) {
        if (v.toObject().value(KEY_LC_ID).toString() == id)
            return v.toObject();
    }
    return QJsonObject();
}

void tst_MediaWidgets::liveCardStates_data()
{
    QTest::addColumn<QJsonValue>("choose");
    QTest::addColumn<QJsonValue>("open");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("button"); // empty: hidden
    QTest::addColumn<bool>("badge");

    // For choose statuses "1" to "3" the state equals the status, and only states 1 and 2 show the
    // badge.
    QTest::newRow("live now") << QJsonValue("1") << QJsonValue("1") << 1 << "直播中" << true;
    QTest::newRow("starting soon") << QJsonValue("2") << QJsonValue("2") << 2 << "即将开始" << true;
    QTest::newRow("enter") << QJsonValue("3") << QJsonValue("0") << 3 << "进入" << false;
    // A choose status outside "1" to "3" gives state 0 and a hidden button.
    QTest::newRow("other state") << QJsonValue("4") << QJsonValue("") << 0 << "" << false;
    // The same statuses as JSON numbers count as no status: the card reads them only as text.
    QTest::newRow("number, not text") << QJsonValue(3) << QJsonValue(1) << 0 << "" << false;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined) << 0 << ""
                             << false;
}

void tst_MediaWidgets::liveCardStates()
{
    QFETCH(QJsonValue, choose);
    QFETCH(QJsonValue, open);
    QFETCH(int, state);
    QFETCH(QString, button);
    QFETCH(bool, badge);

    // The record is built with an empty choose status, and then both keys are removed, so the
    // "missing" row carries neither key.
    QJsonObject record = liveRecord(QStringLiteral("1001"), QString());
    record.remove(KEY_LC_CHOOSE_STATUS);
    record.remove(KEY_LC_OPEN_STATUS);
    if (!choose.isUndefined())
        record.insert(KEY_LC_CHOOSE_STATUS, choose);
    if (!open.isUndefined())
        record.insert(KEY_LC_OPEN_STATUS, open);
    LiveMediaWidget card;
    card.resetMeidaData(record);
    // Shown, so that isVisible reflects the button's own visibility rather than an unshown parent.
    card.show();
    auto* btn = card.findChild<QPushButton*>(QStringLiteral("m_chooseBtn"));
    QCOMPARE(card.bookingState(), state);
    QCOMPARE(btn->isVisible(), !button.isEmpty());
    if (!button.isEmpty())
        QCOMPARE(btn->text(), button);
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("m_statusBadge"))->isVisible(), badge);
}

void tst_MediaWidgets::refillChangesButtonAndEntry()
{
    LiveMediaWidget card;
    card.show();
    auto* btn = card.findChild<QPushButton*>(QStringLiteral("m_chooseBtn"));
    card.resetMeidaData(liveCourse(QStringLiteral("1001"))); // state 3
    QVERIFY(btn->isVisible());

    // refilled with a course without booking action: no button, and a student gets the box
    QJsonObject closed = liveCourse(QStringLiteral("1001"));
    closed.insert(KEY_LC_CHOOSE_STATUS, QStringLiteral("0"));
    card.resetMeidaData(closed);
    QVERIFY(!btn->isVisible());
    QSignalSpy opened(&card, &BaseMediaWidget::clickMousePressed);
    // Armed before the press, so the box the press brings is closed and its title and text are
    // recorded.
    orvanto::test::closeNextModal();
    press(&card);
    QTRY_COMPARE_WITH_TIMEOUT(orvanto::test::lastModalText(),
                              QStringLiteral("课程还未开始\r\n等课程开始后再观看"), 10000);
    QCOMPARE(orvanto::test::lastModalTitle(), QStringLiteral("提示"));
    // While the box is shown, no record is emitted.
    QCOMPARE(opened.count(), 0);

    // and back to a live-now course: the button again
    card.resetMeidaData(liveRecord(QStringLiteral("1003"), QStringLiteral("1")));
    QVERIFY(btn->isVisible());
    QCOMPARE(btn->text(), QStringLiteral("直播中"));
    // The press pushed a busy cursor level, and the detail reply must pop it back to 0.
    QTRY_COMPARE_WITH_TIMEOUT(pages::cursorDepth(), 0, 10000);
}

void tst_MediaWidgets::textsAreShownAsTheyStand_data()
{
    QTest::addColumn<QJsonValue>("dateline");
    QTest::addColumn<QJsonValue>("count");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("countText");

    // The date a card shows when the dateline is missing or not a number, formatted in local time
    // as "MM/dd hh:mm".
    const QString epoch = QDateTime::fromSecsSinceEpoch(0).toString(QStringLiteral("MM/dd hh:mm"));
    QTest::newRow("text values") << QJsonValue("1767258000") << QJsonValue("168")
                                 << QDateTime::fromSecsSinceEpoch(1767258000).toString("MM/dd hh:mm") << "168";
    QTest::newRow("date missing") << QJsonValue(QJsonValue::Undefined) << QJsonValue("5") << epoch << "5";
    QTest::newRow("date not a number") << QJsonValue("soon") << QJsonValue("5") << epoch << "5";
    // Numeric values are not read: the date falls back to the epoch and the count text stays
    // empty.
    QTest::newRow("numbers") << QJsonValue(1767258000) << QJsonValue(168) << epoch << "";
}

void tst_MediaWidgets::textsAreShownAsTheyStand()
{
    QFETCH(QJsonValue, dateline);
    QFETCH(QJsonValue, count);
    QFETCH(QString, date);
    QFETCH(QString, countText);

    // The title box's plain text must equal this markup, which proves it was not rendered as HTML.
    const QString markup = QStringLiteral("<b>粗体</b><img src=\"x\">");
    QJsonObject record = liveRecord(QStringLiteral("1001"), QStringLiteral("3"));
    record.insert(KEY_LC_TITLE, markup);
    record.insert(KEY_LC_TEACHER, QStringLiteral("<i>周</i>"));
    record.remove(KEY_CREATE_DATELINE);
    if (!dateline.isUndefined())
        record.insert(KEY_CREATE_DATELINE, dateline);
    record.insert(KEY_LC_CHOOSE_NUM, count);
    LiveMediaWidget card;
    card.resetMeidaData(record);
    QCOMPARE(card.findChild<QTextBrowser*>(QStringLiteral("m_titleBox"))->toPlainText(), markup);
    auto* teacher = card.findChild<QLabel*>(QStringLiteral("m_teacherName"));
    // Plain text format makes the label show "<i>周</i>" literally instead of italics.
    QCOMPARE(teacher->textFormat(), Qt::PlainText);
    QCOMPARE(teacher->text(), QStringLiteral("<i>周</i>"));
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("m_dateText"))->text(), date);
    QCOMPARE(card.findChild<QLabel*>(QStringLiteral("m_countText"))->text(), countText);
}

void tst_MediaWidgets::pictureOnlyOverHttp_data()
{
    QTest::addColumn<QString>("picture"); // %1: the demo server
    // An empty log marks the one row whose picture must load.
    QTest::addColumn<QString>("log");     // the line that tells a picture did not come; "" loads
    QTest::newRow("http") << "%1/media/cover-1.png" << "";
    QTest::newRow("local file") << "file:///etc/hostname" << "picture address ignored";
    QTest::newRow("other scheme") << "ftp://127.0.0.1/cover.png" << "picture address ignored";
    QTest::newRow("no address") << "" << "picture address ignored";
    QTest::newRow("missing") << "%1/media/no-such.png" << "ContentNotFoundError";
    QTest::newRow("not a picture") << "%1/update/orvanto-update-unsigned.bin" << "not a picture";
    // A 1-bit picture of 16000 x 16000 that deflates to some 30 KB and would decode to 1 GB.
    const QString bomb = m_demo.server().mediaDir() + QStringLiteral("/cover-16000.png");
    if (!QFileInfo::exists(bomb)) {
        QImage image(16000, 16000, QImage::Format_Mono);
        image.fill(0);
        QSaveFile file(bomb);
        QVERIFY(file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit());
    }
    // The expected log line names the refused size.
    QTest::newRow("over 4096 x 4096 pixels") << "%1/media/cover-16000.png" << "picture refused, size QSize(16000, 16000)";
}

void tst_MediaWidgets::pictureOnlyOverHttp()
{
    QFETCH(QString, picture);
    QFETCH(QString, log);
    QJsonObject record = liveRecord(QStringLiteral("1001"), QStringLiteral("3"));
    // Rows with %1 get the demo server's base URL put in; the others are used as they stand.
    record.insert(KEY_LC_IMG, picture.contains(QLatin1String("%1")) ? picture.arg(m_demo.baseUrl()) : picture);
    // Drains earlier messages, so only this card's messages are searched.
    orvanto::test::takeMessages();
    LiveMediaWidget card;
    card.resetMeidaData(record);
    auto* label = card.findChild<QLabel*>(QStringLiteral("m_imgLabel"));
    if (log.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 10000);
        return;
    }
    QStringList seen;
    // takeMessages empties the queue on each poll, so seen gathers every message across polls
    // before the search.
    QTRY_VERIFY_WITH_TIMEOUT((seen += orvanto::test::takeMessages()).join('\n').contains(log), 10000);
    // A refused or failed picture leaves the label empty.
    QVERIFY(label->pixmap(Qt::ReturnByValue).isNull());
}

void tst_MediaWidgets::booking_data()
{
    // Held as an int and cast back to demo::Fault::Kind when the fault is set.
    QTest::addColumn<int>("fault"); // demo::Fault::Kind
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("booked") << int(demo::Fault::None) << 2 << "已预约";
    QTest::newRow("refused") << int(demo::Fault::CodeZero) << 1 << "直播中";
    QTest::newRow("server error") << int(demo::Fault::Http500) << 1 << "直播中";
    QTest::newRow("connection dropped") << int(demo::Fault::DropConnection) << 1 << "直播中";
    QTest::newRow("unparsable body") << int(demo::Fault::MalformedJson) << 1 << "直播中";
}

void tst_MediaWidgets::booking()
{
    QFETCH(int, fault);
    QFETCH(int, state);
    QFETCH(QString, text);
    // Any fault counts as a failed booking; the card then stays in state 1 with "直播中".
    const bool failed = fault != demo::Fault::None;
    if (failed)
        m_demo.server().setFault(QStringLiteral("/live/choose/add"), {demo::Fault::Kind(fault)});
    LiveMediaWidget card;
    card.resetMeidaData(liveCourse(QStringLiteral("1003")));
    card.show();
    auto* btn = card.findChild<QPushButton*>(QStringLiteral("m_chooseBtn"));
    // Course 1003 starts in booking state 1.
    QCOMPARE(card.bookingState(), 1);
    QTest::mouseClick(btn, Qt::LeftButton);
    // Waits for the booking reply to pop the level its click pushed.
    QTRY_COMPARE_WITH_TIMEOUT(pages::cursorDepth(), 0, 10000);
    const auto booked = m_demo.server().requests(QStringLiteral("/live/choose/add"));
    QCOMPARE(booked.size(), 1);
    // The booking body nests the course id under live_choose.lc_lc_id, next to the session token.
    QCOMPARE(booked.first().body.value("live_choose").toObject().value("lc_lc_id").toString(), QStringLiteral("1003"));
    QCOMPARE(booked.first().body.value("token").toString(), UserData::getInstance()->m_token);
    QCOMPARE(card.bookingState(), state);
    QCOMPARE(btn->text(), text);
    // the button's press never opened the course
    QVERIFY(m_demo.server().requests(QStringLiteral("/live/course/detail/1003")).isEmpty());

    // once booked, the button does nothing
    m_demo.server().clearRequests();
    QTest::mouseClick(btn, Qt::LeftButton);
    // After a failure the button still books: the second click pushes a level at once and sends
    // one more request, which fails again under the same fault. After a success the click pushes
    // nothing and sends nothing.
    QCOMPARE(pages::cursorDepth(), failed ? 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(pages::cursorDepth(), 0, 10000);
    QCOMPARE(m_demo.server().requests(QStringLiteral("/live/choose/add")).size(), failed ? 1 : 0);
}

void tst_MediaWidgets::detailsRecordOfEveryKind_data()
{
    QTest::addColumn<CardMaker>("make");
    QTest::addColumn<CardFill>("fill");
    QTest::addColumn<QString>("listPath");
    QTest::addColumn<QJsonObject>("listBody");
    QTest::addColumn<QString>("detailPath");
    // An empty prefix marks the search rows, whose detail keys carry no prefix.
    QTest::addColumn<QString>("prefix"); // of the detail reply's keys; "lc_" for the live variant

    QTest::newRow("live") << CardMaker([] { return new LiveMediaWidget; }) << fillAs<LiveMediaWidget>()
                          << "/live/course/index" << QJsonObject() << "/live/course/detail/" << "lc_";
    QTest::newRow("on demand") << CardMaker([] { return new DemandMediaWidget; }) << fillAs<DemandMediaWidget>()
                               << "/demand/course/index" << QJsonObject() << "/demand/course/detail/" << "dc_";
    QTest::newRow("micro-lesson") << CardMaker([] { return new MicroLessonMediaWidget; })
                                  << fillAs<MicroLessonMediaWidget>() << "/micro/course/index" << QJsonObject()
                                  << "/micro/course/detail/" << "mc_";
    QTest::newRow("family education") << CardMaker([] { return new FamilyEduMediaWid; }) << fillAs<FamilyEduMediaWid>()
                                      << "/home/edu/index" << QJsonObject() << "/home/edu/detail/" << "he_";
    // Each search hit kind, named by KEY_SL_KEY_TYPE in the list body, must lead to its own detail
    // path; for example, kind "3" leads to /micro/course/detail/.
    for (const auto& [type, path] : {std::pair{"2", "/demand/course/detail/"}, std::pair{"3", "/micro/course/detail/"},
                                     std::pair{"4", "/home/edu/detail/"}, std::pair{"1", "/live/course/detail/"}}) {
        QTest::addRow("search hit of kind %s", type)
            << CardMaker([] { return new SearchMediaWidget; }) << fillAs<SearchMediaWidget>() << "/search/lesson/index"
            << QJsonObject{{KEY_SL_KEY_TYPE, type}} << path << "";
    }
}

void tst_MediaWidgets::detailsRecordOfEveryKind()
{
    QFETCH(CardMaker, make);
    QFETCH(CardFill, fill);
    QFETCH(QString, listPath);
    QFETCH(QJsonObject, listBody);
    QFETCH(QString, detailPath);
    QFETCH(QString, prefix);

    // a course the student may enter (a live one in booking state 3)
    QJsonObject course;
    for (const QJsonValue& v : pages::listOf(listPath, listBody)) {
        // Live rows take the first course in booking state "3"; every other row takes the first
        // record.
        if (prefix != QLatin1String("lc_") || v.toObject().value(KEY_LC_CHOOSE_STATUS).toString() == "3") {
            course = v.toObject();
            break;
        }
    }
    QVERIFY(!course.isEmpty());
    // The id key is KEY_LC_ID for live rows and prefix plus "id" otherwise; for example, "dc_id"
    // for on demand, or plain "id" for search hits.
    const QString id = course.value(prefix == "lc_" ? KEY_LC_ID : prefix + QStringLiteral("id")).toString();
    // Fetches the detail reply directly to build the expected record.
    const QJsonObject data = pages::call(detailPath + id).value(KEY_DATA).toObject();
    QVERIFY(!data.isEmpty());

    // Clears the log, so the count below holds only the card's own request.
    m_demo.server().clearRequests();
    std::unique_ptr<BaseMediaWidget> card(make());
    fill(card.get(), course);
    QSignalSpy opened(card.get(), &BaseMediaWidget::clickMousePressed);
    // A right-button press opens the course too.
    QTest::mousePress(card.get(), Qt::RightButton, Qt::NoModifier, QPoint(100, 50));
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
    QCOMPARE(m_demo.server().requests(detailPath + id).size(), 1);
    const QJsonObject record = opened.first().first().toJsonObject();

    QJsonObject expected;
    if (prefix == QLatin1String("lc_")) {
        // The live record takes its camera and its high desktop stream from the student's "high"
        // entry.
        const QJsonObject high = data.value("student").toObject().value("high").toObject();
        expected = {{KEY_TITLE, data.value("lc_title")},       {KEY_IMG_URL, data.value("lc_img")},
                    {KEY_ABSTRACT, data.value("lc_abstract")}, {KEY_DEMAND_NUM, data.value("lc_choose_num")},
                    {KEY_EXAM_ID, data.value("exam_id")},      {KEY_ID, data.value("lc_id")},
                    {KEY_DESKTOP_HIGH, high.value("desktop")},
                    {KEY_DESKTOP_MEDIUM, data.value("student").toObject().value("medium").toObject().value("desktop")},
                    {KEY_DESKTOP_LOW, data.value("student").toObject().value("low").toObject().value("desktop")},
                    {KEY_CAMERA, high.value("camera")},        {KEY_IS_LIVE_WIDGET, VALUE_TRUE}};
    } else {
        // Copies each prefixed detail key to the plain name; for example, "dc_title" becomes
        // "title".
        for (const QString& key : {QStringLiteral("title"), QStringLiteral("abstract"), QStringLiteral("video"),
                                   QStringLiteral("demand_num"), QStringLiteral("id")})
            expected.insert(key, data.value(prefix + key));
        expected.insert(KEY_IMG_URL, data.value(prefix + QStringLiteral("img")));
        expected.insert(KEY_EXAM_ID, data.value("exam_id"));
    }
    // The record must equal the expected object exactly, with no extra key.
    QCOMPARE(record, expected);
    QVERIFY(!record.value(KEY_TITLE).toString().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(pages::cursorDepth(), 0, 10000);
}

void tst_MediaWidgets::teacherStartsTheBroadcastFirst()
{
    QVERIFY(pages::signIn(m_demo.teacher()));
    const QJsonObject teacher =
        pages::call(QStringLiteral("/live/course/detail/1003")).value(KEY_DATA).toObject().value(KEY_TEACHER).toObject();
    // The teacher's push addresses carry a "?key=" query.
    QVERIFY(teacher.value("desktop").toString().contains(QLatin1String("?key=")));

    // a course in booking state 1: the teacher enters it all the same
    LiveMediaWidget card;
    card.resetMeidaData(liveCourse(QStringLiteral("1003")));
    QSignalSpy opened(&card, &BaseMediaWidget::clickMousePressed);
    QStringList started;
    // Stores the opened count at the moment the broadcast starts; "0" proves that the start comes
    // before the record.
    connect(&card, &LiveMediaWidget::startRtmpVideo, this, [&](const QString& desk, const QString& camera) {
        started << desk << camera << QString::number(opened.count());
    });
    press(&card);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
    QCOMPARE(started, (QStringList{teacher.value("desktop").toString(), teacher.value("camera").toString(), "0"}));
    const QJsonObject record = opened.first().first().toJsonObject();
    QCOMPARE(record.value(KEY_IS_MASTER_TEACHER).toString(), VALUE_TRUE);
    QCOMPARE(record.value(KEY_ID).toString(), QStringLiteral("1003"));
    // The high desktop address in the record holds no '?', so no push key is passed on.
    QVERIFY(!record.value(KEY_DESKTOP_HIGH).toString().contains(QLatin1Char('?')));
}

void tst_MediaWidgets::teacherTest_data()
{
    QTest::addColumn<QJsonValue>("teacherId");
    QTest::addColumn<QString>("userId");
    QTest::addColumn<bool>("teacher");
    // Only string ids that are equal and non-empty make the user the teacher; a numeric 601 does
    // not.
    QTest::newRow("same ids") << QJsonValue("601") << "601" << true;
    QTest::newRow("other user") << QJsonValue("601") << "501" << false;
    QTest::newRow("no teacher id") << QJsonValue(QJsonValue::Undefined) << "601" << false;
    QTest::newRow("empty teacher id, no session") << QJsonValue("") << "" << false;
    QTest::newRow("no session") << QJsonValue("601") << "" << false;
    QTest::newRow("number id") << QJsonValue(601) << "601" << false;
}

void tst_MediaWidgets::teacherTest()
{
    QFETCH(QJsonValue, teacherId);
    QFETCH(QString, userId);
    QFETCH(bool, teacher);
    QJsonObject data;
    if (!teacherId.isUndefined())
        data.insert(KEY_LC_TEACHER_USER_ID, teacherId);
    UserData::getInstance()->m_userId = userId;
    QCOMPARE(DetailsRecord::isTeacher(data), teacher);
}

void tst_MediaWidgets::cursorBalancedOnEveryPath_data()
{
    QTest::addColumn<QString>("course");
    QTest::addColumn<int>("fault"); // demo::Fault::Kind, None for none
    QTest::addColumn<bool>("asTeacherWithoutPush");
    QTest::addColumn<bool>("box");
    QTest::addColumn<bool>("opens");

    QTest::newRow("network error") << "1001" << int(demo::Fault::DropConnection) << false << false << false;
    QTest::newRow("server error") << "1001" << int(demo::Fault::Http500) << false << false << false;
    QTest::newRow("unparsable body") << "1001" << int(demo::Fault::MalformedJson) << false << false << false;
    QTest::newRow("code not 1") << "1001" << int(demo::Fault::CodeZero) << false << false << false;
    QTest::newRow("code as a number") << "1001" << int(demo::Fault::CodeNumber) << false << false << false;
    QTest::newRow("data not an object") << "1001" << int(demo::Fault::DataNotObject) << false << false << false;
    // The reply names the user as teacher without push addresses: the course still opens, and no
    // broadcast starts.
    QTest::newRow("teacher without teacher object") << "1003" << int(demo::Fault::None) << true << false << true;
    // Course 1002 is not started: its press brings the box and no record.
    QTest::newRow("not started yet") << "1002" << int(demo::Fault::None) << false << true << false;
    QTest::newRow("opens") << "1001" << int(demo::Fault::None) << false << false << true;
}

void tst_MediaWidgets::cursorBalancedOnEveryPath()
{
    QFETCH(QString, course);
    QFETCH(int, fault);
    QFETCH(bool, asTeacherWithoutPush);
    QFETCH(bool, box);
    QFETCH(bool, opens);

    const QString path = QStringLiteral("/live/course/detail/") + course;
    if (fault != demo::Fault::None)
        m_demo.server().setFault(path, {demo::Fault::Kind(fault)});
    // the student's session with the teacher's user id: the reply names the user as the
    // teacher but holds no push addresses
    if (asTeacherWithoutPush)
        UserData::getInstance()->m_userId = m_demo.teacher().userId;
    if (box)
        orvanto::test::closeNextModal();

    LiveMediaWidget card;
    card.resetMeidaData(liveCourse(course));
    QSignalSpy opened(&card, &BaseMediaWidget::clickMousePressed);
    QSignalSpy started(&card, &LiveMediaWidget::startRtmpVideo);
    // two pending requests push two levels (one when the reply brings a box to close)
    const int presses = box ? 1 : 2;
    for (int i = 0; i < presses; ++i)
        press(&card);
    // Each press has pushed its level before any reply arrives.
    QCOMPARE(pages::cursorDepth(), presses);
    QTRY_COMPARE_WITH_TIMEOUT(m_demo.server().requests(path).size(), presses, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pages::cursorDepth(), 0, 10000);
    if (box)
        QTRY_COMPARE_WITH_TIMEOUT(orvanto::test::lastModalTitle(), QStringLiteral("提示"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), opens ? presses : 0, 10000);
    // No path here starts a broadcast, not even the teacher row, which has no push addresses.
    QCOMPARE(started.count(), 0);
    if (opens)
        QCOMPARE(opened.first().first().toJsonObject().contains(KEY_IS_MASTER_TEACHER), asTeacherWithoutPush);
}

void tst_MediaWidgets::detailReplyPopsOneLevel_data()
{
    QTest::addColumn<FilledCard>("card");
    QTest::addColumn<int>("fault"); // demo::Fault::Kind

    // Each maker allocates its card with new; the test takes ownership in a unique_ptr.
    const FilledCard live = [this](QString* path) {
        auto* card = new LiveMediaWidget;
        card->resetMeidaData(liveCourse(QStringLiteral("1001"))); // state 3: opens
        *path = QStringLiteral("/live/course/detail/1001");
        return card;
    };
    const FilledCard demand = [](QString* path) {
        const QJsonObject course = pages::listOf(QStringLiteral("/demand/course/index")).first().toObject();
        auto* card = new DemandMediaWidget;
        card->resetMeidaData(course);
        *path = QStringLiteral("/demand/course/detail/") + course.value(KEY_DC_ID).toString();
        return card;
    };
    const FilledCard teaching = [](QString* path) {
        auto* card = new TeacherTrainWid(nullptr);
        card->resetMeidaData({{QStringLiteral("ts_id"), QStringLiteral("1")}, {QStringLiteral("ts_title"), "t"}});
        *path = QStringLiteral("/teaching/");
        return card;
    };
    // Each card kind gets one row with a reply and one with a dropped connection.
    for (const auto& [name, card] : {std::pair{"live", live}, std::pair{"on demand", demand},
                                     std::pair{"teacher training", teaching}}) {
        QTest::addRow("%s, reply", name) << card << int(demo::Fault::None);
        QTest::addRow("%s, network error", name) << card << int(demo::Fault::DropConnection);
    }
}

void tst_MediaWidgets::detailReplyPopsOneLevel()
{
    // The card's reply slot pops the one level its press pushed, never one of someone else's.
    QFETCH(FilledCard, card);
    QFETCH(int, fault);
    QString path;
    std::unique_ptr<BaseMediaWidget> filled(card(&path));
    if (fault != demo::Fault::None)
        m_demo.server().setFault(path, {demo::Fault::Kind(fault)});
    m_demo.server().clearRequests();

    // Under this level, the press brings the depth to 2.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor); // a level of the caller's own
    press(filled.get());
    QCOMPARE(pages::cursorDepth(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_demo.server().requests(path).size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(pages::cursorDepth(), 1, 10000);
    // After pending events are run, the depth is still 1, so no late second pop took the caller's
    // level.
    QCoreApplication::processEvents();
    QCOMPARE(pages::cursorDepth(), 1);
    // Pops the level pushed above.
    QGuiApplication::restoreOverrideCursor();
}

void tst_MediaWidgets::courseIdStaysOneSegment_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("sent");
    // An id holding a slash, query or fragment is sent percent-encoded as one path segment; "."
    // and ".." send nothing.
    QTest::newRow("slash") << "1001/../../user/main/login" << true;
    QTest::newRow("query") << "1001?id=7" << true;
    QTest::newRow("fragment") << "1001#x" << true;
    QTest::newRow("dots") << ".." << false;
    QTest::newRow("dot") << "." << false;
}

void tst_MediaWidgets::courseIdStaysOneSegment()
{
    QFETCH(QString, id);
    QFETCH(bool, sent);
    LiveMediaWidget card;
    card.resetMeidaData(liveRecord(id, QStringLiteral("3")));
    m_demo.server().clearRequests();
    press(&card);
    if (!sent) {
        // For those ids no URL is built, no level is pushed and no request reaches the server.
        QVERIFY(card.detailUrl().isEmpty());
        QCOMPARE(pages::cursorDepth(), 0);
        QVERIFY(m_demo.server().requests().isEmpty());
        return;
    }
    const QUrl url(card.detailUrl());
    QVERIFY(url.query().isEmpty());
    QVERIFY(url.fragment().isEmpty());
    // The encoded path is the prefix plus the percent-encoded id; for example, "1001?id=7" becomes
    // "1001%3Fid%3D7".
    QCOMPARE(url.path(QUrl::FullyEncoded),
             QStringLiteral("/live/course/detail/") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
    QTRY_COMPARE_WITH_TIMEOUT(pages::cursorDepth(), 0, 10000);
    const auto received = m_demo.server().requests();
    QCOMPARE(received.size(), 1);
    // The server decodes the segment back to the raw id.
    QCOMPARE(received.first().path, QStringLiteral("/live/course/detail/") + id);
    QVERIFY(received.first().query.isEmpty());
}

void tst_MediaWidgets::cardReleasedDuringTheBroadcastStart_data()
{
    QTest::addColumn<bool>("later");
    QTest::addColumn<int>("records");
    QTest::newRow("deleted at once") << false << 0;
    QTest::newRow("released later") << true << 1;
}

void tst_MediaWidgets::cardReleasedDuringTheBroadcastStart()
{
    QFETCH(bool, later);
    QFETCH(int, records);
    QVERIFY(pages::signIn(m_demo.teacher()));
    // Made on the heap, because the slot below deletes it.
    auto* card = new LiveMediaWidget;
    card->resetMeidaData(liveCourse(QStringLiteral("1001")));
    // The QPointer turns null once the card is deleted, whichever way that happens.
    QPointer<LiveMediaWidget> alive(card);
    QSignalSpy opened(card, &BaseMediaWidget::clickMousePressed);
    bool started = false;
    // the main window's dialogs: the card goes while a nested event loop runs
    connect(card, &LiveMediaWidget::startRtmpVideo, this, [&] {
        started = true;
        if (later)
            card->deleteLater();
        else
            delete card;
        orvanto::test::closeNextModal();
        // Qt runs a deferred delete only once control is back in an event loop no deeper than
        // where deleteLater was called. So with later the card outlives this box's nested loop and
        // emits one record; deleted at once, it emits none.
        QMessageBox::information(nullptr, QStringLiteral("broadcast"), QStringLiteral("starting"));
    });
    press(card);
    QTRY_VERIFY_WITH_TIMEOUT(started, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 10000);
    QCOMPARE(opened.count(), records);
    // Both ways, the press's busy level is popped.
    QCOMPARE(pages::cursorDepth(), 0);
}

ORVANTO_TEST_MAIN(tst_MediaWidgets)
#include "tst_mediawidgets.moc"
#include "moc_signedinpagesuite.cpp"
