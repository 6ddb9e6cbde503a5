// The capture-area selection dialog (dragging out the area) and the capture frame
// (dragging it across the screen, clamped at the edges, writing the capture settings).

#include "constants.h"
#include "platform/registry.h"
#include "screenshoot.h"
#include "screensizesetting.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>

// Drives ScreenShoot with events sent straight to the widget and, on X11, through xdotool, and
// drives ScreenSizeSetting with direct drags; the slots share no fixture.
class tst_ScreenShoot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void selection_data();
    void selection();
    void throughWindowSystem_data();
    void throughWindowSystem();
    void frameDrag_data();
    void frameDrag();
};

namespace {

// Reads the capture area back from the registry store at REG_CAPTURE_PATH. Unless the tracking
// flag equals 1 it returns a null QRect, which lets frameDrag tell an unwritten store from a
// written area.
QRect captureSettings()
{
    QSettings reg = platform::registry(REG_CAPTURE_PATH);
    if (reg.value(QStringLiteral("track_new_x_y_coords_each_frame_if_1")).toInt() != 1)
        return QRect();
    return QRect(reg.value(QStringLiteral("start_x")).toInt(), reg.value(QStringLiteral("start_y")).toInt(),
                 reg.value(QStringLiteral("capture_width")).toInt(), reg.value(QStringLiteral("capture_height")).toInt());
}

// A move with the left button held (QTest's moves carry no buttons and reach no widget
// without mouse tracking).
void dragTo(QWidget* widget, const QPoint& pos)
{
    // button is NoButton while buttons holds LeftButton, as for a real move during a drag;
    // sendEvent delivers synchronously, so the widget has handled the move by the time dragTo
    // returns.
    QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Both the dialog and the frame are checked to span exactly this rectangle.
QRect screenGeometry()
{
    return QGuiApplication::primaryScreen()->geometry();
}

} // namespace

void tst_ScreenShoot::initTestCase()
{
    orvanto::test::installGuard();
}

void tst_ScreenShoot::selection_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("move");    // null: no move
    QTest::addColumn<QString>("finish"); // left, right, middle, escape
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QRect>("band");     // shown after the move
    QTest::addColumn<QString>("label");  // the coordinate label after the move
    QTest::addColumn<bool>("emits");
    QTest::addColumn<QRect>("emitted");
    QTest::addColumn<int>("result");

    const int acc = QDialog::Accepted;
    const int rej = QDialog::Rejected;
    // From 100,100 to 420,300 the label and the emitted rect both give 320x200, yet the band is
    // 320x180: it takes the dragged width and a 16:9 height, 320*9/16 = 180. The nearly horizontal
    // row shows the same thing, with a 640x360 band and a 640x10 rect.
    QTest::newRow("top-left to bottom-right") << QPoint(100, 100) << QPoint(420, 300) << "left" << QPoint(420, 300)
                                              << QRect(100, 100, 320, 180) << "100,100 320x200"
                                              << true << QRect(100, 100, 320, 200) << acc;
    QTest::newRow("bottom-right to top-left") << QPoint(420, 300) << QPoint(100, 100) << "left" << QPoint(100, 100)
                                              << QRect(100, 100, 320, 180) << "100,100 320x200"
                                              << true << QRect(100, 100, 320, 200) << acc;
    QTest::newRow("nearly horizontal drag captures its own height")
        << QPoint(100, 100) << QPoint(740, 110) << "left" << QPoint(740, 110) << QRect(100, 100, 640, 360)
        << "100,100 640x10" << true << QRect(100, 100, 640, 10) << acc;
    // With no move there is no band or label to check, and the release emits a zero-size rect at
    // the press point.
    QTest::newRow("press and release without a move") << QPoint(50, 60) << QPoint() << "left" << QPoint(50, 60)
                                                      << QRect() << "" << true << QRect(50, 60, 0, 0) << acc;
    // A right-button release rejects the dialog and emits nothing, after showing the same band and
    // label as a left drag.
    QTest::newRow("right button cancels") << QPoint(100, 100) << QPoint(420, 300) << "right" << QPoint(420, 300)
                                          << QRect(100, 100, 320, 180) << "100,100 320x200" << false << QRect() << rej;
    QTest::newRow("middle button ends like the left")
        << QPoint(100, 100) << QPoint(420, 300) << "middle" << QPoint(420, 300) << QRect(100, 100, 320, 180)
        << "100,100 320x200" << true << QRect(100, 100, 320, 200) << acc;
    // Escape ends the drag before any release, so the release point goes unused.
    QTest::newRow("escape cancels") << QPoint(100, 100) << QPoint(420, 300) << "escape" << QPoint()
                                    << QRect(100, 100, 320, 180) << "100,100 320x200" << false << QRect() << rej;
}

