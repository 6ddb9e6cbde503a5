// The details page as a user reaches it: the main window signed in against the demo
// platform, a card of the home page pressed. A student's on-demand course plays with sound;
// the seeded teacher's own live course shows the captured desktop while the broadcast
// reaches the relay.

#include "allinfowidget.h"
#include "alldetailswidget.h"
#include "constants.h"
#include "demandmediawidget.h"
#include "demoplatformfixture.h"
#include "mediapagesupport.h"
#include "pagetestsupport.h"
#include "homepagewidget.h"
#include "livemediawidget.h"
#include "mainwindow.h"
#include "platform/registry.h"
#include "platform/screenpreview.h"
#include "qtavplaywidget.h"
#include "settingdata.h"
#include "testsupport.h"
#include "widgetsupport.h"
#include "userdata.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>

#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

class tst_AllDetailsFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void onDemandCardPlaysWithSound();
    void teacherSeesTheBroadcastDesktop();

private:
    // Signs in as the login window does and shows the home page with its cards.
    void signIn(const demo::Credentials& account);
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
    QTRY_VERIFY_WITH_TIMEOUT((card = [this]() -> DemandMediaWidget* {
                                  for (auto* c : m_window->m_homePageWid->findChildren<DemandMediaWidget*>())
                                      if (c->isVisible() && !c->detailUrl().isEmpty())
                                          return c;
                                  return nullptr;
                              }()),
                             15000);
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

ORVANTO_TEST_MAIN(tst_AllDetailsFlow)
#include "tst_alldetailsflow.moc"
