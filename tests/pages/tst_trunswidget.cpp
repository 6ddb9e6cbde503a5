// The home advert carousel against the demo platform: filling its eight places from advert
// replies of several lengths, the stepping of the large picture and when it runs, which
// advert a release opens, and the live detail reply as student and as the course's teacher.

#include "homefixture.h"

#include "constants.h"
#include "mediaWidget/trunswidget.h"
#include "settingdata.h"

#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>

#include <memory>

// Registers demo::Fault::Kind with the meta-type system, so detailReply_data can declare a column
// of that type and detailReply can QFETCH it.
Q_DECLARE_METATYPE(demo::Fault::Kind)

namespace {

// Object names of the picture labels, indexed by advert place: 0–3 are the four pages of the large
// area and 4–7 the small pictures. kCaptionLabels follows the same order, so index i names both
// labels of place i.
const char* const kPictureLabels[] = {"large1",      "large2",      "large3",      "large4",
                                      "smallLabel1", "smallLabel2", "smallLabel3", "smallLabel4"};
const char* const kCaptionLabels[] = {"large1Title",      "large2Title",      "large3Title",
                                      "large4Title",      "smallLabel1Title", "smallLabel2Title",
                                      "smallLabel3Title", "smallLabel4Title"};

// The caption that advertReply writes and that the checks expect, built in one place so the two
// always agree; caption(2) gives "广告2".
QString caption(int i) { return QStringLiteral("广告%1").arg(i); }
// Live course ids of the seed: 1001 is taught by the seeded teacher, 1002 by another one.
QString link(int i) { return QString::number(1001 + i); }

} // namespace

class tst_TrunsWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Each *_data slot fills QTest rows, and the slot of the same name reads them with QFETCH,
    // once per row.
    void fill_data();
    void fill();
    void shorterReplyEmptiesThePlaces();
    void stepping_data();
    void stepping();
    void stepsOnlyWhileShown();
    void release_data();
    void release();
    void detailReply_data();
    void detailReply();
    void linkStaysOneSegment_data();
    void linkStaysOneSegment();

private:
    // An advert reply with `count` adverts: captions 广告0…, links 1001…, real pictures.
    QJsonObject advertReply(int count) const;
    // Looks a label up by object name, so every check depends on the names in kPictureLabels and
    // kCaptionLabels.
    QLabel* label(const char* name) const { return m_truns->findChild<QLabel*>(QLatin1String(name)); }
    // Takes the first QTimer child of the widget. The checks treat it as the timer that steps the
    // large picture.
    QTimer* timer() const { return m_truns->findChild<QTimer*>(); }
    void release(const QPoint& pos);
    // Waits until every detail request has been answered and handled.
    void settle();

    // Shared by every row: the platform is started once in initTestCase and reset before each row
    // in init.
    DemoPlatformFixture m_demo;
    // Rebuilt in each init, so every row starts with a carousel that has no adverts.
    std::unique_ptr<TrunsWidget> m_truns;
};

void tst_TrunsWidget::initTestCase()
{
    QVERIFY2(pages::startPlatform(m_demo), qPrintable(m_demo.errorString()));
    // Opens a student session. detailReply opens its own session per row; the other rows use this
    // one.
    QVERIFY(pages::openSession(m_demo.student(), m_demo.baseUrl()));
}

void tst_TrunsWidget::init()
{
    // Resets the demo platform before each row, so the request counts later rows check (for
    // example, exactly one detail POST) start from the reset state.
    m_demo.reset();
    m_truns = std::make_unique<TrunsWidget>();
}

void tst_TrunsWidget::cleanup()
{
    // Waits for any detail reply before destroying the widget, so no request is still being
    // handled when it goes.
    settle();
    m_truns.reset();
    // Runs pending deleteLater deletions now, so objects the widget scheduled for deletion are
    // gone before the cursor check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(pages::dropCursors(), 0);
}

void tst_TrunsWidget::settle()
{
    // cleanup can run after init failed to build the widget.
    if (!m_truns)
        return;
    // The widget shows an override cursor while a detail request is out (release checks this).
    // Waiting up to 10 s for it to clear is how a row knows the reply was handled.
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::overrideCursor(), 10000);
}

