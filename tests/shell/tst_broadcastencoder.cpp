// The main window's desktop broadcast against a fake encoder: the capture area it keeps,
// the start with its checks, restarts with back-off, the stop with "q", and what of the
// push address reaches the debug output.

#include "broadcast/broadcastarguments.h"
#include "broadcast/encoderrunner.h"
#include "constants.h"
#include "fakeencoderlog.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/allinfowidget.h"
#include "mainwindow.h"
#include "mediaWidget/basemediadata.h"
#include "mediaWidget/livemediawidget.h"
#include "mediaWidget/teachertrainwid.h"
#include "mediaWidget/trunswidget.h"
#include "platform/registry.h"
#include "screenshoot.h"
#include "screensizesetting.h"
#include "settingdata.h"
#include "testsupport.h"
#include "widgets/screenpreview.h"
#include "widgetsupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

#include <memory>

namespace {

// Stream key at the end of the push address. It is registered with the guard on its own, and
// startArguments checks that it never appears in the encoder's arguments.
const QString kStreamKey = QStringLiteral("teacher-desk-7f3a9c");

// Loopback push address. Tests expect the window's own argument list to end with this full string,
// while the arguments the encoder logs end at host and port only.
QString pushAddress()
{
    return QStringLiteral("rtmp://127.0.0.1:1935/live/") + kStreamKey;
}

// Records each start of the fake encoder, one string of arguments per start. init resets it, so
// every test counts only its own starts.
const FakeEncoderLog kEncoderLog(QStringLiteral("encoder-starts.log"));

// Reads back the capture area stored under the capture registry path. A missing start_x gives a
// null QRect, which is the "nothing written" value in selectedRect_data. Because init deletes that
// registry file, every test begins from null.
QRect captureSettings()
{
    QSettings reg = platform::registry(REG_CAPTURE_PATH);
    if (!reg.contains(QStringLiteral("start_x")))
        return QRect();
    return QRect(reg.value(QStringLiteral("start_x")).toInt(), reg.value(QStringLiteral("start_y")).toInt(),
                 reg.value(QStringLiteral("capture_width")).toInt(), reg.value(QStringLiteral("capture_height")).toInt());
}

// Counts messages that contain text as a substring, so a message matching twice still counts once.
// The exactly-once checks below rely on this.
int countMessages(const QStringList& messages, const QString& text)
{
    return int(std::count_if(messages.cbegin(), messages.cend(), [&](const QString& m) { return m.contains(text); }));
}

} // namespace

// Each test gets a fresh MainWindow built in init and destroyed in cleanup, so no broadcast, timer
// or process outlives a test.
class tst_BroadcastEncoder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void selectedRect_data();
    void selectedRect();
    void startArguments_data();
    void startArguments();
    void refusedAddress_data();
    void refusedAddress();
    void stop_data();
    void stop();
    void restartWaits_data();
    void restartWaits();
    void movedFrameTakesEffectAtNextStart();
    void secondStartWhileBroadcasting();
    void customAreaAndSecondStartDuringSelection();
    void closeStopsOnce();
    void teacherDetailsShowTheCapturedArea();
    void outputLinesWithoutTheAddress();
    void cardStartsTheBroadcast_data();
    void cardStartsTheBroadcast();

private:
    // Ticks the microphone and system-sound boxes, found by object name in the info widget.
    // Renaming them in the form breaks every test that starts a broadcast.
    void setAudio(bool microphone, bool systemSound);
    // Chooses the fake's behaviour through the environment and the encoder program through the
    // registry. stop and restartWaits call it after init has built the window, and their
    // expectations depend on the new mode applying at the next start.
    void useFakeEncoder(const QString& mode, bool runnable = true);

    // Owned here. closeStopsOnce resets it early to check what destruction sends.
    std::unique_ptr<MainWindow> m_window;
};

void tst_BroadcastEncoder::initTestCase()
{
    // The guard gets both the full address and the bare key, so a message holding either one alone
    // is still caught.
    orvanto::test::installGuard();
    orvanto::test::addSecret(pushAddress());
    orvanto::test::addSecret(kStreamKey);
    // Points the window's HTTP server setting at a loopback address.
    SettingData::getInstance().setHttpServer(QStringLiteral("http://127.0.0.1:9"));
}

