/*
 * Exercises the player's event filter with real key, context-menu and drag-drop events. init
 * builds a fresh player with a small widget renderer, gives it to a new filter and installs that
 * filter on the whole application, so each key that press sends reaches the filter before the
 * target widget. The data-driven rows set a known starting state, send one key, then read back a
 * single named property. The static step functions are checked on their own, apart from events. A
 * clip made once in initTestCase is then played to cover volume, mute, pause, stop and replay.
 */
#include "player/eventfilter.h"
#include "testclip.h"
#include "testsupport.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/VideoRenderer.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using namespace QtAV;

namespace {

// The smallest renderer: its widget is the video widget that the filter watches.
class TestRenderer : public QWidget, public VideoRenderer
{
public:
    VideoRendererId id() const override { return VideoRendererId_Widget; }
    // Returning the object itself makes m_renderer the video widget the filter acts on; keys sent
    // to any other widget are expected to pass through untouched.
    QWidget* widget() override { return this; }
    bool isSupported(int) const override { return true; }
};

// Builds a press with empty text, returned by value; press sends it synchronously, so nothing
// outlives the call.
QKeyEvent keyPress(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
}

} // namespace

class tst_EventFilter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keys_data();
    void keys();

    void speedSteps_data();
    void speedSteps();
    void volumeSteps_data();
    void volumeSteps();

    void quitKeys_data();
    void quitKeys();

    void windowKeys_data();
    void windowKeys();

    void onlyItsOwnVideoWidget();

    void drops_data();
    void drops();

    void keysWhilePlaying();

private:
    // Returns whether the event ended accepted, which is what the consumed columns are compared
    // against.
    bool press(QObject* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false);

    // Holds clip.mp4 for the whole test case; the directory is removed when the test object is
    // destroyed.
    QTemporaryDir m_media;
    AVPlayer* m_player = nullptr;
    TestRenderer* m_renderer = nullptr;
    EventFilter* m_filter = nullptr;
};

void tst_EventFilter::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_media.isValid());
    orvanto::test::TestClip clip;
    clip.size = QSize(160, 120);
    clip.seconds = 20;
    // One default-constructed tone entry; keysWhilePlaying later requires an available audio
    // output.
    clip.tones = {{}};
    clip.extraArgs = QStringList{"-g", "25"};
    QVERIFY(clip.make(m_media.filePath("clip.mp4")));
}

void tst_EventFilter::init()
{
    m_player = new AVPlayer;
    m_renderer = new TestRenderer;
    m_renderer->resize(160, 120);
    m_player->setRenderer(m_renderer);
    // A new filter for every test function, so signal spies and state never carry over from a
    // previous row.
    m_filter = new EventFilter(m_player);
    // Installed application-wide, so it also sees events for the QLineEdit in
    // onlyItsOwnVideoWidget and has to tell its own widget apart itself.
    qApp->installEventFilter(m_filter);
}

void tst_EventFilter::cleanup()
{
    // Playback is stopped before the player is deleted, which matters after keysWhilePlaying left
    // a clip running.
    m_player->stop();
    delete m_player; // takes the filter with it
    delete m_renderer;
}

bool tst_EventFilter::press(QObject* target, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    // Through the application, as the window system delivers it: the filter sees it first,
    // and a plain widget ignores what the filter passes on.
    QKeyEvent event = keyPress(key, modifiers, autoRepeat);
    QApplication::sendEvent(target, &event);
    return event.isAccepted();
}