QJsonObject tst_TrunsWidget::advertReply(int count) const
{
    QJsonArray adverts;
    // i % 4 + 1 cycles through four picture files: advert 5 uses advert-2.png, and advert 8 wraps
    // back to advert-1.png. The const_cast lets this const helper reach the fixture's server().
    for (int i = 0; i < count; ++i)
        adverts.append(QJsonObject{
            {KEY_AI_NAME, caption(i)},
            {KEY_AI_PATH, const_cast<DemoPlatformFixture&>(m_demo).server().mediaUrl(
                              QStringLiteral("advert-%1.png").arg(i % 4 + 1))},
            {KEY_AD_LINK, link(i)}});
    // Wraps the array in the platform's list-reply shape; linkStaysOneSegment shows the adverts
    // end up under KEY_DATA, then KEY_PAGE_DATA.
    return pages::listReply(adverts);
}

void tst_TrunsWidget::release(const QPoint& pos)
{
    // A release of the left button, so the held buttons are Qt::NoButton. sendEvent delivers it
    // synchronously to the widget itself, not to the child under pos, so the widget hit-tests pos
    // on its own.
    QMouseEvent event(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_truns.get(), &event);
}

void tst_TrunsWidget::fill_data()
{
    // shown is min(count, 8). steps is true only in the rows with at least three adverts; in the
    // rows with none or one, the timer must not run.
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shown"); // places that hold an advert
    QTest::addColumn<bool>("steps");

    QTest::newRow("no adverts") << 0 << 0 << false;
    QTest::newRow("one advert") << 1 << 1 << false;
    QTest::newRow("three adverts, small places empty") << 3 << 3 << true;
    QTest::newRow("five adverts, one small picture") << 5 << 5 << true;
    QTest::newRow("eight adverts") << 8 << 8 << true;
    // Ten adverts fill places 0–7 with adverts 0–7; adverts 8 and 9 get no place.
    QTest::newRow("ten adverts, the last two left out") << 10 << 8 << true;
}

void tst_TrunsWidget::fill()
{
    QFETCH(int, count);
    QFETCH(int, shown);
    QFETCH(bool, steps);

    // Shown before the reply arrives, because the timer only runs while the widget is shown (see
    // stepsOnlyWhileShown), so steps can be checked here.
    m_truns->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_truns.get()));
    m_truns->setMediaObject(advertReply(count));

    // Place 0 is checked on its own because the large caption is the one that stepping later
    // rewrites.
    QCOMPARE(label("large1Title")->text(), shown > 0 ? caption(0) : QString());
    for (int i = 1; i < TrunsWidget::kItems; ++i)
        QCOMPARE(label(kCaptionLabels[i])->text(), i < shown ? caption(i) : QString());
    // the small pictures come from the platform; the empty places stay empty
    for (int i = 4; i < TrunsWidget::kItems; ++i) {
        // Pictures arrive asynchronously from the platform, so each filled small place is polled
        // for up to 10 s.
        if (i < shown)
            QTRY_VERIFY_WITH_TIMEOUT(!label(kPictureLabels[i])->pixmap(Qt::ReturnByValue).isNull(), 10000);
    }
    if (shown > 0)
        QTRY_VERIFY_WITH_TIMEOUT(!label("large1")->pixmap(Qt::ReturnByValue).isNull(), 10000);
    // Starts at 4 because this loop covers only the small places. With shown 5, places 5–7 must
    // have no picture; with shown 8 the loop does nothing.
    for (int i = std::max(shown, 4); i < TrunsWidget::kItems; ++i)
        QVERIFY(label(kPictureLabels[i])->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(timer()->isActive(), steps);
    // The interval is kStepMs even in rows where the timer is stopped.
    QCOMPARE(timer()->interval(), TrunsWidget::kStepMs);
}