void tst_BroadcastEncoder::init()
{
    // Order matters: every stored setting is cleared and the fake configured before the window is
    // constructed, so the window starts from defaults. takeMessages last drops whatever
    // construction logged.
    kEncoderLog.reset();
    QFile::remove(platform::registryFilePath(REG_CAPTURE_PATH));
    platform::registry(REG_PATH).remove(QStringLiteral("screenSize"));
    SettingData::getInstance().setScaleScreenSize(0);
    // Default mode: the fake keeps running until it is sent q, which is the first row of
    // stop_data.
    useFakeEncoder(QStringLiteral("wait-q"));
    m_window = std::make_unique<MainWindow>();
    setAudio(false, true);
    orvanto::test::takeMessages();
}

void tst_BroadcastEncoder::cleanup()
{
    m_window.reset();
    // Flushes objects queued with deleteLater during the window's teardown, so they are gone
    // before the next init builds a new window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_BroadcastEncoder::setAudio(bool microphone, bool systemSound)
{
    m_window->m_allInfoWid->findChild<QCheckBox*>(QStringLiteral("checkBox_mic"))->setChecked(microphone);
    m_window->m_allInfoWid->findChild<QCheckBox*>(QStringLiteral("checkBox_virMic"))->setChecked(systemSound);
}

void tst_BroadcastEncoder::useFakeEncoder(const QString& mode, bool runnable)
{
    qputenv("FAKE_ENCODER_MODE", mode.toUtf8());
    // A program path under the test home that does not exist, so the process fails to start and
    // logs no start.
    const QString program = runnable ? FakeEncoderLog::program()
                                     : orvanto::test::homeDir() + QStringLiteral("/no-such-encoder");
    platform::registry(REG_PATH).setValue(QStringLiteral("EncoderProgram"), program);
}

void tst_BroadcastEncoder::selectedRect_data()
{
    // Taken from the real primary screen so the corner row fits whatever screen the test runs on.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("kept");
    QTest::addColumn<QRect>("written"); // null: nothing written

    // Odd sizes round up to even: 801 by 451 becomes 802 by 452. The rounded rect is both kept and
    // written.
    QTest::newRow("odd size goes up to even") << QRect(0, 0, 801, 451) << QRect(0, 0, 802, 452)
                                              << QRect(0, 0, 802, 452);
    QTest::newRow("even size unchanged") << QRect(100, 50, 1366, 768) << QRect(100, 50, 1366, 768)
                                         << QRect(100, 50, 1366, 768);
    // A zero-width area stays in memory exactly as given, but captureSettings must still read
    // null.
    QTest::newRow("no width: kept, not written") << QRect(10, 10, 0, 300) << QRect(10, 10, 0, 300) << QRect();
    // Example on 1920 by 1080: the rect starts at 1820,1030 and its width rounds to 402. It is
    // pulled back to 1518,780 so its right edge lands on 1920 and its bottom on 1080.
    QTest::newRow("past the screen's corner moves back onto it")
        << QRect(screen.width() - 100, screen.height() - 50, 401, 300)
        << QRect(screen.width() - 402, screen.height() - 300, 402, 300)
        << QRect(screen.width() - 402, screen.height() - 300, 402, 300);
}

void tst_BroadcastEncoder::selectedRect()
{
    QFETCH(QRect, rect);
    QFETCH(QRect, kept);
    QFETCH(QRect, written);
    m_window->handleSelectedRect(rect);
    // Checks the in-memory rect and the stored one separately, since the zero-width row has them
    // differ.
    QCOMPARE(m_window->m_selectedRect, kept);
    QCOMPARE(captureSettings(), written);
}

void tst_BroadcastEncoder::startArguments_data()
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QTest::addColumn<QString>("screenSize");
    QTest::addColumn<QPoint>("storedStart");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("microphone");
    QTest::addColumn<bool>("systemSound");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QString>("audio");  // the audio part of the arguments
    QTest::addColumn<QString>("output"); // "-s WxH" or empty
    // True rows expect a modal during the start; its text is checked and it is answered yes.
    QTest::addColumn<bool>("asksForAudio");

    // Only this prefix is matched; the device name after -i is not checked.
    const QString sys = QStringLiteral("-f pulse -i ");
    QTest::newRow("full screen, system sound") << QStringLiteral("全屏") << QPoint() << 0 << false << true << screen
                                               << sys << "" << false;
    QTest::newRow("no setting is full screen") << QString() << QPoint() << 0 << false << true << screen << sys << ""
                                               << false;
    // The stored start places the preset area. Scale 3 adds an output size of 852 by 480, while
    // the capture stays 1366 by 768.
    QTest::newRow("preset size at the stored start, scaled") << QStringLiteral("1366X768") << QPoint(100, 50) << 3
                                                             << false << true << QRect(100, 50, 1366, 768) << sys
                                                             << "-s 852x480" << false;
    // A lower-case x separator does not parse, so the start falls back to full screen and also
    // ignores the stored start.
    QTest::newRow("unparsable size is full screen") << QStringLiteral("1366x768") << QPoint(100, 50) << 0 << false
                                                    << true << screen << sys << "" << false;
    QTest::newRow("no audio chosen: asked, then system sound")
        << QStringLiteral("640X480") << QPoint() << 0 << false << false << QRect(0, 0, 640, 480) << sys << ""
        << true;
    // With both sources on, the audio is mixed through amix over two inputs instead of the single
    // system-sound input.
    QTest::newRow("microphone and system sound mixed")
        << QStringLiteral("640X480") << QPoint() << 0 << true << true << QRect(0, 0, 640, 480)
        << "-filter_complex amix=inputs=2:duration=first:dropout_transition=0" << "" << false;
}

