// The advert strip of the catalogue pages with its two advert items: the fill from 0 to 3
// adverts, the pictures, the click that opens the advertised course of the strip's course
// type (with the teacher's broadcast start first for a live course), and the server and
// texts a click and a caption use.

#include "constants.h"
#include "mediaWidget/basemediadata.h"
#include "mediaWidget/basetrunswid.h"
#include "mediaWidget/detailsrecord.h"
#include "mediaWidget/trunsmedia.h"
#include "pagetestsupport.h"
#include "signedinpagesuite.h"
#include "testsupport.h"

#include <QLabel>

namespace {

// One page_data entry of an advert reply: its caption, its picture address and its link, which the
// strip appends to the detail path of its course type (for type 1, a link of "1001" opens
// /live/course/detail/1001).
QJsonObject advert(const QString& name, const QString& picture, const QString& link)
{
    return {{KEY_AI_NAME, name}, {KEY_AI_PATH, picture}, {KEY_AD_LINK, link}};
}

// Only a press, with no release; the strip's sendMousePressed signal is what the tests wait for.
void click(QWidget* item)
{
    QTest::mousePress(item, Qt::LeftButton, Qt::NoModifier, QPoint(200, 100));
}

} // namespace

class tst_AdvertStrip : public SignedInPageSuite
{
    Q_OBJECT
private slots:
    void fill_data();
    void fill();
    void notAnObjectKeepsTheEarlierAdvert();
    void picturesReachTheirItems();
    void clickOpensTheCourse_data();
    void clickOpensTheCourse();
    void teacherAdvertStartsTheBroadcastFirst_data();
    void teacherAdvertStartsTheBroadcastFirst();
    void liveRecordNeedsStudentStreams();
    void clickAsksTheServerOfTheMoment();
    void unknownCourseTypeOpensNothing();

private:
    // Cover pictures served by the demo platform; cover-1 and cover-2 are enough because the strip
    // has only two items.
    QString picture(int n) const { return m_demo.baseUrl() + QStringLiteral("/media/cover-%1.png").arg(n); }

};

// Three adverts show the same captions as two, since the strip has only two items and the third
// advert is not shown. The markup in the first caption stays literal because the captions are
// plain text.
void tst_AdvertStrip::fill_data()
{
    QTest::addColumn<int>("adverts");
    QTest::addColumn<QStringList>("captions"); // of the items shown
    QTest::addRow("none") << 0 << QStringList();
    QTest::addRow("one") << 1 << QStringList{"<b>广告 1</b>"};
    QTest::addRow("two") << 2 << QStringList{"<b>广告 1</b>", "广告 2"};
    QTest::addRow("three") << 3 << QStringList{"<b>广告 1</b>", "广告 2"};
}

// The item loop assumes two items: item i shows advert i and links to course 1001 + i, so item 1
// links to 1002.
void tst_AdvertStrip::fill()
{
    QFETCH(int, adverts);
    QFETCH(QStringList, captions);
    QJsonArray list;
    for (int i = 0; i < adverts; ++i)
        list.append(advert(i == 0 ? QStringLiteral("<b>广告 1</b>") : QStringLiteral("广告 %1").arg(i + 1),
                           picture(i + 1), QString::number(1001 + i)));
    // Type 1 is the live type, so the detail addresses below use /live/course/detail/.
    BaseTrunsWid strip(1);
    // an earlier reply of two adverts: fewer adverts now leave no stale item behind
    strip.setMediaObject(pages::listReply({advert("旧 1", picture(1), "1005"), advert("旧 2", picture(2), "1006")}));
    strip.setMediaObject(pages::listReply(list));
    strip.show();

    for (int i = 0; i < 2; ++i) {
        baseMediaData* item = strip.item(i);
        const bool shown = i < captions.size();
        QCOMPARE(item->isVisible(), shown);
        auto* caption = item->findChild<QLabel*>(QStringLiteral("title%1").arg(i + 1));
        // The caption is plain text whether or not its item is shown, so a reply cannot inject
        // markup.
        QCOMPARE(caption->textFormat(), Qt::PlainText);
        if (shown) {
            QCOMPARE(caption->text(), captions.at(i));
            QCOMPARE(item->detailUrl(), m_demo.baseUrl() + QStringLiteral("/live/course/detail/%1").arg(1001 + i));
        } else {
            // nothing a click could open
            QVERIFY(item->detailUrl().isEmpty());
            QVERIFY(!item->startPostDetail());
        }
    }
    // Every busy cursor a fill pushed has been popped again.
    QCOMPARE(pages::cursorDepth(), 0);
}