void tst_ScreenShoot::selection()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, move);
    QFETCH(QString, finish);
    QFETCH(QPoint, release);
    QFETCH(QRect, band);
    QFETCH(QString, label);
    QFETCH(bool, emits);
    QFETCH(QRect, emitted);
    QFETCH(int, result);

    ScreenShoot dialog;
    // The dialog must be exactly the size of the primary screen.
    QCOMPARE(dialog.size(), screenGeometry().size());
    QSignalSpy selected(&dialog, &ScreenShoot::sendSelectedRect);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // a release before any press does nothing
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QVERIFY(dialog.isVisible());
    QCOMPARE(selected.count(), 0);

    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, press);
    if (!move.isNull()) {
        dragTo(&dialog, move);
        QRubberBand* rubber = dialog.findChild<QRubberBand*>();
        QVERIFY(rubber);
        QCOMPARE(rubber->geometry(), band);
        // The coordinate label is a separate top-level widget, found as the first visible QLabel
        // among the application's top-level widgets.
        const auto labels = QApplication::topLevelWidgets();
        const auto it = std::find_if(labels.cbegin(), labels.cend(), [](QWidget* w) {
            return qobject_cast<QLabel*>(w) && w->isVisible();
        });
        QVERIFY(it != labels.cend());
        QCOMPARE(static_cast<QLabel*>(*it)->text(), label);
    }
    if (finish == QLatin1String("escape"))
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        QTest::mouseRelease(&dialog,
                            finish == QLatin1String("right")    ? Qt::RightButton
                            : finish == QLatin1String("middle") ? Qt::MiddleButton
                                                                : Qt::LeftButton,
                            Qt::NoModifier, release);

    // Every way of finishing hides the dialog; the result separates accept from reject, and the
    // spy shows whether a rect was sent.
    QVERIFY(dialog.isHidden());
    QCOMPARE(dialog.result(), result);
    QCOMPARE(selected.count(), emits ? 1 : 0);
    if (emits)
        QCOMPARE(selected.first().first().toRect(), emitted);
}