void tst_EventFilter::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<bool>("consumed");
    QTest::addColumn<QString>("probe"); // what to read afterwards
    QTest::addColumn<QVariant>("expected");
    // Each probe string must match a key of the state hash in keys(); an empty probe reads an
    // invalid QVariant, so those rows check only the consumed column.
    const QString speed = QStringLiteral("speed %");
    const QString interval = QStringLiteral("notify interval");
    const QString seekType = QStringLiteral("seek type");
    const QString aspect = QStringLiteral("aspect mode");
    const QString orientation = QStringLiteral("orientation");
    const QString nothing;
    const int ctrl = Qt::ControlModifier;
    // The speed probe is speed times 100, rounded: 1.0 plus a 0.02 step reads 102, minus the step
    // reads 98.
    QTest::newRow("Ctrl+Up speeds up") << int(Qt::Key_Up) << ctrl << false << true << speed << QVariant(102);
    QTest::newRow("Ctrl+Down slows down") << int(Qt::Key_Down) << ctrl << false << true << speed << QVariant(98);
    // With Shift added, Up is treated as a volume key, so the speed stays at 100.
    QTest::newRow("Ctrl+Shift+Up is a volume key") << int(Qt::Key_Up) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                                   << false << true << speed << QVariant(100);
    // keys() first sets the interval to 500, so D is expected to give 400 and U 600, a step of
    // 100.
    QTest::newRow("D shortens the notify interval") << int(Qt::Key_D) << 0 << false << true << interval << QVariant(400);
    QTest::newRow("U lengthens it") << int(Qt::Key_U) << 0 << false << true << interval << QVariant(600);
    // keys() first sets the seek type the key must not produce, so the compared integer only
    // matches if the press changed it.
    QTest::newRow("single Left seeks accurately") << int(Qt::Key_Left) << 0 << false << true << seekType << QVariant(0);
    QTest::newRow("held Left seeks by key frames") << int(Qt::Key_Left) << 0 << true << true << seekType << QVariant(1);
    QTest::newRow("held Right seeks by key frames") << int(Qt::Key_Right) << 0 << true << true << seekType << QVariant(1);
    QTest::newRow("A switches the aspect mode") << int(Qt::Key_A) << 0 << false << true << aspect << QVariant(1);
    // Starting from the renderer's default orientation, a single R press is expected to read 90.
    QTest::newRow("R turns the picture") << int(Qt::Key_R) << 0 << false << true << orientation << QVariant(90);
    // Both keys are still consumed while no medium is open, even though there is no audio output
    // to change.
    QTest::newRow("M without audio output") << int(Qt::Key_M) << 0 << false << true << nothing << QVariant();
    QTest::newRow("Up without audio output") << int(Qt::Key_Up) << 0 << false << true << nothing << QVariant();
    // Escape and unmapped keys return false, so the target widget gets them.
    QTest::newRow("Escape is passed on") << int(Qt::Key_Escape) << 0 << false << false << nothing << QVariant();
    QTest::newRow("key not in the table") << int(Qt::Key_Z) << 0 << false << false << nothing << QVariant();
}

void tst_EventFilter::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, consumed);
    QFETCH(QString, probe);
    QFETCH(QVariant, expected);
    // A known baseline for every row, since the probes compare absolute values rather than
    // changes.
    m_player->setSpeed(1.0);
    m_player->setNotifyInterval(500);
    m_player->setSeekType(autoRepeat ? AccurateSeek : KeyFrameSeek); // the opposite of what the key sets
    m_renderer->setOutAspectRatioMode(RendererAspectRatio);
    QCOMPARE(press(m_renderer, key, Qt::KeyboardModifiers(modifiers), autoRepeat), consumed);
    // These keys repeat the probe strings from keys_data; renaming only one side makes value()
    // return an invalid QVariant and the row fail.
    const QHash<QString, QVariant> state{
        {"speed %", qRound(m_player->speed() * 100)},
        {"notify interval", m_player->notifyInterval()},
        {"seek type", int(m_player->seekType())},
        {"aspect mode", int(m_renderer->outAspectRatioMode())},
        {"orientation", m_renderer->orientation()},
    };
    // For rows with an empty probe, both sides are invalid QVariants and compare equal.
    QCOMPARE(state.value(probe), expected);
}

void tst_EventFilter::speedSteps_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<bool>("up");
    QTest::addColumn<double>("expected");
    // 0.985 plus 0.02 is 1.005, which is expected to snap to exactly 1, while 0.99 plus 0.02 is
    // kept. That value is written as a sum so it carries the same rounding as the computed step.
    QTest::newRow("0.985 up snaps to 1") << 0.985 << true << 1.0;
    QTest::newRow("0.99 up stays 1.01") << 0.99 << true << 0.99 + 0.02;
    // At higher speeds the step is 0.05: 1.4 goes to 1.45 and 2.0 to 1.95.
    QTest::newRow("1.4 up steps 0.05") << 1.4 << true << 1.45;
    QTest::newRow("1.02 down snaps to 1") << 1.02 << false << 1.0;
    // 0.01 minus the 0.02 step would be negative; the result is expected to stop at 0.
    QTest::newRow("0.01 down stops at 0") << 0.01 << false << 0.0;
    QTest::newRow("2 down steps 0.05") << 2.0 << false << 1.95;
}

void tst_EventFilter::speedSteps()
{
    QFETCH(double, speed);
    QFETCH(bool, up);
    QFETCH(double, expected);
    QCOMPARE(EventFilter::nextSpeed(speed, up), expected);
}

