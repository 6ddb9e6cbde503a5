// The multi-teacher session: the platform's session reply choosing the signed-in teacher's
// role, the encoder's arguments, restarts and stop against a fake encoder, refused push
// addresses, the pulls' back-off, and a real push of a camera test source to the relay with
// the three pulls playing on the page.

#include "broadcast/broadcastarguments.h"
#include "constants.h"
#include "demoplatformfixture.h"
#include "fakeencoderlog.h"
#include "mainWidget/videosessionwidget.h"
#include "mediapagesupport.h"
#include "mediaWidget/userdata.h"
#include "mediaWidget/videocamera.h"
#include "mediaWidget/videosession.h"
#include "pagetestsupport.h"
#include "platform/captureinputs.h"
#include "platform/registry.h"
#include "player/qtavplaywidget2.h"
#include "settingdata.h"
#include "testsupport.h"
#include "widgetsupport.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/VideoRenderer.h>

#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QStandardPaths>

#include <memory>

#include <signal.h>

namespace {

// The only camera description that testCamera maps to an input.
const QString kCameraName = QStringLiteral("Integrated Camera: HD WebCam");

// Records each start of the fake encoder; init resets it before every row.
const FakeEncoderLog kEncoderLog(QStringLiteral("session-encoder-starts.log"));

void useEncoder(const QString& fakeMode)
{
    QSettings reg = platform::registry(REG_PATH);
    // An empty mode removes the override, so the configured real encoder runs, as realPushAndPulls
    // needs.
    if (fakeMode.isEmpty()) {
        reg.remove(QStringLiteral("EncoderProgram"));
        return;
    }
    // Sets the mode in the environment before pointing the registry at the fake program. The rows
    // use wait-q, ignore-q and exit.
    qputenv("FAKE_ENCODER_MODE", fakeMode.toUtf8());
    reg.setValue(QStringLiteral("EncoderProgram"), FakeEncoderLog::program());
}

// The camera of this machine: a test source of the encoder's own.
QStringList testCamera(const QString& description)
{
    // Any other description yields no input, which makes buildCamera return an empty list (the "no
    // such camera" row).
    if (description != kCameraName)
        return {};
    // -re reads the lavfi testsrc2 source at its own rate: 640x480 at 25 frames per second.
    return {QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc2=size=640x480:rate=25")};
}

int countMessages(const QStringList& messages, const QString& text)
{
    // Counts by substring, so "send: " also counts a "send:  q 1" line.
    return int(std::count_if(messages.cbegin(), messages.cend(), [&](const QString& m) { return m.contains(text); }));
}

using mediapages::shotPath;
using mediapages::varied;
using mediapages::videoSurface;

// The platform's reply data for a call of the signed-in user.
QJsonObject dataOf(const QString& path, const QJsonObject& body = QJsonObject())
{
    // Gives an empty object when KEY_DATA is missing or is not an object.
    return pages::call(path, body).value(KEY_DATA).toObject();
}

} // namespace

class tst_VideoSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sessionReply_data();
    void sessionReply();
    void secondReplyReplacesTheSession();
    void encoderArguments_data();
    void encoderArguments();
    void refusedPushAddress_data();
    void refusedPushAddress();
    void restartBackoff();
    void stop_data();
    void stop();
    void pullsBackOff();
    void realPushAndPulls();
    void cameraPreviewWithoutACamera();

private:
    // Signs in as the account (the session state as the login window leaves it).
    void signIn(const QString& userName);
    // Looks up children of the current VideoSession; m_page->videoSession() must not be null when
    // it is called.
    template <typename T> T* view(const char* name) const
    {
        return m_page->videoSession()->findChild<T*>(QLatin1String(name));
    }

    DemoPlatformFixture m_demo;
    std::unique_ptr<QScrollArea> m_window;
    // Owned by m_window once setWidget runs; cleared in cleanup after the window, and so the page,
    // is destroyed.
    VideoSessionWidget* m_page = nullptr;
};