void tst_BroadcastEncoder::startArguments()
{
    QFETCH(QString, screenSize);
    QFETCH(QPoint, storedStart);
    QFETCH(int, scale);
    QFETCH(bool, microphone);
    QFETCH(bool, systemSound);
    QFETCH(QRect, area);
    QFETCH(QString, audio);
    QFETCH(QString, output);
    QFETCH(bool, asksForAudio);

    // Empty means leave it unset. init already removed it, so the second row tests a missing
    // setting.
    if (!screenSize.isEmpty())
        platform::registry(REG_PATH).setValue(QStringLiteral("screenSize"), screenSize);
    // QPoint() is 0,0, so a stored start of exactly 0,0 cannot be expressed by this column; such
    // rows store nothing.
    if (!storedStart.isNull()) {
        QSettings capture = platform::registry(REG_CAPTURE_PATH);
        capture.setValue(QStringLiteral("start_x"), storedStart.x());
        capture.setValue(QStringLiteral("start_y"), storedStart.y());
    }
    SettingData::getInstance().setScaleScreenSize(scale);
    setAudio(microphone, systemSound);
    // Queued before the call because the modal opens and must be answered while handleRtmpAll is
    // still running.
    if (asksForAudio)
        orvanto::test::closeNextModal(true);

    m_window->handleRtmpAll(pushAddress(), QStringLiteral("rtmp://127.0.0.1:1935/live/camera"));
    if (asksForAudio)
        QCOMPARE(orvanto::test::lastModalText(), QStringLiteral("请设置音频输入"));
    QVERIFY(m_window->m_isRtmp);
    // The encoder starts asynchronously, so the test waits up to ten seconds for its first logged
    // start.
    QTRY_COMPARE_WITH_TIMEOUT(kEncoderLog.starts().size(), 1, 10000);
    const QString args = kEncoderLog.starts().first();
    // Expected x11grab input: size, then display and offset. With DISPLAY ":0" and area
    // 100,50,1366,768 this gives "-video_size 1366x768 -i :0+100,50".
    const QString video = QStringLiteral("-video_size %1x%2 -i %3+%4,%5")
                              .arg(area.width())
                              .arg(area.height())
                              .arg(qEnvironmentVariable("DISPLAY"))
                              .arg(area.x())
                              .arg(area.y());
    QVERIFY2(args.startsWith(QStringLiteral("-y -framerate 25 -f x11grab")), qPrintable(args));
    QVERIFY2(args.contains(video), qPrintable(args));
    QVERIFY2(args.contains(audio), qPrintable(args));
    // A " -s " appears exactly when an output size is expected, so unscaled rows must carry no
    // scaling.
    QCOMPARE(args.contains(QStringLiteral(" -s ")), !output.isEmpty());
    if (!output.isEmpty())
        QVERIFY2(args.contains(output), qPrintable(args));
    // the application, stream name and key reach the encoder through a file, not its command line
    QVERIFY2(QRegularExpression(QStringLiteral("-f flv -fpre \\S+ rtmp://127\\.0\\.0\\.1:1935$")).match(args).hasMatch(),
             qPrintable(args));
    // Besides the anchored end checked above, the key must not appear anywhere in the arguments.
    QVERIFY(!args.contains(kStreamKey));
    // The start writes the area it used back to the capture settings, the full screen included.
    QCOMPARE(captureSettings(), area);
    // the frame's 2-pixel border lies just outside the area
    QVERIFY(m_window->m_screenSizeSetting && m_window->m_screenSizeSetting->isVisible());
    // Example: area 100,50,1366,768 gives a frame at 98,48 sized 1370 by 772.
    QCOMPARE(m_window->m_screenSizeSetting->frameRect(), area.adjusted(-2, -2, 2, 2));
}

