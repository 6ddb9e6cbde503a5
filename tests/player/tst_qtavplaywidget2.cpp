// QtAVPlayWidget2, the session's stream view, under Xvfb: hidden controls, its own failure
// reports (message boxes for the renderer, the signal for player errors only), no full
// screen of its own, and a live RTMP stream pushed to the relay by ffmpeg.

#include "player/qtavplaywidget2.h"
#include "player/slider.h"
#include "playwidgettesthost.h"
#include "testsupport.h"
#include "widgetsupport.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/VideoRenderer.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace QtAV;

namespace {

// Fixes the hosted widget at 480x320 and looks up its children named controlBar and timeSlider,
// which the tests check for visibility.
struct Host : PlayWidgetHost<QtAVPlayWidget2> {
    Host() : PlayWidgetHost(QSize(480, 320)) {}
    QWidget* controlBar() const { return child<QWidget>("controlBar"); }
    QWidget* timeSlider() const { return child<Slider>("timeSlider"); }
};

} // namespace

class tst_QtAVPlayWidget2 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void controlsHiddenUntilFirstStop();
    void rendererFailureShowsBox();
    void playerErrorsAreSignalled();
    void doubleClickKeepsWindowState();
    void playsRtmpStreamWithoutControls();

private:
    // Only builds a path inside the temporary directory; the file need not exist, and
    // playerErrorsAreSignalled relies on that by asking for missing.mp4.
    QString media(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void tst_QtAVPlayWidget2::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    // The one-second clip is made once here and is shared by every test that plays short.mp4.
    QVERIFY(makeTestClip(media("short.mp4"), 1, false));
}

void tst_QtAVPlayWidget2::controlsHiddenUntilFirstStop()
{
    Host host;
    // Checked right after construction, before waitReady, so the controls start hidden and are not
    // hidden later by playback.
    QVERIFY(host.controlBar()->isHidden());
    QVERIFY(host.timeSlider()->isHidden());
    QVERIFY(host.waitReady());
    // The spies watch the inner AVPlayer, because started and stopped come from it and not from
    // the widget.
    QSignalSpy started(host.player->player(), &AVPlayer::started);
    QSignalSpy stopped(host.player->player(), &AVPlayer::stopped);
    host.player->play(QUrl::fromLocalFile(media("short.mp4")));
    QVERIFY(started.wait(10000));
    QVERIFY(host.controlBar()->isHidden());
    QVERIFY(stopped.wait(10000));
    // A retrying check, because the bar may appear some time after the stopped signal; the slider
    // is expected to appear along with it.
    QTRY_VERIFY_WITH_TIMEOUT(!host.controlBar()->isHidden(), 10000);
    QVERIFY(!host.timeSlider()->isHidden());
}

void tst_QtAVPlayWidget2::rendererFailureShowsBox()
{
    Host host;
    // No renderer of this id can be created on this platform.
    host.player->setProperty("rendererId", VideoRendererId_GDI);
    QSignalSpy errors(host.player, SIGNAL(loadMediaError()));
    // Armed before waitReady, so the renderer box is dismissed when it opens and its text and
    // title are kept for the checks below.
    orvanto::test::closeNextModal(true);
    QVERIFY(host.waitReady());
    QTRY_COMPARE_WITH_TIMEOUT(orvanto::test::lastModalText(),
                              QStringLiteral("Video renderer is not availabe on your platform!"), 10000);
    QCOMPARE(orvanto::test::lastModalTitle(), QStringLiteral("QtAV"));
    // A zero count shows the renderer failure went only to the box and never raised
    // loadMediaError.
    QCOMPARE(errors.count(), 0);
}

void tst_QtAVPlayWidget2::playerErrorsAreSignalled()
{
    Host host;
    QVERIFY(host.waitReady());
    QSignalSpy errors(host.player, SIGNAL(loadMediaError()));
    host.player->play(QUrl::fromLocalFile(media("missing.mp4")));
    QVERIFY(errors.wait(10000));
    // The title carries only the file name, not the full temporary path.
    QTRY_COMPARE_WITH_TIMEOUT(host.player->windowTitle(), QStringLiteral("Invalid media missing.mp4"), 10000);
    host.player->play(QUrl::fromLocalFile(media("missing-too.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, 10000);
    // The short wait catches a late duplicate emission for the second bad file, so exactly one
    // signal per failed load is required.
    QTest::qWait(200);
    QCOMPARE(errors.count(), 2);
}

void tst_QtAVPlayWidget2::doubleClickKeepsWindowState()
{
    Host host;
    QVERIFY(host.waitReady());
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    // A double-click at (5, 5) lands inside the player; afterwards it must still be a child of the
    // host window and not a top-level window.
    QTest::mouseDClick(host.player, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!host.player->isWindow());
    QCOMPARE(host.player->parentWidget(), &host.window);
}

void tst_QtAVPlayWidget2::playsRtmpStreamWithoutControls()
{
    const QString base = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    if (base.isEmpty())
        QSKIP("no RTMP relay (run under scripts/lib/with-services)");
    // The process id makes the stream name distinct when several test programs share one relay.
    const QString url = base + "/playwidget2-" + QString::number(QCoreApplication::applicationPid());
    QProcess push;
    QVERIFY(startRtmpPush(push, url, false));
    // The start result is kept and verified only after the widget is gone and the push is stopped,
    // so a start timeout still ends the ffmpeg process.
    bool ok = false;
    {
        Host host;
        QVERIFY(host.waitReady());
        QSignalSpy started(host.player->player(), &AVPlayer::started);
        QSignalSpy errors(host.player, SIGNAL(loadMediaError()));
        host.player->play(QUrl(url));
        ok = started.wait(15000);
        if (ok) {
            QTRY_VERIFY_WITH_TIMEOUT(host.player->player()->currentVideoFrame().isValid(), 15000);
            QVERIFY(host.player->isPlaying());
            QVERIFY(host.controlBar()->isHidden());
            QCOMPARE(errors.count(), 0);
        }
        // Unloads and waits for playback to end before the Host leaves scope.
        host.player->stopUnload();
        QTRY_VERIFY_WITH_TIMEOUT(!host.player->isPlaying(), 10000);
    }
    stopRtmpPush(push);
    QVERIFY(ok);
}

ORVANTO_TEST_MAIN(tst_QtAVPlayWidget2)
#include "tst_qtavplaywidget2.moc"
