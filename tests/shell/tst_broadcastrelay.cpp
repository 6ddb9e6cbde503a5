// One real desktop broadcast: the encoder captures the Xvfb screen and the PulseAudio
// null sink's monitor and publishes to the nginx RTMP relay, where ffprobe must find H.264
// video and AAC audio; "q" stops it; and a relay that goes away and comes back gets the
// broadcast again.

#include "constants.h"
#include "demoplatformfixture.h"
#include "mainWidget/allinfowidget.h"
#include "mainwindow.h"
#include "ownrelay.h"
#include "platform/registry.h"
#include "settingdata.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include <unistd.h>

namespace {

// POSTs a JSON body and returns the reply's "data" (empty on any failure).
QJsonObject postJson(QNetworkAccessManager* manager, const QString& url, const QJsonObject& body)
{
    // The body goes as compact or indented JSON text from QJsonDocument, and the request is marked
    // as JSON so the demo server parses it.
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = manager->post(request, QJsonDocument(body).toJson());
    // Spins the event loop for up to 20 s; on timeout the reply is aborted, which finishes it, so
    // what is read below is at most a partial body.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000))
        reply->abort();
    const QJsonObject data =
        QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
    // The reply belongs to the manager; deleteLater frees it when the event loop next runs, after
    // its data has been copied out.
    reply->deleteLater();
    return data;
}

} // namespace

// One real MainWindow per test function, over a demo platform fixture that is started once for the
// whole run.
class tst_BroadcastRelay : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void broadcastReachesTheRelay();
    void broadcastComesBackWithTheRelay();

private:
    void startBroadcast(const QString& pushAddress);

    // Started once in initTestCase; the window's HTTP server setting points at its base URL, and
    // the teacher's login and course detail come from it.
    DemoPlatformFixture m_demo;
    // Made fresh in init and destroyed in cleanup, so each test starts with no broadcast and no
    // encoder process left from the one before.
    std::unique_ptr<MainWindow> m_window;
};

void tst_BroadcastRelay::initTestCase()
{
    orvanto::test::installGuard();
    // All three come from the service wrapper; without any one of them the screen, audio or relay
    // capture cannot work, so the run is skipped rather than failed.
    if (qEnvironmentVariableIsEmpty("ORVANTO_RTMP_BASE") || qEnvironmentVariableIsEmpty("PULSE_SERVER")
        || qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs the test services: Xvfb, PulseAudio and the RTMP relay (scripts/lib/with-services)");
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QSKIP("needs ffmpeg and ffprobe");
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    // Set before init makes any MainWindow, so every window talks to the demo server.
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    // 480 lines keep the encoder light on a busy machine.
    SettingData::getInstance().setScaleScreenSize(3);
}

void tst_BroadcastRelay::init()
{
    m_window = std::make_unique<MainWindow>();
    // Checked in each fresh window before any broadcast starts; both probes below require an AAC
    // track next to the H.264 one.
    m_window->m_allInfoWid->findChild<QCheckBox*>(QStringLiteral("checkBox_virMic"))->setChecked(true);
}

void tst_BroadcastRelay::cleanup()
{
    m_window.reset();
}

void tst_BroadcastRelay::startBroadcast(const QString& pushAddress)
{
    // The whole address, key included, is registered before the window first sees it.
    orvanto::test::addSecret(pushAddress);
    m_window->handleRtmpAll(pushAddress, QString());
    QVERIFY(m_window->m_isRtmp);
    // Running means the encoder process has started; it does not yet mean the relay has the
    // stream, which the probes check.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_process->state(), QProcess::Running, 10000);
}

void tst_BroadcastRelay::broadcastReachesTheRelay()
{
    // the push address as the platform gives it to the course's teacher
    QNetworkAccessManager manager;
    const demo::Credentials teacher = m_demo.teacher();
    const QJsonObject login = postJson(&manager, m_demo.baseUrl() + QStringLiteral("/user/main/login"),
                                       {{QStringLiteral("user_name"), teacher.userName},
                                        {QStringLiteral("user_password"), teacher.password}});
    // postJson gives an empty object on any failure, so a failed login shows up here as an empty
    // token.
    const QString token = login.value(KEY_TOKEN).toString();
    QVERIFY(!token.isEmpty());
    const QJsonObject detail = postJson(&manager, m_demo.baseUrl() + QStringLiteral("/live/course/detail/1029"),
                                        {{KEY_TOKEN, token}});
    // A missing teacher or desktop field gives an empty string, which fails this prefix check here
    // instead of later in the broadcast.
    const QString push = detail.value(KEY_TEACHER).toObject().value(KEY_TEACHER_DESKTOP).toString();
    QVERIFY2(push.startsWith(qEnvironmentVariable("ORVANTO_RTMP_BASE")), "no push address for the teacher");

    startBroadcast(push);
    const QUrl pushUrl(push);
    QUrl playUrl = pushUrl;
    // The relay plays the same path without the query, e.g. "…/live/desk?key=abc" is probed as
    // "…/live/desk".
    playUrl.setQuery(QString());
    const QStringList codecs{"aac", "h264"};
    // probeStream returns the codecs it found within 30 s; the comparison needs exactly AAC and
    // H.264, in this order.
    QCOMPARE(orvanto::test::probeStream(playUrl.toString(), codecs, 30000), codecs);

    // m_isRtmp drops at once, while the encoder process may take up to 10 s to end.
    m_window->handleCancelRtmpAll();
    QVERIFY(!m_window->m_isRtmp);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_process->state(), QProcess::NotRunning, 10000);
}

void tst_BroadcastRelay::broadcastComesBackWithTheRelay()
{
    // A relay of the test's own, so it can be stopped and started again without touching the
    // shared service relay.
    OwnRelay relay;
    QString error;
    if (QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
            .isEmpty())
        QSKIP("needs nginx");
    QVERIFY2(relay.start(&error), qPrintable(error));
    const QString push = relay.base() + QStringLiteral("/restart_desktop?key=restart-7c21e9");
    const QString play = relay.base() + QStringLiteral("/restart_desktop");
    startBroadcast(push);
    const QStringList codecs{"aac", "h264"};
    QCOMPARE(orvanto::test::probeStream(play, codecs, 30000), codecs);

    // Drains earlier messages, so only those after the stop are searched.
    orvanto::test::takeMessages();
    relay.stop();
    // the encoder loses its connection and ends; the broadcast keeps trying
    QStringList seen;
    // Each call takes the messages that arrived since the last one, so the lambda keeps them in
    // seen across the repeated polls of QTRY.
    auto encoderEnded = [&seen] {
        seen += orvanto::test::takeMessages();
        return std::any_of(seen.cbegin(), seen.cend(),
                           [](const QString& m) { return m.contains(QLatin1String("the encoder ended while broadcasting")); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(encoderEnded(), 15000);
    // The broadcast is still on after its encoder ended.
    QVERIFY(m_window->m_isRtmp);
    QVERIFY2(relay.start(&error), qPrintable(error));
    // 60 s leaves room for the broadcast to notice the relay again and start a new encoder.
    QCOMPARE(orvanto::test::probeStream(play, codecs, 60000), codecs);

    m_window->handleCancelRtmpAll();
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_process->state(), QProcess::NotRunning, 10000);
}

ORVANTO_TEST_MAIN(tst_BroadcastRelay)
#include "tst_broadcastrelay.moc"