void tst_EventFilter::volumeSteps_data()
{
    QTest::addColumn<double>("volume");
    QTest::addColumn<bool>("up");
    QTest::addColumn<double>("expected");
    // The volume step depends on the level: 0.5 rises by 0.05, 0.55 moves by 0.1 both ways, and
    // 0.1 rises by 0.025.
    QTest::newRow("0.5 up by 0.05") << 0.5 << true << 0.55;
    QTest::newRow("0.55 up by 0.1") << 0.55 << true << 0.65;
    QTest::newRow("0.55 down by 0.1") << 0.55 << false << 0.45;
    QTest::newRow("0.1 up by 0.025") << 0.1 << true << 0.125;
    // nextVolume itself is expected to return a negative value here; any clamping happens
    // elsewhere.
    QTest::newRow("0 down is not clamped") << 0.0 << false << -0.025;
}

void tst_EventFilter::volumeSteps()
{
    QFETCH(double, volume);
    QFETCH(bool, up);
    QFETCH(double, expected);
    // Adding 1.0 to both sides keeps qFuzzyCompare usable for values at or near zero, where it
    // cannot compare directly.
    QVERIFY(qFuzzyCompare(1.0 + EventFilter::nextVolume(volume, up), 1.0 + expected));
}

void tst_EventFilter::quitKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("quits");
    QTest::newRow("Q") << int(Qt::Key_Q) << 0 << true;
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << true;
    QTest::newRow("Escape leaves the loop running") << int(Qt::Key_Escape) << 0 << false;
}

void tst_EventFilter::quitKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, quits);
    // The application's own loop, as in the running client (a quit also ends every loop
    // running inside it until this one returns).
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
    QTimer giveUp; // goes with this test, so it cannot end a later loop
    giveUp.setSingleShot(true);
    // Ends the loop with code 1, so an exec result of 0 can only come from the filter's quit.
    connect(&giveUp, &QTimer::timeout, this, []() { QCoreApplication::exit(1); });
    // Queued so the key is pressed once exec has started the application's loop.
    QTimer::singleShot(0, this, [&]() {
        press(m_renderer, key, Qt::KeyboardModifiers(modifiers));
        // A loop asked to quit returns before a timer started now can run out; one that
        // still runs after this pass did not quit.
        giveUp.start(0);
    });
    // exec returns 0 only when the pressed key quit the loop before giveUp fired.
    QCOMPARE(QApplication::exec() == 0, quits);
    QCOMPARE(aboutToQuit.count(), 1); // the settings are written on this exit too
}

void tst_EventFilter::windowKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("withWindow");
    QTest::addColumn<bool>("consumed");
    QTest::newRow("F toggles full screen") << int(Qt::Key_F) << true << true;
    QTest::newRow("T toggles stays on top") << int(Qt::Key_T) << true << true;
    QTest::newRow("F without an active window") << int(Qt::Key_F) << false << false;
    QTest::newRow("T without an active window") << int(Qt::Key_T) << false << false;
}

void tst_EventFilter::windowKeys()
{
    QFETCH(int, key);
    QFETCH(bool, withWindow);
    QFETCH(bool, consumed);
    if (withWindow) {
        // The window system may take a while to activate the window, hence the retry for up to 10
        // seconds.
        m_renderer->show();
        QApplication::setActiveWindow(m_renderer);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(m_renderer), 10000);
    } else {
        // With no active window, F and T are expected to be passed on and leave the window alone.
        QApplication::setActiveWindow(nullptr);
        QVERIFY(!QApplication::activeWindow());
    }
    // The state and flags are kept so the check can XOR the single expected bit.
    const Qt::WindowStates states = m_renderer->windowState();
    const Qt::WindowFlags flags = m_renderer->windowFlags();
    QCOMPARE(press(m_renderer, key), consumed);
    if (!consumed)
        return;
    if (key == Qt::Key_F) {
        QCOMPARE(m_renderer->windowState(), states ^ Qt::WindowFullScreen);
        // A second F is expected to restore the original state exactly.
        QVERIFY(press(m_renderer, key));
        QCOMPARE(m_renderer->windowState(), states);
    } else {
        QCOMPARE(m_renderer->windowFlags(), flags ^ Qt::WindowStaysOnTopHint);
        // Changing a widget's window flags hides it, so this checks that the widget is visible
        // again afterwards.
        QVERIFY(m_renderer->isVisible());
    }
}