void tst_VideoSession::initTestCase()
{
    QVERIFY2(pages::startPlatform(m_demo), qPrintable(m_demo.errorString()));
    QSettings reg = platform::registry(REG_PATH);
    // Assigns the three roles by user name: master demo_teacher, first slave demo_teacher2, second
    // slave demo_teacher3, matching sessionReply_data.
    reg.setValue(REG_SESSION_MASTER_TEACHER, QStringLiteral("demo_teacher"));
    reg.setValue(REG_SESSION_SLAVE_TEACHER1, QStringLiteral("demo_teacher2"));
    reg.setValue(REG_SESSION_SLAVE_TEACHER2, QStringLiteral("demo_teacher3"));
    // Camera descriptions are resolved through testCamera, so the encoder arguments name the test
    // source.
    platform::CaptureInputs::setCameraLookup(testCamera);
}

void tst_VideoSession::init()
{
    kEncoderLog.reset();
    useEncoder(QStringLiteral("wait-q"));
    m_window = std::make_unique<QScrollArea>();
    m_window->setWidgetResizable(true);
    m_page = new VideoSessionWidget();
    m_page->setCameraName(kCameraName);
    // An empty microphone name selects the default source (see encoderArguments).
    m_page->setMicName(QString());
    m_window->setWidget(m_page);
    m_window->resize(1300, 800);
    m_window->show();
    // Drains the log messages collected so far, so each row inspects only its own.
    orvanto::test::takeMessages();
}

