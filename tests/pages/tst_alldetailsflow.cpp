// The details page as a user reaches it: the main window signed in against the demo
// platform, a card of the home page pressed. A student's on-demand course plays with sound;
// the seeded teacher's own live course shows the captured desktop while the broadcast
// reaches the relay.

#include "constants.h"
#include "demoplatformfixture.h"
#include "guistallmeter.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/allinfowidget.h"
#include "mainWidget/homepagewidget.h"
#include "mainwindow.h"
#include "mediapagesupport.h"
#include "mediaWidget/demandmediawidget.h"
#include "mediaWidget/livemediawidget.h"
#include "mediaWidget/userdata.h"
#include "pagetestsupport.h"
#include "platform/registry.h"
#include "player/qtavplaywidget.h"
#include "settingdata.h"
#include "testsupport.h"
#include "widgets/screenpreview.h"
#include "widgetsupport.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWebEngineView>

#include <memory>

namespace {

// What the longest stall of opening a course may be: a freeze, not a slow step. The page's own
// cost (about 200 ms on a quiet machine) is measured by bench/stalls; a bound this close to it
// fails wherever cores are shared, since a core's sibling thread slows the client down without
// the kernel counting any wait for a CPU.
constexpr qint64 kOpeningBoundMs = GuiStallMeter::kBoundMs;

} // namespace

class tst_AllDetailsFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void onDemandCardPlaysWithSound();
    void teacherSeesTheBroadcastDesktop();
    void openingKeepsTheWindowAlive();

private:
    // Signs in as the login window does and shows the home page with its cards.
    void signIn(const demo::Credentials& account);
    // A shown on-demand card of the home page that leads to a course.
    DemandMediaWidget* demandCard() const
    {
        for (auto* c : m_window->m_homePageWid->findChildren<DemandMediaWidget*>())
            if (c->isVisible() && !c->detailUrl().isEmpty())
                return c;
        return nullptr;
    }
    QtAVPlayWidget* player() const
    {
        return m_window->m_allDetilsWid->findChild<QtAVPlayWidget*>(QStringLiteral("playWid"));
    }

    DemoPlatformFixture m_demo;
    std::unique_ptr<MainWindow> m_window;
};

void tst_AllDetailsFlow::initTestCase()
{
    QVERIFY2(pages::startPlatform(m_demo), qPrintable(m_demo.errorString()));
    SettingData::getInstance().setScaleScreenSize(3);
    platform::registry(REG_PATH).setValue(QStringLiteral("ServiceHost"), m_demo.serviceHostUrl());
    platform::registry(REG_PATH).setValue(QStringLiteral("screenSize"), QStringLiteral("1280X720"));
}