void tst_EventFilter::onlyItsOwnVideoWidget()
{
    QLineEdit elsewhere;
    QSignalSpy osd(m_filter, &EventFilter::showNextOSD);
    QSignalSpy help(m_filter, &EventFilter::helpRequested);
    // O and F1 sent to a widget other than the renderer must emit neither signal.
    press(&elsewhere, Qt::Key_O);
    press(&elsewhere, Qt::Key_F1);
    QCOMPARE(osd.count(), 0);
    QCOMPARE(help.count(), 0);

    QVERIFY(press(m_renderer, Qt::Key_O, Qt::ShiftModifier | Qt::ControlModifier)); // not exactly Ctrl
    QVERIFY(press(m_renderer, Qt::Key_F1));
    QCOMPARE(osd.count(), 1);
    QCOMPARE(help.count(), 1);

    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5));
    // Called directly on the filter: a context menu on the renderer is consumed, while the same
    // event on another widget is not.
    QVERIFY(m_filter->eventFilter(m_renderer, &menu));
    QVERIFY(!m_filter->eventFilter(&elsewhere, &menu));

    // A player without a renderer passes everything on.
    AVPlayer bare;
    EventFilter bareFilter(&bare);
    QKeyEvent q = keyPress(Qt::Key_Q);
    // Q would quit the running test if it were consumed; with no renderer, the filter returns
    // false.
    QVERIFY(!bareFilter.eventFilter(m_renderer, &q));
}

void tst_EventFilter::drops_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("played"); // empty: nothing played
    // Only the first of several dropped files is expected to be played.
    QTest::newRow("several files play the first") << QList<QUrl>{QUrl::fromLocalFile("/tmp/first.mp4"),
                                                                QUrl::fromLocalFile("/tmp/second.mp4")}
                                                  << "" << "/tmp/first.mp4";
    // Text without URLs is expected to be refused on both enter and drop, with no file played.
    QTest::newRow("plain text is ignored") << QList<QUrl>{} << "just text" << "";
}

void tst_EventFilter::drops()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(QString, played);
    QMimeData data;
    // Formats are set only when given, so the text row carries no URL list at all.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The filter returns true even when it refuses; acceptance is carried on the event itself.
    QVERIFY(m_filter->eventFilter(m_renderer, &enter));
    QCOMPARE(enter.isAccepted(), !played.isEmpty());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(m_filter->eventFilter(m_renderer, &drop));
    QCOMPARE(drop.isAccepted(), !played.isEmpty());
    // The player is new in init, so file() stays empty when nothing was played.
    QCOMPARE(m_player->file(), played);
}

void tst_EventFilter::keysWhilePlaying()
{
    QSignalSpy started(m_player, &AVPlayer::started);
    m_player->play(m_media.filePath("clip.mp4"));
    // Waits up to 15 seconds for the generated clip to start.
    QVERIFY(started.wait(15000));
    AudioOutput* audio = m_player->audio();
    QVERIFY(audio && audio->isAvailable());

    audio->setVolume(0.5);
    // Steps follow nextVolume: 0.5 goes up to 0.55, then to 0.65, and back down to 0.55.
    QVERIFY(press(m_renderer, Qt::Key_Up));
    QVERIFY(qFuzzyCompare(audio->volume(), 0.55));
    QVERIFY(press(m_renderer, Qt::Key_Up));
    QVERIFY(qFuzzyCompare(audio->volume(), 0.65));
    QVERIFY(press(m_renderer, Qt::Key_Down));
    QVERIFY(qFuzzyCompare(audio->volume(), 0.55));

    QVERIFY(press(m_renderer, Qt::Key_M));
    QVERIFY(audio->isMute());
    QVERIFY(press(m_renderer, Qt::Key_M));
    QVERIFY(!audio->isMute());

    QVERIFY(press(m_renderer, Qt::Key_Space));
    // Pausing takes effect asynchronously, hence the retrying check.
    QTRY_VERIFY_WITH_TIMEOUT(m_player->isPaused(), 10000);
    QVERIFY(press(m_renderer, Qt::Key_Space));
    QTRY_VERIFY_WITH_TIMEOUT(!m_player->isPaused(), 10000);

    QSignalSpy stopped(m_player, &AVPlayer::stopped);
    QVERIFY(press(m_renderer, Qt::Key_S));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    QVERIFY(!m_player->isPlaying());

    // P plays the same medium again.
    QVERIFY(press(m_renderer, Qt::Key_P));
    // The same started spy is reused; wait waits for a new emission, not the earlier one.
    QVERIFY(started.wait(15000));
    QVERIFY(m_player->isPlaying());
}

ORVANTO_TEST_MAIN(tst_EventFilter)
#include "tst_eventfilter.moc"