void tst_BroadcastEncoder::refusedAddress_data()
{
    QTest::addColumn<QString>("address");
    // Anything that is not an rtmp address is refused, including the empty string.
    QTest::newRow("local file") << QStringLiteral("/tmp/lesson.flv");
    QTest::newRow("file URL") << QStringLiteral("file:///tmp/lesson.flv");
    QTest::newRow("http") << QStringLiteral("http://127.0.0.1/live/x");
    QTest::newRow("empty") << QString();
}

void tst_BroadcastEncoder::refusedAddress()
{
    QFETCH(QString, address);
    // Queued first because the refusal shows its modal inside handleRtmpAll.
    orvanto::test::closeNextModal(true);
    m_window->handleRtmpAll(address, QString());
    QCOMPARE(orvanto::test::lastModalText(), QStringLiteral("直播地址无效，无法开始直播"));
    // A refusal leaves no broadcast flag, no frame, no process, no pending restart and no logged
    // start.
    QVERIFY(!m_window->m_isRtmp);
    QVERIFY(!m_window->m_screenSizeSetting);
    // nothing runs and nothing is due to start
    QCOMPARE(m_window->m_process->state(), QProcess::NotRunning);
    QVERIFY(!m_window->m_restartTimer->isActive());
    QCOMPARE(kEncoderLog.starts(), QStringList());
}

void tst_BroadcastEncoder::stop_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("steps"); // what the stop had to do after "q"
    // An encoder that obeys q needs no further steps.
    QTest::newRow("encoder that quits on q") << QStringLiteral("wait-q") << QStringList();
    // the fake ignores SIGTERM too
    QTest::newRow("encoder that ignores q") << QStringLiteral("ignore-q")
                                            << QStringList{"terminating it", "killing it"};
}

void tst_BroadcastEncoder::stop()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, steps);
    useFakeEncoder(mode);
    // Shortens the runner's grace so the ignore-q row gets through terminate and kill well inside
    // the ten-second wait.
    m_window->m_encoder->setStopGraceMs(200);
    m_window->handleRtmpAll(pushAddress(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_process->state(), QProcess::Running, 10000);

    // the event loop goes on while the encoder is being stopped
    int ticks = 0;
    // Counts event-loop turns during the stop. A positive count in the ignore-q row shows the
    // escalation does not block the GUI.
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
    tick.start(10);
    // Returns before the process has ended. In the ignore-q row it is still running right after.
    m_window->handleCancelRtmpAll();
    QVERIFY(!m_window->m_isRtmp);
    QVERIFY(!m_window->m_screenSizeSetting);
    QStringList seen = orvanto::test::takeMessages();
    // Exactly one q is written; the expected text has two spaces after "send:".
    QCOMPARE(countMessages(seen, QStringLiteral("send:  q 1")), 1);
    if (mode == QLatin1String("ignore-q"))
        QCOMPARE(m_window->m_process->state(), QProcess::Running);
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_process->state(), QProcess::NotRunning, 10000);
    if (mode == QLatin1String("ignore-q"))
        QVERIFY(ticks > 0);
    seen += orvanto::test::takeMessages();
    // Each escalation step the row lists is logged exactly once.
    for (const QString& step : qAsConst(steps))
        QCOMPARE(countMessages(seen, step), 1);
    // nothing starts it again
    QVERIFY(!m_window->m_restartTimer->isActive());
    // Still only the first start: the exit caused by the stop schedules no restart.
    QCOMPARE(kEncoderLog.starts().size(), 1);

    // a stop while nothing broadcasts writes no "q"
    m_window->handleCancelRtmpAll();
    // A second cancel writes nothing to a process that is not running.
    QCOMPARE(countMessages(orvanto::test::takeMessages(), QStringLiteral("send: ")), 0);
}