void tst_TrunsWidget::shorterReplyEmptiesThePlaces()
{
    m_truns->setMediaObject(advertReply(8));
    // Waits until the last place's picture from the eight-advert reply has arrived, so it is the
    // three-advert reply that has to empty that place.
    QTRY_VERIFY_WITH_TIMEOUT(!label("smallLabel4")->pixmap(Qt::ReturnByValue).isNull(), 10000);
    m_truns->setMediaObject(advertReply(3));

    // With three adverts, places 3–7 (large4 and all four small places) must lose both caption and
    // picture.
    for (int i = 3; i < TrunsWidget::kItems; ++i) {
        QCOMPARE(label(kCaptionLabels[i])->text(), QString());
        QVERIFY(label(kPictureLabels[i])->pixmap(Qt::ReturnByValue).isNull());
    }
    // a place the new reply left empty opens nothing: no request, no busy cursor
    release(label("smallLabel4")->geometry().center());
    // After the platform settles, only GET requests may be recorded; the detail POST that a filled
    // place would send must be absent.
    QVERIFY(m_demo.settle());
    QVERIFY(!QGuiApplication::overrideCursor());
    for (const demo::RecordedRequest& request : m_demo.requests())
        QVERIFY2(request.method == QLatin1String("GET"), qPrintable(request.path)); // pictures only
}

void tst_TrunsWidget::stepping_data()
{
    QTest::addColumn<int>("count");
    // indexes lists currentIndex after each call of handleTrunsPix.
    QTest::addColumn<QList<int>>("indexes"); // after each step

    QTest::newRow("no adverts") << 0 << QList<int>{0, 0, 0};
    QTest::newRow("one advert stays") << 1 << QList<int>{0, 0, 0};
    // With three adverts the index goes 1, 2, then back to 0 instead of 3, because place 3 holds
    // nothing.
    QTest::newRow("three adverts skip the empty place") << 3 << QList<int>{1, 2, 0, 1};
    // With five adverts only the four large places rotate: after 3 the index returns to 0 and
    // never reaches 4.
    QTest::newRow("five adverts step through four") << 5 << QList<int>{1, 2, 3, 0, 1};
}