void tst_AllDetailsFlow::cleanup()
{
    if (m_window) {
        m_window->m_allDetilsWid->closedPlayer();
        m_window->handleCancelRtmpAll();
        m_window.reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_demo.reset();
}

void tst_AllDetailsFlow::signIn(const demo::Credentials& account)
{
    QVERIFY(pages::openSession(account));
    for (const QString& secret : m_demo.server().secrets())
        orvanto::test::addSecret(secret);
    m_window = std::make_unique<MainWindow>();
    m_window->m_allInfoWid->findChild<QCheckBox*>(QStringLiteral("checkBox_virMic"))->setChecked(true);
    m_window->resize(1300, 900);
    m_window->handleLoginSuccessed();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_AllDetailsFlow::onDemandCardPlaysWithSound()
{
    signIn(m_demo.student());
    DemandMediaWidget* card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = demandCard()), 15000);
    const QString title = card->title();
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_curMainWid, static_cast<baseMainWid*>(m_window->m_allDetilsWid), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(player()->isPlaying(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(player()->player()->position() > 1500, 15000);
    QtAV::AudioOutput* audio = player()->player()->audio();
    QVERIFY(audio && audio->isAvailable());
    QCOMPARE(m_window->m_allDetilsWid->findChild<QLabel*>(QStringLiteral("labelTitle"))->text(), title);
    QVERIFY(player()->isVisible());
    QCOMPARE(player()->size(), QSize(1000, 606));
    orvanto::test::shownPicture(m_window.get()).save(mediapages::shotPath(QStringLiteral("flow-on-demand.png")));

    // the page is never shorter than the main window's page area, nor than its content
    AllDetailsWidget* page = m_window->m_allDetilsWid;
    auto* details = page->findChild<QWidget*>(QStringLiteral("DetailsWidget"));
    m_window->resize(1300, 1500);
    QVERIFY(QMetaObject::invokeMethod(page, "handleHeightChanged"));
    QCOMPARE(page->height(), qMax(details->geometry().bottom(), m_window->height() - 66));
    QVERIFY(page->height() >= 1500 - 66);

    // the close button goes back to the home page and stops the video
    QVERIFY(QMetaObject::invokeMethod(m_window->m_allDetilsWid->findChild<QObject*>(QStringLiteral("DetailsWidget")),
                                      "on_btnClose_clicked"));
    QCOMPARE(m_window->m_curMainWid, static_cast<baseMainWid*>(m_window->m_homePageWid));
    QTRY_VERIFY_WITH_TIMEOUT(!player()->isPlaying(), 10000);
}

void tst_AllDetailsFlow::teacherSeesTheBroadcastDesktop()
{
    const QString base = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    if (base.isEmpty() || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the RTMP relay and PulseAudio (scripts/lib/with-services)");
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QSKIP("needs ffprobe");
    const demo::Credentials teacher = m_demo.teacher();
    signIn(teacher);
    // one of the teacher's own courses: odd ids
    LiveMediaWidget* card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = [this]() -> LiveMediaWidget* {
                                  for (auto* c : m_window->m_homePageWid->findChildren<LiveMediaWidget*>())
                                      if (c->isVisible() && c->courseId().toInt() % 2 == 1)
                                          return c;
                                  return nullptr;
                              }()),
                             15000);
    const QJsonObject detail =
        pages::call(QStringLiteral("/live/course/detail/") + card->courseId()).value(KEY_DATA).toObject();
    QUrl play(detail.value(KEY_TEACHER).toObject().value(KEY_TEACHER_DESKTOP).toString());
    QVERIFY(play.isValid());
    play.setQuery(QString());

    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_curMainWid, static_cast<baseMainWid*>(m_window->m_allDetilsWid), 15000);
    QVERIFY(m_window->m_isRtmp);
    auto* preview = m_window->m_allDetilsWid->findChild<platform::ScreenPreview*>(QStringLiteral("screenView"));
    QVERIFY(preview);
    QVERIFY(!player()->isVisibleTo(m_window->m_allDetilsWid));
    m_window->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(preview->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!preview->lastFrame().isNull(), 10000);
    const QStringList codecs{QStringLiteral("aac"), QStringLiteral("h264")};
    QCOMPARE(orvanto::test::probeStream(play.toString(), codecs), codecs);
    orvanto::test::shownPicture(m_window.get()).save(mediapages::shotPath(QStringLiteral("flow-teacher.png")));
}

void tst_AllDetailsFlow::openingKeepsTheWindowAlive()
{
    // A pressed card opens the details page: the detail reply, the two web pages and the
    // player's start never hold the window for long.
    signIn(m_demo.student());
    DemandMediaWidget* card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = demandCard()), 15000);
    AllDetailsWidget* page = m_window->m_allDetilsWid;
    auto* courseWork = page->findChild<QWidget*>(QStringLiteral("browserWidget"))->findChild<QWebEngineView*>();
    auto* comments = page->findChild<QWidget*>(QStringLiteral("qaBrowserWidget"))->findChild<QWebEngineView*>();
    QVERIFY(courseWork && comments);
    QSignalSpy courseWorkLoaded(courseWork, &QWebEngineView::loadFinished);
    QSignalSpy commentsLoaded(comments, &QWebEngineView::loadFinished);
    // the home page has drawn its cards
    m_window->grab();

    GuiStallMeter stall;
    stall.start();
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_curMainWid, static_cast<baseMainWid*>(page), 15000);
    // the first frames are shown and both pages have loaded
    QTRY_VERIFY_WITH_TIMEOUT(player()->isPlaying() && player()->player()->position() > 500, 15000);
    // (a view's url() stays empty until its navigation commits, which a busy machine delays:
    // the course work is waited for where the page shows it, the comments always)
    QTRY_VERIFY_WITH_TIMEOUT(!courseWorkLoaded.isEmpty() || !courseWork->isVisibleTo(page), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!commentsLoaded.isEmpty(), 15000);
    stall.stop();
    qInfo().noquote() << stall.summary();

    QVERIFY(player()->isVisible());
    QVERIFY(!comments->url().isEmpty());
    GUI_STALL_VERIFY(stall, kOpeningBoundMs);
}

ORVANTO_TEST_MAIN(tst_AllDetailsFlow)
#include "tst_alldetailsflow.moc"