void tst_ScreenShoot::throughWindowSystem_data()
{
    // xdotool's commands after the pointer has been put on the press point and the left
    // button pressed there; the events reach the dialog through the X server, as a real
    // mouse's do.
    QTest::addColumn<QStringList>("drag");
    QTest::addColumn<QString>("label"); // the coordinate label at the end
    QTest::addColumn<bool>("emits");
    QTest::addColumn<QRect>("emitted");
    QTest::addColumn<int>("result");
    QTest::addColumn<QPoint>("press");

    const int acc = QDialog::Accepted;
    const int rej = QDialog::Rejected;
    // Each point becomes a mousemove followed by a 50 ms sleep, giving the dialog time between
    // successive events.
    const auto steps = [](std::initializer_list<QPoint> points) {
        QStringList args;
        for (const QPoint& p : points)
            args << "mousemove" << QString::number(p.x()) << QString::number(p.y()) << "sleep" << "0.05";
        return args;
    };
    // From the press at 200,150 to 400,300 the area is 200x150 at the press point; dragging the
    // other way, from 500,400 to 300,250, gives the same size with its top-left at the end point.
    QTest::newRow("one move") << steps({ { 400, 300 } }) + QStringList{ "mouseup", "1" } << "200,150 200x150" << true
                              << QRect(200, 150, 200, 150) << acc << QPoint(200, 150);
    QTest::newRow("many moves") << steps({ { 220, 161 }, { 260, 190 }, { 320, 230 }, { 360, 280 }, { 400, 300 } })
                                       + QStringList{ "mouseup", "1" }
                                << "200,150 200x150" << true << QRect(200, 150, 200, 150) << acc << QPoint(200, 150);
    QTest::newRow("up and left") << steps({ { 450, 350 }, { 380, 300 }, { 300, 250 } }) + QStringList{ "mouseup", "1" }
                                 << "300,250 200x150" << true << QRect(300, 250, 200, 150) << acc << QPoint(500, 400);
    // The right button cancels mid-drag, and the trailing mouseup 1 releases the left button that
    // is still held; the row expects a rejection and no emission.
    QTest::newRow("right button") << steps({ { 300, 200 }, { 400, 300 } })
                                         + QStringList{ "mousedown", "3", "mouseup", "3", "sleep", "0.05", "mouseup", "1" }
                                  << "200,150 200x150" << false << QRect() << rej << QPoint(200, 150);
    QTest::newRow("escape") << steps({ { 300, 200 }, { 400, 300 } })
                                   + QStringList{ "key", "Escape", "sleep", "0.05", "mouseup", "1" }
                            << "200,150 200x150" << false << QRect() << rej << QPoint(200, 150);
}

void tst_ScreenShoot::throughWindowSystem()
{
    QFETCH(QStringList, drag);
    QFETCH(QString, label);
    QFETCH(bool, emits);
    QFETCH(QRect, emitted);
    QFETCH(int, result);
    QFETCH(QPoint, press);
    // Off X11 the row is skipped, since xdotool sends its events through the X server; a missing
    // xdotool fails the row instead of skipping it.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs the X server");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QFAIL("xdotool is missing (scripts/deps installs it)");

    ScreenShoot dialog;
    QSignalSpy selected(&dialog, &ScreenShoot::sendSelectedRect);
    QProcess driver;
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bool lost = false; // the dialog was still open well after the last event was sent
    // Once the dialog is on screen, the pointer goes to the press point and the drag runs.
    QTimer exposed;
    // Polls every 20 ms until the dialog's window is exposed, then starts xdotool exactly once, as
    // stop() keeps later ticks from starting it again.
    connect(&exposed, &QTimer::timeout, &dialog, [&] {
        if (!dialog.windowHandle() || !dialog.windowHandle()->isExposed())
            return;
        exposed.stop();
        dialog.activateWindow();
        driver.start(QStringLiteral("xdotool"), QStringList{ "mousemove", QString::number(press.x()),
                                                             QString::number(press.y()), "sleep", "0.05",
                                                             "mousedown", "1", "sleep", "0.05" }
                                                    + drag);
    });
    exposed.start(20);
    // Every event has reached the server when xdotool ends; the dialog has a generous while
    // to see them before the row counts them as lost.
    QTimer bound;
    bound.setSingleShot(true);
    // Fires only if exec() is still running 10 s after xdotool has ended; it sets lost and
    // rejects, so exec() returns instead of hanging.
    connect(&bound, &QTimer::timeout, &dialog, [&] {
        lost = true;
        dialog.reject();
    });
    connect(&driver, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &bound,
            [&] { bound.start(10000); });
    // exec() runs its own event loop, in which both timers and the driver's finished signal are
    // handled.
    const int got = dialog.exec();
    bound.stop();
    // Either the driver ends within 20 s or it had already stopped; in both cases its exit code
    // must be 0.
    QVERIFY(driver.waitForFinished(20000) || driver.state() == QProcess::NotRunning);
    QCOMPARE(driver.exitCode(), 0);

    QVERIFY2(!lost, "the drag's last events never reached the dialog");
    QCOMPARE(got, result);
    QCOMPARE(selected.count(), emits ? 1 : 0);
    if (emits)
        QCOMPARE(selected.first().first().toRect(), emitted);
    // The last top-level QLabel holding text is taken as the coordinate label; after the dialog
    // closes it must keep the final text but be hidden.
    QLabel* coordinates = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty())
            coordinates = l;
    QVERIFY(coordinates);
    QCOMPARE(coordinates->text(), label);
    QVERIFY(coordinates->isHidden());
}