void tst_TrunsWidget::stepping()
{
    QFETCH(int, count);
    QFETCH(QList<int>, indexes);

    m_truns->setMediaObject(advertReply(count));
    if (count > 0)
        QTRY_VERIFY_WITH_TIMEOUT(!label("large4")->pixmap(Qt::ReturnByValue).isNull() || count < 4, 10000);
    for (int expected : indexes) {
        // Calls the step slot directly instead of waiting kStepMs for the timer.
        m_truns->handleTrunsPix();
        QCOMPARE(m_truns->currentIndex(), expected);
        // An index at or past count shows an empty caption; with no adverts the index stays 0 and
        // the caption stays empty.
        QCOMPARE(label("large1Title")->text(), expected < count ? caption(expected) : QString());
    }
    // the large area stays on its first page; its caption follows the index
    QCOMPARE(m_truns->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"))->currentIndex(), 0);
}

void tst_TrunsWidget::stepsOnlyWhileShown()
{
    m_truns->setMediaObject(advertReply(8));
    // Adverts alone don't start the timer; it starts only once the widget is shown.
    QVERIFY(!timer()->isActive());
    m_truns->show();
    QVERIFY(timer()->isActive());
    m_truns->hide();
    QVERIFY(!timer()->isActive());
    m_truns->show();
    QVERIFY(timer()->isActive());
    // A one-advert reply stops the timer even while the widget is shown, which matches fill's "one
    // advert" row.
    m_truns->setMediaObject(advertReply(1));
    QVERIFY(!timer()->isActive());
}

void tst_TrunsWidget::release_data()
{
    QTest::addColumn<QPoint>("pos");
    // Rows with steps > 0 call handleTrunsPix that many times, so a release in the large area
    // opens the advert at the current index.
    QTest::addColumn<int>("steps"); // rotation steps before the release
    // opens is the place whose link is requested; -1 means the release must send nothing and set
    // no busy cursor.
    QTest::addColumn<int>("opens"); // advert place, -1 none

    QTest::newRow("large area") << QPoint(100, 100) << 0 << 0;
    // After two steps the large area shows place 2, so the request goes to link(2), which is 1003.
    QTest::newRow("large area after two steps") << QPoint(260, 300) << 2 << 2;
    QTest::newRow("large caption belongs to the large area") << QPoint(20, 310) << 1 << 1;
    QTest::newRow("small picture 1") << QPoint(600, 60) << 0 << 4;
    QTest::newRow("small picture 2") << QPoint(800, 60) << 0 << 5;
    QTest::newRow("small picture 3") << QPoint(600, 200) << 0 << 6;
    QTest::newRow("small picture 4") << QPoint(990, 294) << 0 << 7;
    QTest::newRow("small caption") << QPoint(600, 150) << 0 << -1;
    QTest::newRow("gap between the areas") << QPoint(525, 100) << 0 << -1;
}

void tst_TrunsWidget::release()
{
    QFETCH(QPoint, pos);
    QFETCH(int, steps);
    QFETCH(int, opens);

    // Eight adverts, so every place holds an advert and opens depends only on where the release
    // lands.
    m_truns->setMediaObject(advertReply(8));
    for (int i = 0; i < steps; ++i)
        m_truns->handleTrunsPix();
    release(pos);
    // The busy cursor is set exactly in the rows where a request goes out.
    QCOMPARE(QGuiApplication::overrideCursor() != nullptr, opens >= 0);
    if (opens < 0)
        return;
    // For example, opens 5 gives /live/course/detail/1006.
    const QString path = QStringLiteral("/live/course/detail/") + link(opens);
    QTRY_COMPARE_WITH_TIMEOUT(m_demo.server().requests(path).size(), 1, 10000);
    const demo::RecordedRequest request = m_demo.server().requests(path).first();
    QCOMPARE(request.method, QStringLiteral("POST"));
    // The detail request is a POST whose body holds only the signed-in user's token.
    QCOMPARE(request.body, QJsonObject({{KEY_TOKEN, UserData::getInstance()->m_token}}));
}

void tst_TrunsWidget::detailReply_data()
{
    QTest::addColumn<bool>("asTeacher");
    QTest::addColumn<int>("place");
    QTest::addColumn<demo::Fault::Kind>("fault");
    QTest::addColumn<QStringList>("signalsSeen");

    const QStringList none;
    const QStringList record{QStringLiteral("record")};
    // For the course's own teacher, broadcast is expected before record.
    const QStringList broadcastFirst{QStringLiteral("broadcast"), QStringLiteral("record")};
    QTest::newRow("student") << false << 0 << demo::Fault::None << record;
    QTest::newRow("teacher of the course") << true << 0 << demo::Fault::None << broadcastFirst;
    // Place 1 links to course 1002, which another teacher teaches, so the seeded teacher gets only
    // record.
    QTest::newRow("teacher of another course") << true << 1 << demo::Fault::None << record;
    // Every fault row expects no signal at all, whichever account is signed in.
    QTest::newRow("server error") << false << 0 << demo::Fault::Http500 << none;
    QTest::newRow("dropped connection") << true << 0 << demo::Fault::DropConnection << none;
    QTest::newRow("not JSON") << false << 0 << demo::Fault::MalformedJson << none;
    QTest::newRow("code not 1") << true << 0 << demo::Fault::CodeZero << none;
    QTest::newRow("code as a number") << false << 0 << demo::Fault::CodeNumber << none;
    QTest::newRow("data not an object") << true << 0 << demo::Fault::DataNotObject << none;
}

void tst_TrunsWidget::detailReply()
{
    QFETCH(bool, asTeacher);
    QFETCH(int, place);
    QFETCH(demo::Fault::Kind, fault);
    QFETCH(QStringList, signalsSeen);

    // Each row signs in as its own account, replacing the student session from initTestCase.
    QVERIFY(pages::openSession(asTeacher ? m_demo.teacher() : m_demo.student(), m_demo.baseUrl()));
    const QString path = QStringLiteral("/live/course/detail/") + link(place);
    // Only the detail path of the chosen advert is given the fault.
    if (fault != demo::Fault::None) {
        demo::Fault f;
        f.kind = fault;
        m_demo.server().setFault(path, f);
    }
    m_truns->setMediaObject(advertReply(8));
    // Steps place times, so the large area, released at (100, 100), opens that place's advert.
    for (int i = 0; i < place; ++i)
        m_truns->handleTrunsPix();

    QStringList seen;
    QString pushAddress;
    QJsonObject record;
    // Collects the signal names in the order they arrive, along with their payloads.
    connect(m_truns.get(), &TrunsWidget::startRtmpVideo, this, [&](const QString& desk, const QString&) {
        seen << QStringLiteral("broadcast");
        pushAddress = desk;
    });
    connect(m_truns.get(), &TrunsWidget::clickMousePressed, this, [&](const QJsonObject& r) {
        seen << QStringLiteral("record");
        record = r;
    });
    // Counts the widget's handled replies; once it reaches 1, the cursor and signals are checked.
    homefixture::ReplyCounter replies(m_truns.get());
    release(QPoint(100, 100));
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 10000);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(seen, signalsSeen);
    if (seen.contains(QStringLiteral("broadcast")))
        QVERIFY2(pushAddress.contains(QStringLiteral("lc1001_desktop?key=")), qPrintable(QString::number(pushAddress.size())));
    if (!record.isEmpty()) {
        QCOMPARE(record.value(KEY_ID).toString(), link(place));
        QCOMPARE(record.value(KEY_IS_LIVE_WIDGET).toString(), VALUE_TRUE);
        // KEY_IS_MASTER_TEACHER is present exactly when the broadcast signal came.
        QCOMPARE(record.contains(KEY_IS_MASTER_TEACHER), seen.contains(QStringLiteral("broadcast")));
        QVERIFY(!record.value(KEY_TITLE).toString().isEmpty());
        // Place 0, for example, must give an address ending in lc1001_desktop.
        QVERIFY(record.value(KEY_DESKTOP_HIGH).toString().endsWith(QStringLiteral("lc%1_desktop").arg(link(place))));
    }
}