// Type 2 is on demand. The second entry of the later reply is a string, so item 1 keeps the
// earlier advert 乙 with its link 2002, while item 0 takes 丙 and 2003.
void tst_AdvertStrip::notAnObjectKeepsTheEarlierAdvert()
{
    BaseTrunsWid strip(2);
    strip.setMediaObject(pages::listReply({advert("甲", picture(1), "2001"), advert("乙", picture(2), "2002")}));
    strip.setMediaObject(pages::listReply({advert("丙", picture(3), "2003"), QStringLiteral("not an advert")}));
    QCOMPARE(strip.advert(0)->name(), QStringLiteral("丙"));
    QCOMPARE(strip.advert(1)->name(), QStringLiteral("乙"));
    QCOMPARE(strip.item(0)->detailUrl(), m_demo.baseUrl() + QStringLiteral("/demand/course/detail/2003"));
    QCOMPARE(strip.item(1)->detailUrl(), m_demo.baseUrl() + QStringLiteral("/demand/course/detail/2002"));
}

void tst_AdvertStrip::picturesReachTheirItems()
{
    BaseTrunsWid strip(1);
    auto* img1 = strip.findChild<QLabel*>(QStringLiteral("img1"));
    auto* img2 = strip.findChild<QLabel*>(QStringLiteral("img2"));
    // without a sender nothing changes
    strip.setPixmapForAll(QPixmap(4, 4));
    QVERIFY(img1->pixmap(Qt::ReturnByValue).isNull());

    // After the first reply loads, this spy holds one emission; the later reply with a broken
    // picture must not add another.
    QSignalSpy second(strip.advert(1), &TrunsMedia::sendPixmap);
    strip.setMediaObject(pages::listReply({advert("甲", picture(1), "1001"), advert("乙", picture(2), "1002")}));
    QTRY_VERIFY_WITH_TIMEOUT(!img1->pixmap(Qt::ReturnByValue).isNull(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!img2->pixmap(Qt::ReturnByValue).isNull(), 10000);
    QCOMPARE(img2->pixmap(Qt::ReturnByValue).toImage(), strip.advert(1)->pixmap().toImage());
    // The screenshot is saved only when a shot folder is set, so an ordinary run never shows the
    // window.
    if (qEnvironmentVariableIsSet("ORVANTO_SHOT_DIR")) {
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        strip.grab().save(qEnvironmentVariable("ORVANTO_SHOT_DIR") + QStringLiteral("/advert-strip.png"));
    }

    // a picture that does not load leaves the item's picture as it was
    orvanto::test::takeMessages();
    QStringList seen;
    // The update binary is served like a picture but does not decode as one.
    strip.setMediaObject(pages::listReply({advert("甲", picture(1), "1001"),
                                      advert("乙", m_demo.baseUrl() + "/update/orvanto-update-unsigned.bin", "1002")}));
    // takeMessages drains the messages each time it is called, so seen accumulates them across the
    // retries of the wait.
    QTRY_VERIFY_WITH_TIMEOUT((seen += orvanto::test::takeMessages()).join('\n').contains("not a picture"), 10000);
    QCOMPARE(second.count(), 1);
    QVERIFY(!img2->pixmap(Qt::ReturnByValue).isNull());
}

// place is the advert id asked for in /ad/info/index, and prefix selects the record builder (empty
// means DetailsRecord::live).
void tst_AdvertStrip::clickOpensTheCourse_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("detailPath");
    QTest::addColumn<QString>("prefix"); // "" for the live record
    QTest::newRow("live") << 1 << "6" << "/live/course/detail/" << "";
    QTest::newRow("on demand") << 2 << "7" << "/demand/course/detail/" << "dc_";
    QTest::newRow("micro-lesson") << 3 << "9" << "/micro/course/detail/" << "mc_";
    QTest::newRow("family education") << 4 << "8" << "/home/edu/detail/" << "he_";
}

void tst_AdvertStrip::clickOpensTheCourse()
{
    QFETCH(int, type);
    QFETCH(QString, place);
    QFETCH(QString, detailPath);
    QFETCH(QString, prefix);

    const QJsonObject reply = pages::call(QStringLiteral("/ad/info/index?id=") + place);
    // At least two adverts are needed, because the test clicks item 1.
    QVERIFY(reply.value(KEY_DATA).toObject().value(KEY_PAGE_DATA).toArray().size() >= 2);
    BaseTrunsWid strip(type);
    strip.setMediaObject(reply);
    const QString link = strip.advert(1)->link();
    QVERIFY(!link.isEmpty());
    // The test fetches the details itself so the record the click emits can be compared with one
    // built from the same data.
    const QJsonObject data = pages::call(detailPath + link).value(KEY_DATA).toObject();

    // Clearing here means the count below sees only the click's own request.
    m_demo.server().clearRequests();
    QSignalSpy opened(&strip, &BaseTrunsWid::sendMousePressed);
    click(strip.item(1));
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
    const auto sent = m_demo.server().requests(detailPath + link);
    QCOMPARE(sent.size(), 1);
    // The details request the click sends carries the session token and nothing else.
    QCOMPARE(sent.first().body.keys(), QStringList{"token"});
    const QJsonObject expected = prefix.isEmpty() ? DetailsRecord::live(data, false) : DetailsRecord::other(data, prefix);
    QCOMPARE(opened.first().first().toJsonObject(), expected);
    // A family-education record must also carry the course video.
    if (type == 4)
        QVERIFY(expected.contains(KEY_VIDEO));
    QCOMPARE(pages::cursorDepth(), 0);
}