void tst_ScreenShoot::frameDrag_data()
{
    const QRect screen = screenGeometry();
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QPoint>("frameAt");
    QTest::addColumn<QRect>("capture");

    // The capture area 100,100 400x400 with its 2-pixel border outside it.
    QTest::newRow("inside the screen") << QPoint(50, 30) << QPoint(148, 128) << QRect(150, 130, 400, 400);
    // Delta 50,30 moves the frame from 98,98 to 148,128, putting the area at 150,130. Past the
    // top-left the area stops at 0,0 with the frame at -2,-2; on a 1920x1080 screen, past the
    // bottom-right the area stops at 1520,680 and the frame at 1518,678.
    QTest::newRow("past the top-left corner") << QPoint(-500, -500) << QPoint(-2, -2) << QRect(0, 0, 400, 400);
    QTest::newRow("past the bottom-right corner")
        << QPoint(5000, 5000) << QPoint(screen.width() + 2 - 404, screen.height() + 2 - 404)
        << QRect(screen.width() - 400, screen.height() - 400, 400, 400);
    QTest::newRow("along the left edge") << QPoint(-500, 10) << QPoint(-2, 108) << QRect(0, 110, 400, 400);
}

void tst_ScreenShoot::frameDrag()
{
    QFETCH(QPoint, delta);
    QFETCH(QPoint, frameAt);
    QFETCH(QRect, capture);

    // Deleting the store first makes captureSettings return the null rect until the frame writes
    // the store.
    QFile::remove(platform::registryFilePath(REG_CAPTURE_PATH));
    ScreenSizeSetting frame;
    QCOMPARE(frame.geometry(), screenGeometry());
    // A 404x404 frame at 98,98 with a 2-pixel border encloses the 400x400 area at 100,100.
    frame.setCaptureRect(QRect(98, 98, 404, 404), 2);
    QCOMPARE(frame.findChild<QLabel*>(QStringLiteral("label"))->styleSheet(),
             QStringLiteral("QFrame{border:2px solid blue;}"));
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // only the border belongs to the window: the area inside is neither covered nor captured
    QVERIFY(frame.mask().contains(QPoint(99, 99)));
    QVERIFY(!frame.mask().contains(QPoint(300, 300)));

    // moving without a press changes nothing
    dragTo(&frame, QPoint(300, 300));
    QCOMPARE(frame.frameRect(), QRect(98, 98, 404, 404));
    QCOMPARE(captureSettings(), QRect());

    const QPoint grip(99, 99); // on the border
    QTest::mousePress(&frame, Qt::LeftButton, Qt::NoModifier, grip);
    dragTo(&frame, grip + delta);
    QCOMPARE(frame.frameRect(), QRect(frameAt, QSize(404, 404)));
    QCOMPARE(captureSettings(), capture);
    QVERIFY(frame.mask().contains(frameAt + QPoint(1, 1)));

    // a further step that the edge stops still rewrites the settings
    QFile::remove(platform::registryFilePath(REG_CAPTURE_PATH));
    dragTo(&frame, grip + delta);
    QCOMPARE(captureSettings(), capture);

    // After the release, moves no longer drag, and the frame stays where the drag left it.
    QTest::mouseRelease(&frame, Qt::LeftButton, Qt::NoModifier, grip + delta);
    dragTo(&frame, QPoint(10, 10));
    QCOMPARE(frame.frameRect(), QRect(frameAt, QSize(404, 404)));
}

ORVANTO_TEST_MAIN(tst_ScreenShoot)
#include "tst_screenshoot.moc"