void tst_VideoSession::cleanup()
{
    // Leaves the page before the window is destroyed, which ends the push and the pulls
    // (realPushAndPulls checks this).
    m_page->leaveMainWid();
    m_window.reset();
    m_page = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The platform is reset after the page is gone, so no request of the page outlives the row's
    // state.
    m_demo.reset();
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void tst_VideoSession::signIn(const QString& userName)
{
    const auto accounts = m_demo.server().accounts();
    for (const demo::Credentials& account : accounts) {
        // A failed check inside this helper returns from signIn only; the calling test goes on
        // with whatever session is open.
        if (account.userName != userName)
            continue;
        QVERIFY(pages::openSession(account));
        QCOMPARE(UserData::getInstance()->m_userName, userName);
        return;
    }
    QFAIL("no such account");
}

void tst_VideoSession::sessionReply_data()
{
    QTest::addColumn<QString>("user");
    // Stored as int and cast back in sessionReply.
    QTest::addColumn<int>("fault");   // demo::Fault::Kind
    // role is the key of the session reply whose push address the page must use.
    QTest::addColumn<QString>("role"); // whose push is used; empty: no push
    QTest::addColumn<bool>("viewMade");

    QTest::newRow("master teacher") << "demo_teacher" << int(demo::Fault::None) << "master_teacher" << true;
    QTest::newRow("first slave teacher") << "demo_teacher2" << int(demo::Fault::None) << "slave_teacher1" << true;
    QTest::newRow("second slave teacher") << "demo_teacher3" << int(demo::Fault::None) << "slave_teacher2" << true;
    // A student gets a view, but it neither pushes nor counts as an active session.
    QTest::newRow("a student holds no role") << "demo_student" << int(demo::Fault::None) << "" << true;
    QTest::newRow("malformed reply") << "demo_teacher" << int(demo::Fault::MalformedJson) << "" << false;
    QTest::newRow("code 0") << "demo_teacher" << int(demo::Fault::CodeZero) << "" << false;
    QTest::newRow("code as a number") << "demo_teacher" << int(demo::Fault::CodeNumber) << "" << false;
    QTest::newRow("data not an object") << "demo_teacher" << int(demo::Fault::DataNotObject) << "" << false;
    QTest::newRow("dropped connection") << "demo_teacher" << int(demo::Fault::DropConnection) << "" << false;
}

void tst_VideoSession::sessionReply()
{
    QFETCH(QString, user);
    QFETCH(int, fault);
    QFETCH(QString, role);
    QFETCH(bool, viewMade);
    signIn(user);
    // the addresses as the platform gives them to this account
    const QJsonObject session =
        dataOf(QStringLiteral("/live/session/index"), {{QStringLiteral("lc_id"), QStringLiteral("1001")}});
    for (const QString& secret : m_demo.server().secrets())
        orvanto::test::addSecret(secret);
    // Set after the direct call, so only the page's request meets the fault.
    if (fault != demo::Fault::None)
        m_demo.server().setFault(QStringLiteral("/live/session/index"), {demo::Fault::Kind(fault)});

    m_page->setCourseId(QStringLiteral("1001"));
    m_page->loadMainWid();
    QTRY_COMPARE_WITH_TIMEOUT(m_demo.server().requests(QStringLiteral("/live/session/index")).size(), 2, 10000);
    // A cleared cursor means the page has handled the session reply.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::overrideCursor(), nullptr, 10000);
    if (!viewMade) {
        QVERIFY(!m_page->videoSession());
        return;
    }
    QVERIFY(m_page->videoSession());
    VideoSession* view = m_page->videoSession();
    QCOMPARE(view->isPushing(), !role.isEmpty());
    QCOMPARE(view->isSessionActive(), !role.isEmpty());
    if (role.isEmpty())
        return;
    const QString push = session.value(role).toObject().value(QStringLiteral("push")).toString();
    QVERIFY(BroadcastArguments::isPushAddress(push));
    QCOMPARE(view->arguments().constLast(), push);
    // the push logs its argument list without its last element, the push address
    QString listed;
    // QDebug writes when the temporary is destroyed at the end of this statement and adds trailing
    // spaces, hence the trimmed() below.
    QDebug(&listed) << BroadcastArguments::withoutAddress(view->arguments());
    // Exactly one start line is logged, and it must end with the argument list minus the address.
    const QStringList started = orvanto::test::takeMessages().filter(QStringLiteral("VideoSession::handleRtmpAll > "));
    QCOMPARE(started.size(), 1);
    QVERIFY2(started.first().endsWith(listed.trimmed()), qPrintable(started.first()));
    QTRY_COMPARE_WITH_TIMEOUT(kEncoderLog.starts().size(), 1, 10000);
    // Each player pulls one role's address, including the signed-in teacher's own master stream.
    const std::pair<const char*, const char*> pulls[] = {
        {"masterPlayer", "master_teacher"}, {"player1", "slave_teacher1"}, {"player2", "slave_teacher2"}};
    for (const auto& [name, key] : pulls) {
        const QString pull = session.value(QLatin1String(key)).toObject().value(QStringLiteral("pull")).toString();
        QVERIFY(!pull.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(this->view<QtAVPlayWidget2>(name)->currentFile(), pull, 10000);
    }
}

void tst_VideoSession::secondReplyReplacesTheSession()
{
    signIn(QStringLiteral("demo_teacher"));
    for (const QString& secret : m_demo.server().secrets())
        orvanto::test::addSecret(secret);
    m_page->setCourseId(QStringLiteral("1001"));
    m_page->loadMainWid();
    // Waits for the first view to push, then holds it in a QPointer, which becomes null once that
    // view is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->videoSession() && m_page->videoSession()->isPushing(), 10000);
    QPointer<VideoSession> first = m_page->videoSession();
    QTRY_COMPARE_WITH_TIMEOUT(first->encoder()->state(), QProcess::Running, 10000);
    orvanto::test::takeMessages();

    // A second session reply builds a new view in place of the first.
    m_page->loadMainWid();
    QTRY_VERIFY_WITH_TIMEOUT(m_page->videoSession() != first, 10000);
    // the first view's push ended with "q", and the view goes
    QCOMPARE(countMessages(orvanto::test::takeMessages(), QStringLiteral("send:  q 1")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);
    QVERIFY(m_page->videoSession()->isPushing());
    // Two encoder starts in total: one per view.
    QTRY_COMPARE_WITH_TIMEOUT(kEncoderLog.starts().size(), 2, 10000);
    // one row of the page holds the view
    QCOMPARE(m_page->findChildren<VideoSession*>().size(), 1);
}

void tst_VideoSession::encoderArguments_data()
{
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("microphone");
    // Compared as a prefix of the joined arguments, so later options are not fixed here.
    QTest::addColumn<QString>("expected"); // joined by "|"; empty: no push

    const QString tail = QStringLiteral(
        "|-filter:v|scale=640:480|-aspect|640:480|-vcodec|libx264|-r|25|-vb|1500000|-c:a|aac|-ac|2|-ar|44100|-ab|"
        "64000|-pix_fmt|yuv420p");
    // Device names that contain blanks must each stay a single element, not be split at the
    // blanks.
    QTest::newRow("named devices with blanks stay one argument each")
        << kCameraName << "alsa_input.usb Mic" << "-y|-re|-f|lavfi|-i|testsrc2=size=640x480:rate=25|-f|pulse|-i|"
                                                  "alsa_input.usb Mic"
                                                      + tail;
    QTest::newRow("no microphone chosen: the default source")
        << kCameraName << "" << "-y|-re|-f|lavfi|-i|testsrc2=size=640x480:rate=25|-f|pulse|-i|default" + tail;
    QTest::newRow("no such camera") << "Other camera" << "" << "";
}

void tst_VideoSession::encoderArguments()
{
    QFETCH(QString, camera);
    QFETCH(QString, microphone);
    QFETCH(QString, expected);
    const QString push = QStringLiteral("rtmp://127.0.0.1:1935/live/session?key=args-5d2e");
    const QStringList args = BroadcastArguments::buildCamera(camera, microphone, push,
                                                             platform::CaptureInputs(QStringLiteral(":5"),
                                                                                     QStringLiteral("sink.monitor")));
    if (expected.isEmpty()) {
        QCOMPARE(args, QStringList());
        return;
    }
    QVERIFY2(args.join(QLatin1Char('|')).startsWith(expected), qPrintable(args.join(QLatin1Char(' '))));
    // The last three arguments are always -f flv followed by the push address.
    QCOMPARE(args.mid(args.size() - 3), (QStringList{"-f", "flv", push}));
    // Searched anywhere in the list, since they are not part of the compared prefix.
    QVERIFY(args.contains(QStringLiteral("-preset")) && args.contains(QStringLiteral("-tune")));
}

void tst_VideoSession::refusedPushAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("empty") << QString();
    QTest::newRow("local file") << QStringLiteral("/tmp/session.flv");
    QTest::newRow("file URL") << QStringLiteral("file:///tmp/session.flv");
    QTest::newRow("http") << QStringLiteral("http://127.0.0.1/live/x");
    QTest::newRow("rtmp without host") << QStringLiteral("rtmp:///live/x");
}

void tst_VideoSession::refusedPushAddress()
{
    QFETCH(QString, address);
    // Builds a fresh view directly, without a platform reply.
    m_page->resetVideoSession();
    VideoSession* view = m_page->videoSession();
    const QString pull = QStringLiteral("rtmp://127.0.0.1:9/live/pull");
    // Arguments in order: push address, master pull, two more pulls, one more string, camera.
    view->startSession(address, pull, QString(), QString(), QString(), kCameraName);
    QVERIFY(!view->isPushing());
    QCOMPARE(view->encoder()->state(), QProcess::NotRunning);
    // the pulls go on
    QVERIFY(view->isSessionActive());
    QTRY_COMPARE_WITH_TIMEOUT(this->view<QtAVPlayWidget2>("masterPlayer")->currentFile(), pull, 10000);
    // The refused address must not start the encoder even once.
    QCOMPARE(kEncoderLog.starts(), QStringList());
}

void tst_VideoSession::restartBackoff()
{
    // In exit mode the fake encoder ends at once, so every start fails quickly.
    useEncoder(QStringLiteral("exit"));
    m_page->resetVideoSession();
    VideoSession* view = m_page->videoSession();
    view->startSession(QStringLiteral("rtmp://127.0.0.1:1935/live/backoff?key=backoff-3c1d"), QString(), QString(),
                       QString(), QString(), kCameraName);
    orvanto::test::addSecret(QStringLiteral("backoff-3c1d"));
    QVERIFY(view->isPushing());
    // Three failures: start, wait 1000 ms, start, wait 2000 ms, start. The third failure schedules
    // a 4000 ms wait that is not run before the cancel below.
    QTRY_COMPARE_WITH_TIMEOUT(view->encoderFailures(), 3, 20000);
    QStringList delays;
    for (const QString& m : orvanto::test::takeMessages()) {
        const int at = m.indexOf(QStringLiteral("restart in ms "));
        if (at >= 0)
            delays << m.mid(at + 14).section(QLatin1Char(' '), 0, 0);
    }
    // waits that double after each quick failure, and one start after each wait
    QCOMPARE(delays, (QStringList{"1000", "2000", "4000"}));
    QCOMPARE(kEncoderLog.starts().size(), 3);

    // The cancel ends the push, with the encoder left not running.
    view->handleCancelRtmp();
    QVERIFY(!view->isPushing());
    QCOMPARE(view->encoder()->state(), QProcess::NotRunning);
}

void tst_VideoSession::stop_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("destroy"); // else handleCancelRtmp()
    QTest::newRow("encoder that quits on q") << "wait-q" << false;
    QTest::newRow("encoder that ignores q") << "ignore-q" << false;
    // The view is deleted directly instead of being cancelled, with an encoder that ignores q.
    QTest::newRow("view destroyed, encoder that ignores q") << "ignore-q" << true;
}

void tst_VideoSession::stop()
{
    QFETCH(QString, mode);
    QFETCH(bool, destroy);
    useEncoder(mode);
    m_page->resetVideoSession();
    VideoSession* view = m_page->videoSession();
    view->startSession(QStringLiteral("rtmp://127.0.0.1:1935/live/stop?key=stop-8e4f"), QString(), QString(),
                       QString(), QString(), kCameraName);
    orvanto::test::addSecret(QStringLiteral("stop-8e4f"));
    QTRY_COMPARE_WITH_TIMEOUT(view->encoder()->state(), QProcess::Running, 10000);
    const qint64 pid = view->encoder()->processId();
    // a second start while the push runs starts no second encoder
    view->handleRtmpAll();
    // The second start keeps the same encoder process.
    QCOMPARE(view->encoder()->processId(), pid);
    orvanto::test::takeMessages();

    // Deleting the view must clear the page's pointer to it (checked below).
    if (destroy)
        delete view;
    else
        view->handleCancelRtmp();
    // Exactly one q is sent, whether the encoder obeys it or not.
    QCOMPARE(countMessages(orvanto::test::takeMessages(), QStringLiteral("send:  q 1")), 1);
    // no encoder is left behind
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, 10000);
    if (destroy) {
        QVERIFY(!m_page->videoSession());
        return;
    }
    QVERIFY(!view->isPushing());
    // a second stop sends nothing
    view->handleCancelRtmp();
    // Once stopped, a cancel writes nothing to the encoder.
    QCOMPARE(countMessages(orvanto::test::takeMessages(), QStringLiteral("send: ")), 0);
}