void tst_BroadcastEncoder::restartWaits_data()
{
    QTest::addColumn<bool>("runnable");
    QTest::newRow("encoder that exits at once") << true;
    QTest::newRow("encoder that cannot start") << false;
}

void tst_BroadcastEncoder::restartWaits()
{
    QFETCH(bool, runnable);
    // In exit mode the fake ends at once, so every start counts as a quick failure.
    useFakeEncoder(QStringLiteral("exit"), runnable);
    // waits of a tenth of the real ones; RestartBackoff's own test has those
    m_window->m_encoder->setBackoff(RestartBackoff(100));
    QElapsedTimer clock;
    clock.start();
    m_window->handleRtmpAll(pushAddress(), QString());
    QVERIFY(m_window->m_isRtmp);

    QStringList seen;
    // Messages are drained on each poll, so they are gathered across polls before counting.
    auto scheduled = [&seen] {
        seen += orvanto::test::takeMessages();
        return countMessages(seen, QStringLiteral("restart in ms "));
    };
    // Waits until the third restart has been scheduled.
    QTRY_COMPARE_WITH_TIMEOUT(scheduled(), 3, 30000);
    const qint64 elapsed = clock.elapsed();
    // the first failure waits a second, the second two, and so on; each restart comes from the
    // restart timer, after the wait the window chose
    QStringList events;
    // Reduces the log to an ordered list of scheduled waits and timer expiries, dropping all other
    // messages.
    for (const QString& message : qAsConst(seen)) {
        if (message.contains(QLatin1String("restart in ms ")))
            events << message.mid(message.indexOf(QLatin1String("restart in ms "))).trimmed();
        else if (message.contains(QLatin1String("must to again connect")))
            events << QStringLiteral("timer ran out");
    }
    // The third wait has no expiry after it because the test stops before its timer fires.
    QCOMPARE(events, (QStringList{"restart in ms 100 quick failures 1", "timer ran out",
                                  "restart in ms 200 quick failures 2", "timer ran out",
                                  "restart in ms 400 quick failures 3"}));
    QCOMPARE(m_window->m_restartTimer->interval(), 400);
    // the two waits before the third failure really passed (a coarse timer may end 5% early)
    QVERIFY2(elapsed >= 300 * 95 / 100, qPrintable(QString::number(elapsed)));
    // Only a runnable encoder logs starts; one that cannot start logs none, though its restarts
    // are still scheduled.
    if (runnable)
        QCOMPARE(kEncoderLog.starts().size(), 3);

    // stopping ends the restarts
    QVERIFY(m_window->m_restartTimer->isActive());
    m_window->handleCancelRtmpAll();
    QVERIFY(!m_window->m_restartTimer->isActive());
    QCOMPARE(m_window->m_process->state(), QProcess::NotRunning);
    QCOMPARE(kEncoderLog.starts().size(), runnable ? 3 : 0);
    // Stopping cancels the pending restart but leaves the failure count at 3.
    QCOMPARE(m_window->m_reconnect.quickFailures(), 3);
}