void tst_TrunsWidget::linkStaysOneSegment_data()
{
    QTest::addColumn<QString>("adLink");

    QTest::newRow("slashes and dots") << QStringLiteral("1001/../../../user/main/login");
    QTest::newRow("query") << QStringLiteral("1001?id=6");
    // Each link holds something a URL parser would otherwise treat as extra path, a query or a
    // fragment.
    QTest::newRow("fragment") << QStringLiteral("1001#top");
}

void tst_TrunsWidget::linkStaysOneSegment()
{
    QFETCH(QString, adLink);

    QJsonObject reply = advertReply(2);
    // QJsonObject and QJsonArray values are copies, so each level is changed and written back up:
    // advert 0 into the array, the array into data, data into the reply.
    QJsonObject data = reply.value(KEY_DATA).toObject();
    QJsonArray adverts = data.value(KEY_PAGE_DATA).toArray();
    QJsonObject first = adverts.at(0).toObject();
    first.insert(KEY_AD_LINK, adLink);
    adverts.replace(0, first);
    data.insert(KEY_PAGE_DATA, adverts);
    reply.insert(KEY_DATA, data);
    m_truns->setMediaObject(reply);

    homefixture::ReplyCounter replies(m_truns.get());
    // Advert 0 is on the large area at index 0, so this release opens the altered link.
    release(QPoint(100, 100));
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 1, 10000);
    // Picture GETs are recorded too, so only POSTs are counted.
    QList<demo::RecordedRequest> posts;
    for (const demo::RecordedRequest& request : m_demo.server().requests())
        if (request.method == QLatin1String("POST"))
            posts << request;
    QCOMPARE(posts.size(), 1);
    // the whole link arrives as the last path segment: no other path, no query, nothing cut off
    QCOMPARE(posts.first().path, QStringLiteral("/live/course/detail/") + adLink);
    // "1001?id=6" must stay inside the path, with no query part.
    QVERIFY(posts.first().query.isEmpty());
}

ORVANTO_TEST_MAIN(tst_TrunsWidget)
#include "tst_trunswidget.moc"