void tst_VideoSession::pullsBackOff()
{
    m_page->resetVideoSession();
    VideoSession* view = m_page->videoSession();
    // nothing listens there: every replay fails
    view->startSession(QString(), QStringLiteral("rtmp://127.0.0.1:9/live/nobody"), QString(), QString(), QString(),
                       kCameraName);
    QStringList delays;
    // Drains the messages, appends every "replay in ms " number (13 is that prefix's length) and
    // returns how many have been collected so far.
    auto replayDelays = [&delays] {
        for (const QString& m : orvanto::test::takeMessages()) {
            const int at = m.indexOf(QStringLiteral("replay in ms "));
            if (at >= 0)
                delays << m.mid(at + 13).trimmed();
        }
        return delays.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(replayDelays() >= 2, 20000);
    // The replay waits start at 1000 ms and double.
    QCOMPARE(delays.mid(0, 2), (QStringList{"1000", "2000"}));

    // after the session, an error schedules nothing
    view->closeVideoSessionWidget();
    QVERIFY(!view->isSessionActive());
    // Drains the messages that were still pending before the close, so only those after the close
    // are counted.
    replayDelays();
    delays.clear();
    // Triggers the master player's error handler directly; a closed session must schedule no
    // replay.
    view->handleMasterError();
    QCOMPARE(replayDelays(), 0);
}

void tst_VideoSession::realPushAndPulls()
{
    const QString base = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    if (base.isEmpty() || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the RTMP relay and PulseAudio (scripts/lib/with-services)");
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QSKIP("needs ffprobe");
    // Uses the real encoder for this row.
    useEncoder(QString());
    QProcess slave1;
    QProcess slave2;
    // Two real pushes that feed the two slave pulls.
    QVERIFY(orvanto::test::startRtmpPush(slave1, base + QStringLiteral("/session_test_slave1"), true, 90));
    QVERIFY(orvanto::test::startRtmpPush(slave2, base + QStringLiteral("/session_test_slave2"), true, 90));

    m_page->resetVideoSession();
    VideoSession* view = m_page->videoSession();
    const QString key = QStringLiteral("real-push-61b7f0");
    orvanto::test::addSecret(key);
    const QString master = base + QStringLiteral("/session_test_master");
    // Pushes to the master stream with the key as a query and pulls the same stream without it.
    view->startSession(master + QStringLiteral("?key=") + key, master, base + QStringLiteral("/session_test_slave1"),
                       base + QStringLiteral("/session_test_slave2"), QString(), kCameraName);
    QVERIFY(view->isPushing());
    QTRY_COMPARE_WITH_TIMEOUT(view->encoder()->state(), QProcess::Running, 10000);
    const QStringList codecs{QStringLiteral("aac"), QStringLiteral("h264")};
    // The relay's master stream carries the aac audio and h264 video that the arguments ask for.
    QCOMPARE(orvanto::test::probeStream(master, codecs), codecs);

    // the three pulls play, at their sizes, with a picture each
    const std::pair<const char*, QSize> views[] = {
        {"masterPlayer", QSize(640, 480)}, {"player1", QSize(320, 240)}, {"player2", QSize(320, 240)}};
    for (const auto& [name, size] : views) {
        auto* player = this->view<QtAVPlayWidget2>(name);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 30000);
        QCOMPARE(player->size(), size);
        QVERIFY(player->isVisible());
        QTRY_VERIFY2_WITH_TIMEOUT(varied(videoSurface(player)) > 200, name, 20000);
        QtAV::VideoRenderer* renderer = player->player()->renderer();
        // The renderer's widget must have the same size as its player.
        QCOMPARE(renderer->widget()->size(), size);
    }
    orvanto::test::shownPicture(m_window.get()).save(shotPath(QStringLiteral("session.png")));

    // leaving the page ends the push and the pulls
    m_page->leaveMainWid();
    QVERIFY(!view->isPushing());
    // Leaving the page stops the encoder and all three players.
    QTRY_COMPARE_WITH_TIMEOUT(view->encoder()->state(), QProcess::NotRunning, 10000);
    for (const auto& [name, size] : views)
        QTRY_VERIFY_WITH_TIMEOUT(!this->view<QtAVPlayWidget2>(name)->isPlaying(), 10000);
    orvanto::test::stopRtmpPush(slave1);
    orvanto::test::stopRtmpPush(slave2);
}

void tst_VideoSession::cameraPreviewWithoutACamera()
{
    // This machine has no camera: the preview opens the system's default, which fails and
    // says so in the warning box, and the window still closes as asked.
    platform::registry(REG_PATH).setValue(REG_RTMP_CAMERA, kCameraName);
    VideoCamera preview;
    preview.show();
    // Arms the dismissal of the next modal box before the start that opens it.
    orvanto::test::closeNextModal(true);
    preview.startVideoCamera();
    QVERIFY(preview.camera());
    QTRY_COMPARE_WITH_TIMEOUT(orvanto::test::lastModalTitle(), QStringLiteral("VideoCamera error"), 10000);
    QSignalSpy closed(&preview, &VideoCamera::clickedClosed);
    preview.close();
    QCOMPARE(closed.count(), 1);
    // After closing, the camera is back in QCamera::UnloadedState.
    QCOMPARE(preview.camera()->state(), QCamera::UnloadedState);
}

ORVANTO_TEST_MAIN(tst_VideoSession)
#include "tst_videosession.moc"