// No stored start, so the first capture sits at 0,0. A new area written between the exit and the
// restart must be read by that restart; the trailing space keeps "+0,0" from matching a longer
// number.
void tst_BroadcastEncoder::movedFrameTakesEffectAtNextStart()
{
    platform::registry(REG_PATH).setValue(QStringLiteral("screenSize"), QStringLiteral("640X480"));
    useFakeEncoder(QStringLiteral("exit"));
    m_window->handleRtmpAll(pushAddress(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(kEncoderLog.starts().size(), 1, 10000);
    QVERIFY(kEncoderLog.starts().first().contains(QStringLiteral("-video_size 640x480 -i ") + qEnvironmentVariable("DISPLAY")
                                             + QStringLiteral("+0,0 ")));
    // the frame is dragged while the encoder waits for its restart
    ScreenSizeSetting::writeCaptureArea(QRect(300, 200, 640, 480));
    QTRY_COMPARE_WITH_TIMEOUT(kEncoderLog.starts().size(), 2, 10000);
    QVERIFY(kEncoderLog.starts().at(1).contains(QStringLiteral("-video_size 640x480 -i ") + qEnvironmentVariable("DISPLAY")
                                           + QStringLiteral("+300,200 ")));
}

void tst_BroadcastEncoder::secondStartWhileBroadcasting()
{
    m_window->handleRtmpAll(pushAddress(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_process->state(), QProcess::Running, 10000);
    // Saved to prove the second call neither rebuilds the arguments nor replaces the process.
    const QStringList arguments = m_window->m_arguments;
    const qint64 pid = m_window->m_process->processId();
    QTRY_COMPARE_WITH_TIMEOUT(kEncoderLog.starts().size(), 1, 10000);

    // Changed on purpose: identical m_arguments afterwards show that this setting was not applied.
    platform::registry(REG_PATH).setValue(QStringLiteral("screenSize"), QStringLiteral("640X480"));
    m_window->handleRtmpAll(QStringLiteral("rtmp://127.0.0.1:1935/live/other-course"), QString());
    // A second start while broadcasting minimizes the window instead of starting anything.
    QVERIFY(m_window->isMinimized());
    QCOMPARE(m_window->m_arguments, arguments);
    // the encoder that runs is the first one, and no start is due
    QCOMPARE(m_window->m_process->state(), QProcess::Running);
    QCOMPARE(m_window->m_process->processId(), pid);
    QVERIFY(!m_window->m_restartTimer->isActive());
    QCOMPARE(kEncoderLog.starts().size(), 1);
}

void tst_BroadcastEncoder::customAreaAndSecondStartDuringSelection()
{
    // The custom size opens a ScreenShoot modal inside handleRtmpAll. The zero-delay timer fires
    // within that modal's event loop, where it drives the selection.
    platform::registry(REG_PATH).setValue(QStringLiteral("screenSize"), QStringLiteral("自定义"));
    bool selected = false;
    QTimer::singleShot(0, this, [&] {
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ScreenShoot*>(QApplication::activeModalWidget()), 10000);
        auto* dialog = qobject_cast<ScreenShoot*>(QApplication::activeModalWidget());
        // a second course opened meanwhile starts nothing
        m_window->handleRtmpAll(pushAddress(), QString());
        QVERIFY(!m_window->m_isRtmp);
        QTest::mousePress(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        // The move is built by hand with LeftButton among its held buttons, so the dialog sees a
        // drag. From 100,100 to 421,130 is 321 by 30.
        QMouseEvent move(QEvent::MouseMove, QPoint(421, 130), dialog->mapToGlobal(QPoint(421, 130)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog, &move);
        QTest::mouseRelease(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(421, 130));
        selected = true;
    });
    m_window->handleRtmpAll(pushAddress(), QString());
    // True here shows the whole selection ran inside the outer call.
    QVERIFY(selected);
    QVERIFY(m_window->m_isRtmp);
    // the drag's own extent, 321 by 30, made even
    QCOMPARE(m_window->m_selectedRect, QRect(100, 100, 322, 30));
    QTRY_COMPARE_WITH_TIMEOUT(kEncoderLog.starts().size(), 1, 10000);
    QVERIFY(kEncoderLog.starts().first().contains(QStringLiteral("-video_size 322x30 -i ")));
    // one encoder runs and no second start is due
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_process->state(), QProcess::Running, 10000);
    QVERIFY(!m_window->m_restartTimer->isActive());
    QCOMPARE(kEncoderLog.starts().size(), 1);

    // an abandoned selection starts nothing
    m_window->handleCancelRtmpAll();
    QTimer::singleShot(0, this, [] {
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget(), 10000);
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    });
    m_window->handleRtmpAll(pushAddress(), QString());
    QVERIFY(!m_window->m_isRtmp);
    QVERIFY(!m_window->m_screenSizeSetting);
}

void tst_BroadcastEncoder::closeStopsOnce()
{
    // Shown so that close goes through the close event. The q count covers both close and
    // destruction, which together must send it only once.
    m_window->show();
    m_window->handleRtmpAll(pushAddress(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(m_window->m_process->state(), QProcess::Running, 10000);
    QVERIFY(m_window->close());
    m_window.reset();
    QCOMPARE(countMessages(orvanto::test::takeMessages(), QStringLiteral("send:  q")), 1);
}

void tst_BroadcastEncoder::teacherDetailsShowTheCapturedArea()
{
    // A 640X480 preset at a stored start of 300,200 is the area the preview must show.
    platform::registry(REG_PATH).setValue(QStringLiteral("screenSize"), QStringLiteral("640X480"));
    {
        QSettings capture = platform::registry(REG_CAPTURE_PATH);
        capture.setValue(QStringLiteral("start_x"), 300);
        capture.setValue(QStringLiteral("start_y"), 200);
    }
    AllDetailsWidget* details = m_window->m_allDetilsWid;
    QWidget* player = details->findChild<QWidget*>(QStringLiteral("playWid"));
    // Looked up each time because the preview widget is created and removed as pages change.
    auto preview = [details] { return details->findChild<platform::ScreenPreview*>(QStringLiteral("screenView")); };
    // A card with the live-widget and master-teacher flags set, whose press opens the details page
    // with the desktop preview in place of the player.
    const QJsonObject teacher{{KEY_ID, QStringLiteral("3001")},
                              {KEY_IS_LIVE_WIDGET, VALUE_TRUE},
                              {KEY_IS_MASTER_TEACHER, VALUE_TRUE}};

    // the card starts the broadcast, then opens the details page
    m_window->handleRtmpAll(pushAddress(), QString());
    // Pressed after the start, so the preview shows the area that start used.
    m_window->handleLiveMousePressed(teacher);
    QVERIFY(preview());
    QCOMPARE(preview()->area(), QRect(300, 200, 640, 480));
    QVERIFY(!player->isVisibleTo(details));

    // another course's details play again and drop the preview
    m_window->handleMousePressed(QJsonObject{{KEY_ID, QStringLiteral("3002")}});
    // A different course's details remove the preview and show the player again.
    QVERIFY(!preview());
    QVERIFY(player->isVisibleTo(details));

    // the broadcast stop releases it
    m_window->handleLiveMousePressed(teacher);
    // Reopening brings the preview back, which the stop must then remove.
    QVERIFY(preview());
    m_window->handleCancelRtmpAll();
    QVERIFY(!preview());
}

void tst_BroadcastEncoder::outputLinesWithoutTheAddress()
{
    m_window->handleRtmpAll(pushAddress(), QString());
    // the start logs the argument list without its last element, the push address
    QString listed;
    // Formatted through QDebug to match how the start logs its list; trimmed because QDebug pads
    // with spaces.
    QDebug(&listed) << BroadcastArguments::withoutAddress(m_window->m_arguments);
    QStringList seen = orvanto::test::takeMessages();
    // Exactly one start message ends with the list that leaves out the address.
    const QStringList started = seen.filter(QStringLiteral("MainWindow::handleRtmpAll > "));
    QCOMPARE(std::count_if(started.cbegin(), started.cend(),
                           [&](const QString& m) { return m.endsWith(listed.trimmed()); }),
             1);
    auto outputLines = [&seen] {
        seen += orvanto::test::takeMessages();
        // The encoder's own output names only host and port, so it can be logged.
        return countMessages(seen, QStringLiteral("Output #0, flv, to 'rtmp://127.0.0.1:1935':"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(outputLines(), 1, 10000);
    // the guard fails the run if the address or its key was logged anywhere
}

using CardFactory = std::function<QWidget*()>;
// Lets a std::function factory serve as a QTest data column.
Q_DECLARE_METATYPE(CardFactory)

void tst_BroadcastEncoder::cardStartsTheBroadcast_data()
{
    // Each row builds a different card type, all checked for the same startRtmpVideo behaviour.
    QTest::addColumn<CardFactory>("make");
    QTest::newRow("live card") << CardFactory([] { return new LiveMediaWidget(); });
    QTest::newRow("teacher-training card") << CardFactory([] { return new TeacherTrainWid(); });
    QTest::newRow("home carousel") << CardFactory([] { return new TrunsWidget(); });
    QTest::newRow("advert item") << CardFactory([] { return new baseMediaData(); });
}

void tst_BroadcastEncoder::cardStartsTheBroadcast()
{
    QFETCH(CardFactory, make);
    // The card is owned here and deleted when the test ends.
    std::unique_ptr<QWidget> card(make());
    // Invoked by name, so this fails if the card type has no startRtmpVideo method.
    QVERIFY(QMetaObject::invokeMethod(card.get(), "startRtmpVideo", Q_ARG(QString, pushAddress()),
                                      Q_ARG(QString, QStringLiteral("rtmp://127.0.0.1:1935/live/camera"))));
    // the connection is direct: the broadcast runs when the signal returns
    QVERIFY(m_window->m_isRtmp);
    // The window's argument list ends with the full push address, unlike what the encoder itself
    // logs.
    QCOMPARE(m_window->m_arguments.constLast(), pushAddress());
}

ORVANTO_TEST_MAIN(tst_BroadcastEncoder)
#include "tst_broadcastencoder.moc"