void tst_AdvertStrip::teacherAdvertStartsTheBroadcastFirst_data()
{
    QTest::addColumn<bool>("teacher");
    QTest::newRow("the course's teacher") << true;
    QTest::newRow("a student") << false;
}

// For each broadcast start, started records the desk stream and how many records had been emitted
// at that moment, so "0" shows the start came before the record.
void tst_AdvertStrip::teacherAdvertStartsTheBroadcastFirst()
{
    QFETCH(bool, teacher);
    // The teacher account is signed in over the student session that init opened.
    if (teacher)
        QVERIFY(pages::signIn(m_demo.teacher()));
    BaseTrunsWid strip(1);
    strip.setMediaObject(pages::listReply({advert("甲", picture(1), "1001"), advert("乙", picture(2), "1003")}));
    QSignalSpy opened(&strip, &BaseTrunsWid::sendMousePressed);
    QStringList started;
    connect(strip.item(0), &baseMediaData::startRtmpVideo, this,
            [&](const QString& desk) { started << desk << QString::number(opened.count()); });
    click(strip.item(0));
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
    const QJsonObject record = opened.first().first().toJsonObject();
    // Only the course's teacher gets the master-teacher mark in the record.
    QCOMPARE(record.contains(KEY_IS_MASTER_TEACHER), teacher);
    QCOMPARE(started.size(), teacher ? 2 : 0);
    if (teacher) {
        QVERIFY(started.first().contains(QLatin1String("lc1001_desktop?key=")));
        QCOMPARE(started.last(), QStringLiteral("0")); // before the record
    }
    QCOMPARE(pages::cursorDepth(), 0);
}

void tst_AdvertStrip::liveRecordNeedsStudentStreams()
{
    // what every live-kind reply handler builds: nothing without the student object
    const QJsonObject data{{KEY_LC_ID, "1001"}, {KEY_LC_TITLE, "课"}, {KEY_LC_TEACHER_USER_ID, "601"}};
    // The data has an id, a title and a teacher but no student object, so no record is built.
    QVERIFY(DetailsRecord::live(data, true).isEmpty());
    QJsonObject withStudent = data;
    withStudent.insert(KEY_STUDENT, QJsonObject{{KEY_HIGH, QJsonObject{{KEY_STREAM_DESKTOP, "rtmp://h/lc1001_desktop"}}}});
    const QJsonObject record = DetailsRecord::live(withStudent, true);
    QCOMPARE(record.value(KEY_DESKTOP_HIGH).toString(), QStringLiteral("rtmp://h/lc1001_desktop"));
    // The student object carries only the high quality, so the low desktop stream reads as an
    // empty string.
    QCOMPARE(record.value(KEY_DESKTOP_LOW).toString(), QString()); // a missing quality reads empty
    QCOMPARE(record.value(KEY_IS_MASTER_TEACHER).toString(), VALUE_TRUE);
    QVERIFY(!record.contains(KEY_VIDEO));
}

// Type 2, so the links open on-demand details.
void tst_AdvertStrip::clickAsksTheServerOfTheMoment()
{
    BaseTrunsWid strip(2);
    strip.setMediaObject(pages::listReply({advert("甲", picture(1), "2001"), advert("乙", picture(2), "2002")}));
    // the server is changed on the login window after the pages were built
    QString other = m_demo.baseUrl();
    // The same demo server is reached under another host name, so the Host header shows which base
    // address the click used.
    other.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    SettingData::getInstance().setHttpServer(other);
    // The detail address is built from the server setting as it is at the time of the call, not
    // when the advert was filled.
    QCOMPARE(strip.item(0)->detailUrl(), other + QStringLiteral("/demand/course/detail/2001"));
    QSignalSpy opened(&strip, &BaseTrunsWid::sendMousePressed);
    click(strip.item(0));
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, 10000);
    QCOMPARE(m_demo.server().requests(QStringLiteral("/demand/course/detail/2001")).constLast().headers.value("host"),
             QUrl(other).authority());
}

// Type 5 matches none of the four course types the click test covers, so no detail address is
// built.
void tst_AdvertStrip::unknownCourseTypeOpensNothing()
{
    BaseTrunsWid strip(5);
    strip.setMediaObject(pages::listReply({advert("甲", picture(1), "1001"), advert("乙", picture(2), "1002")}));
    QVERIFY(strip.item(0)->detailUrl().isEmpty());
    QVERIFY(!strip.item(1)->startPostDetail());
    QCOMPARE(pages::cursorDepth(), 0);
}

ORVANTO_TEST_MAIN(tst_AdvertStrip)
#include "tst_advertstrip.moc"
#include "moc_signedinpagesuite.cpp"
