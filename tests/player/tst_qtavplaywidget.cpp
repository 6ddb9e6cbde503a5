// QtAVPlayWidget in a host window under Xvfb, on media made by the ffmpeg tool, on videos of
// the demo platform server and on an RTMP stream pushed to the relay by ffmpeg.

#include "demoplatformfixture.h"
#include "player/playlist.h"
#include "player/qtavplaywidget.h"
#include "player/slider.h"
#include "player_support/config.h"
#include "playwidgettesthost.h"
#include "testclip.h"
#include "testsupport.h"
#include "widgetsupport.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/VideoPreviewWidget.h>
#include <QtAV/VideoFrame.h>
#include <QtAV/VideoRenderer.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QSpinBox>
#include <QTimeEdit>
#include <QWidgetAction>
#include <QInputDialog>
#include <QLocale>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace QtAV;

namespace {

using Host = PlayWidgetHost<QtAVPlayWidget>;

// The option menus are opened by no control of the widget: the probe reaches them.
struct MenuProbe : QtAVPlayWidget {
    using QtAVPlayWidget::QtAVPlayWidget;
    using PlayWidgetCore::m_aspectRatioAction;
    using PlayWidgetCore::m_audioTrackMenu;
    using PlayWidgetCore::m_channelAction;
    using PlayWidgetCore::m_repeatA;
    using PlayWidgetCore::m_repeatAction;
    using PlayWidgetCore::m_repeatB;
    using PlayWidgetCore::m_repeatBox;
    using PlayWidgetCore::m_repeatEnableAction;
    using PlayWidgetCore::m_voAction;
};
using ProbeHost = PlayWidgetHost<MenuProbe>;

// "text" of every entry, with a "*" behind the checked ones.
QStringList entries(const QMenu* menu)
{
    // Kept in menu order, so comparisons check positions as well as texts.
    QStringList list;
    for (const QAction* a : menu->actions())
        list << a->text() + (a->isChecked() ? QStringLiteral("*") : QString());
    return list;
}

QImage iconImage(const QIcon& icon)
{
    // Icons are compared through their pixels at one fixed size.
    return icon.pixmap(24, 24).toImage();
}

// Relative luminance contrast of two colours (1 to 21).
qreal contrast(QColor a, QColor b)
{
    // Each sRGB channel is linearised and weighted into a luminance from 0 to 1.
    auto lum = [](QColor c) {
        auto lin = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const qreal la = lum(a), lb = lum(b);
    // White against black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1. White
    // against (32, 32, 32), whose luminance is about 0.0145, gives 1.05 / 0.0645, about 16.3.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

class tst_QtAVPlayWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playBeforeReadyPlaysLastOnce();
    void titleRule_data();
    void titleRule();
    void playUrl_data();
    void playUrl();
    void statusText_data();
    void statusText();
    void bufferingText_data();
    void bufferingText();
    void unusableRenderer();
    void invalidMediaTitle();
    void endOfMediaResetsControls();
    void pictureCleared_data();
    void pictureCleared();
    void volumeSlider_data();
    void volumeSlider();
    void fullScreen_data();
    void fullScreen();
    void historyAndListsWrittenAtDestruction();
    void menusReleasedWithTheWidget();
    void customAspectRatio_data();
    void customAspectRatio();
    void checkedEntryStaysChecked_data();
    void checkedEntryStaysChecked();
    void audioTrackMenu();
    void toggleRepeat_data();
    void toggleRepeat();
    void repeatPassKeepsControls();
    void timeSliderHover_data();
    void timeSliderHover();
    void helpPage_data();
    void helpPage();
    void demoServerVideoWithControls();
    void bufferingTitleOnThrottledDownload();
    void rtmpLiveStream();
    void buttonsVisibility();
    void controlIconsReadable_data();
    void controlIconsReadable();

private:
    // Clips are made in initTestCase inside m_dir, a temporary directory removed with the test
    // object.
    QString media(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    // Started once in initTestCase; the throttled-download test sets faults on its server and
    // clears them afterwards.
    DemoPlatformFixture m_demo;
};

void tst_QtAVPlayWidget::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    // Every later test plays these clips, and a failing initTestCase stops the whole run, so a
    // failed encode ends it here.
    QVERIFY(makeTestClip(media("clip.mp4"), 6, true));
    QVERIFY(makeTestClip(media("short.mp4"), 1, true));
    // Two sound tracks (440 Hz and 880 Hz).
    orvanto::test::TestClip twoTracks;
    twoTracks.tones = {{440}, {880}};
    twoTracks.extraArgs = QStringList{"-preset", "ultrafast"};
    QVERIFY(twoTracks.make(media("two-tracks.mp4")));
    // The error string goes into the failure message, so a server that will not start is explained
    // in the log.
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
}

void tst_QtAVPlayWidget::playBeforeReadyPlaysLastOnce()
{
    Host host;
    QVERIFY(!host.player->isPlaying());
    // Spied before the play calls, so a ready emitted during them is not missed; player() is null
    // until then, so the started and error spies can only be made after ready.
    QSignalSpy ready(host.player, SIGNAL(ready()));
    host.player->play(media("first-does-not-exist.mp4"));
    // Two plays are requested before the player exists. Only the last one may start, exactly once,
    // and the missing first file must raise no error.
    host.player->play(media("clip.mp4"));
    QVERIFY(!host.player->player());
    // The play/pause button does nothing yet either.
    auto* button = host.child<QToolButton>("playPauseButton");
    const QImage playIcon = iconImage(button->icon());
    button->click();
    QCOMPARE(iconImage(button->icon()), playIcon);
    QVERIFY(ready.wait(10000));
    QSignalSpy started(host.player->player(), &AVPlayer::started);
    QSignalSpy errors(host.player, SIGNAL(loadMediaError()));
    QVERIFY(started.wait(10000));
    // Gives a second start, if one were queued, time to show up before the counts are checked.
    QTest::qWait(300);
    QCOMPARE(started.count(), 1);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(host.player->player()->file(), media("clip.mp4"));
    QCOMPARE(host.player->currentTitle(), QStringLiteral("clip.mp4"));
    QVERIFY(host.player->windowTitle().endsWith(QLatin1String(" clip.mp4")));
    host.player->stopUnload();
}

// Local paths and file urls show only the file name. Only the lowercase "file" scheme counts.
// Other schemes show the whole url as the title.
void tst_QtAVPlayWidget::titleRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("drive path") << "C:/videos/a.mp4" << "a.mp4";
    QTest::newRow("unix path") << "/srv/videos/a.mp4" << "a.mp4";
    QTest::newRow("file url") << "file:///C:/videos/a.mp4" << "a.mp4";
    QTest::newRow("file scheme is case-sensitive") << "FILE:///C:/videos/a.mp4" << "FILE:///C:/videos/a.mp4";
    QTest::newRow("http") << "http://127.0.0.1:9/v/a.mp4" << "http://127.0.0.1:9/v/a.mp4";
    QTest::newRow("rtmp") << "rtmp://127.0.0.1:9/live/s" << "rtmp://127.0.0.1:9/live/s";
}

void tst_QtAVPlayWidget::titleRule()
{
    QFETCH(QString, name);
    QFETCH(QString, title);
    Host host;
    QVERIFY(host.waitReady());
    // The status follows at once ("Loading... " and the title); the title comes first.
    QSignalSpy titles(host.player, &QWidget::windowTitleChanged);
    host.player->play(name);
    QVERIFY(!titles.isEmpty());
    QCOMPARE(titles.first().at(0).toString(), title);
    QCOMPARE(host.player->currentTitle(), title);
    host.player->stopUnload();
}

// An http url is played with its escapes decoded. A local file url keeps "%20" because those
// characters are part of the file name. A path without a scheme is decoded. Urls whose decoded
// form holds CR, LF or NUL are refused.
void tst_QtAVPlayWidget::playUrl_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("played"); // empty: refused
    QTest::newRow("percent escapes decoded") << QUrl("http://127.0.0.1:9/a%20b%E4%B8%AD.mp4")
                                             << QString::fromUtf8("http://127.0.0.1:9/a b中.mp4");
    QTest::newRow("local file keeps its name") << QUrl::fromLocalFile("/srv/videos/a%20b.mp4")
                                               << "/srv/videos/a%20b.mp4";
    QTest::newRow("path without scheme") << QUrl("/srv/videos/a%20b.mp4") << "/srv/videos/a b.mp4";
    QTest::newRow("encoded CR LF refused") << QUrl("http://127.0.0.1:9/x%0D%0AHost:%20evil") << QString();
    QTest::newRow("encoded NUL refused") << QUrl("http://127.0.0.1:9/x%00.mp4") << QString();
}

// "before" is played first, so a refused url can be seen to leave the current file as it was; the
// refusal raises exactly one loadMediaError.
void tst_QtAVPlayWidget::playUrl()
{
    QFETCH(QUrl, url);
    QFETCH(QString, played);
    Host host;
    QVERIFY(host.waitReady());
    host.player->play(QStringLiteral("before"));
    QSignalSpy errors(host.player, SIGNAL(loadMediaError()));
    host.player->play(url);
    if (played.isEmpty()) {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(host.player->currentFile(), QStringLiteral("before"));
    } else {
        QCOMPARE(host.player->currentFile(), played);
    }
    host.player->stopUnload();
}

// Unknown and end-of-media give empty text; the invalid case returns whatever text the caller
// passes in.
void tst_QtAVPlayWidget::statusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown") << int(UnknownMediaStatus) << QString();
    QTest::newRow("no media") << int(NoMedia) << "No media";
    QTest::newRow("loading") << int(LoadingMedia) << "Loading...";
    QTest::newRow("loaded") << int(LoadedMedia) << "Loaded";
    QTest::newRow("stalled") << int(StalledMedia) << "Stalled";
    QTest::newRow("buffering") << int(BufferingMedia) << "Buffering...";
    QTest::newRow("buffered") << int(BufferedMedia) << "Buffered";
    QTest::newRow("end") << int(EndOfMedia) << QString();
    QTest::newRow("invalid") << int(InvalidMedia) << "Invalid meida";
}

void tst_QtAVPlayWidget::statusText()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(PlayWidgetCore::statusText(status, QStringLiteral("Invalid meida"), "QtAVPlayWidget"), text);
}

// Progress is shown as a percent, right-aligned to 5 characters with one decimal. Speed is
// right-aligned to 6 characters and followed by its unit. 1536 B/s / 1024 = 1.5, so "   1.5K".
// 1024 itself stays in bytes, so kilobytes start above 1024, not at it. 3 * 1048576 gives "
// 3.0M". The text ends with a space ready for the title.
void tst_QtAVPlayWidget::bufferingText_data()
{
    QTest::addColumn<qreal>("progress");
    QTest::addColumn<qreal>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("half at 1.5K") << 0.5 << 1536.0 << "Buffering...  50.0% @   1.5K/s ";
    QTest::newRow("1024 is still bytes") << 1.0 << 1024.0 << "Buffering... 100.0% @1024.0B/s ";
    QTest::newRow("bytes") << 0.0 << 500.0 << "Buffering...   0.0% @ 500.0B/s ";
    QTest::newRow("megabytes") << 0.25 << 3.0 * 1048576 << "Buffering...  25.0% @   3.0M/s ";
    QTest::newRow("gigabytes") << 0.999 << 2.0 * 1073741824 << "Buffering...  99.9% @   2.0G/s ";
}

void tst_QtAVPlayWidget::bufferingText()
{
    QFETCH(qreal, progress);
    QFETCH(qreal, speed);
    QFETCH(QString, text);
    QCOMPARE(PlayWidgetCore::bufferingText(progress, speed), text);
}

// Both the renderer property and the error spy are set before waitReady, because the error is
// counted during the player's setup.
void tst_QtAVPlayWidget::unusableRenderer()
{
    Host host;
    // No such renderer on this platform: reported by the signal, no box, the player starts.
    host.player->setProperty("rendererId", VideoRendererId_GDI);
    QSignalSpy errors(host.player, SIGNAL(loadMediaError()));
    QVERIFY(host.waitReady());
    QCOMPARE(errors.count(), 1);
    QVERIFY(!host.player->player()->renderer());
}

// The title is the status text, a space and the file name. It changes after the error, so it is
// polled.
void tst_QtAVPlayWidget::invalidMediaTitle()
{
    Host host;
    QVERIFY(host.waitReady());
    QSignalSpy errors(host.player, SIGNAL(loadMediaError()));
    host.player->play(media("missing.mp4"));
    QVERIFY(errors.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(host.player->windowTitle(), QStringLiteral("Invalid meida missing.mp4"), 10000);
    QCOMPARE(errors.count(), 1);
}

// While playing, the slider range ends at the stop position in milliseconds and the duration shows
// "00:00:01". After the end, the slider, both time labels and the play icon are reset. The title
// keeps only its leading space and the name, with no status text.
void tst_QtAVPlayWidget::endOfMediaResetsControls()
{
    Host host;
    QVERIFY(host.waitReady());
    QSignalSpy started(host.player->player(), &AVPlayer::started);
    host.player->play(media("short.mp4"));
    QVERIFY(started.wait(10000));
    auto* slider = host.child<Slider>("timeSlider");
    QVERIFY(slider->isEnabled());
    QCOMPARE(slider->maximum(), int(host.player->player()->mediaStopPosition()));
    QCOMPARE(host.text("durationLabel"), QStringLiteral("00:00:01"));
    QCOMPARE(iconImage(host.child<QToolButton>("playPauseButton")->icon()),
             iconImage(QIcon(":/images/img/pause.png")));
    QTRY_VERIFY_WITH_TIMEOUT(!host.player->isPlaying(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(host.player->windowTitle(), QStringLiteral(" short.mp4"), 10000);
    QVERIFY(!slider->isEnabled());
    QCOMPARE(slider->maximum(), 0);
    QCOMPARE(slider->value(), 0);
    QCOMPARE(host.text("currentTimeLabel"), QStringLiteral("00:00:00"));
    QCOMPARE(host.text("durationLabel"), QStringLiteral("00:00:00"));
    QCOMPARE(iconImage(host.child<QToolButton>("playPauseButton")->icon()),
             iconImage(QIcon(":/images/img/play.png")));
}

void tst_QtAVPlayWidget::pictureCleared_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("kept"); // the last frame of the first medium still shows
    QTest::newRow("end of the medium keeps its last frame") << "end" << true;
    QTest::newRow("stopped keeps the frame") << "stop" << true;
    QTest::newRow("next medium cannot be opened") << "unreachable" << false;
    QTest::newRow("next medium opens") << "next" << false;
}

// The picture stays when a medium ends or stops; the last frame of one medium never stands
// for the next one, whether that opens or fails to.
void tst_QtAVPlayWidget::pictureCleared()
{
    QFETCH(QString, how);
    QFETCH(bool, kept);
    Host host;
    QVERIFY(host.waitReady());
    VideoRenderer* renderer = host.player->player()->renderer();
    QVERIFY(renderer);
    QSignalSpy stopped(host.player->player(), &AVPlayer::stopped);
    QSignalSpy failed(host.player, SIGNAL(loadMediaError()));
    host.player->play(how == QLatin1String("end") ? media("short.mp4") : media("clip.mp4"));
    // Waits until the first medium has put a frame on the renderer, so any later clearing is seen.
    QTRY_VERIFY_WITH_TIMEOUT(renderer->currentFrame().isValid(), 10000);
    if (how == QLatin1String("end")) {
        QVERIFY(stopped.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(!host.player->isPlaying(), 10000);
        // the one-second clip's last picture (25 a second), not an earlier one
        const qint64 shown = renderer->currentFrame().timestamp();
        QVERIFY2(shown >= 900, qPrintable(QString::number(shown)));
    } else if (how == QLatin1String("stop")) {
        host.player->stopUnload();
        QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 10000);
    } else if (how == QLatin1String("unreachable")) {
        host.player->play(QStringLiteral("http://127.0.0.1:9/none.mp4"));
        // Checked as soon as play returns: the old frame is gone before the unreachable address
        // has failed.
        QVERIFY(!renderer->currentFrame().isValid());
        // The failure is still reported the usual way.
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 15000);
    } else {
        host.player->play(media("two-tracks.mp4"));
        // Cleared at once, and then replaced by the new medium's own first frame.
        QVERIFY(!renderer->currentFrame().isValid());
        QTRY_VERIFY_WITH_TIMEOUT(renderer->currentFrame().isValid(), 10000);
        // its own frame, which stays when it stops
        host.player->stopUnload();
        QTRY_VERIFY_WITH_TIMEOUT(!host.player->isPlaying(), 10000);
        QVERIFY(renderer->currentFrame().isValid());
        return;
    }
    // Whatever comes late from the first medium changes nothing.
    QCoreApplication::processEvents();
    QCOMPARE(renderer->currentFrame().isValid(), kept);
}

// Slider values 0, 25, 50 and 100 give volumes 0, 1, 2 and 4, and a move from 50 to 51 still
// leaves 2.0. The from value differs from to, so the second setValue is a real change.
void tst_QtAVPlayWidget::volumeSlider_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<qreal>("volume");
    QTest::newRow("25 is unity") << 100 << 25 << 1.0;
    QTest::newRow("100 amplifies 4 times") << 25 << 100 << 4.0;
    QTest::newRow("0 is silent") << 25 << 0 << 0.0;
    QTest::newRow("one step changes nothing") << 50 << 51 << 2.0;
}

void tst_QtAVPlayWidget::volumeSlider()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(qreal, volume);
    Host host;
    QVERIFY(host.waitReady());
    QSignalSpy started(host.player->player(), &AVPlayer::started);
    host.player->play(media("clip.mp4"));
    QVERIFY(started.wait(10000));
    AudioOutput* ao = host.player->player()->audio();
    QVERIFY(ao);
    QCOMPARE(ao->volume(), 1.0); // the slider starts at 25
    auto* slider = host.child<Slider>("volumeSlider");
    slider->setValue(from);
    slider->setValue(to);
    // A tolerance of 1e-9 rather than an exact compare.
    QVERIFY(qAbs(ao->volume() - volume) < 1e-9);
    host.player->stopUnload();
}

// Columns are the start state, whether the short clip plays to its end in full screen first, the
// action, and the expected full-screen state. A double-click toggles. Escape only leaves full
// screen and does nothing to an embedded player.
void tst_QtAVPlayWidget::fullScreen_data()
{
    QTest::addColumn<bool>("startFullScreen");
    QTest::addColumn<bool>("playToEnd");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("double-click embedded") << false << false << "double-click" << true;
    QTest::newRow("double-click full screen") << true << false << "double-click" << false;
    QTest::newRow("Escape full screen") << true << false << "escape" << false;
    QTest::newRow("Escape embedded") << false << false << "escape" << false;
    QTest::newRow("Escape full screen after the end") << true << true << "escape" << false;
    QTest::newRow("double-click full screen after the end") << true << true << "double-click" << false;
}

void tst_QtAVPlayWidget::fullScreen()
{
    QFETCH(bool, startFullScreen);
    QFETCH(bool, playToEnd);
    QFETCH(QString, action);
    QFETCH(bool, fullScreen);
    // As on the details page: a player of fixed size above a strip of the page.
    Host host(QSize(1000, 655), 49);
    host.player->setFixedSize(1000, 606);
    QVERIFY(host.waitReady());
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    // Recorded so that leaving full screen can be checked to restore the exact embedded geometry.
    const QRect embedded = host.player->geometry();
    QCOMPARE(embedded.size(), QSize(1000, 606));
    QSignalSpy stopped(host.player->player(), &AVPlayer::stopped);
    // Escape is sent as a key release only; double-clicks go near the widget's top-left corner.
    auto act = [&](const QString& what) {
        if (what == QLatin1String("escape"))
            QTest::keyRelease(host.player, Qt::Key_Escape);
        else
            QTest::mouseDClick(host.player, Qt::LeftButton, {}, QPoint(5, 5));
    };
    if (startFullScreen) {
        act(QStringLiteral("double-click"));
        QVERIFY(host.player->isWindow());
    }
    if (playToEnd) {
        QTRY_VERIFY_WITH_TIMEOUT(host.player->isFullScreen(), 10000);
        host.player->play(media("short.mp4"));
        QVERIFY(stopped.wait(15000));
        QTRY_VERIFY_WITH_TIMEOUT(!host.player->isPlaying(), 10000);
    }
    act(action);
    const QWidget* picture = host.player->player()->renderer()->widget();
    const auto* slider = host.child<Slider>("timeSlider");
    const auto* bar = host.child<QWidget>("controlBar");
    // Laid out at once, not only by whatever event comes next.
    const bool pictureAboveSlider = picture->geometry().bottom() < slider->geometry().top();
    // The window state is checked both through isWindow and through the Qt::Window flag. Full
    // screen itself is applied later by the window system, so it is polled.
    QCOMPARE(host.player->isWindow(), fullScreen);
    QCOMPARE(bool(host.player->windowFlags() & Qt::Window), fullScreen);
    if (fullScreen) {
        QTRY_VERIFY_WITH_TIMEOUT(host.player->isFullScreen(), 10000);
        return;
    }
    // Back in the host window, the player is polled to its old geometry. The bar must lie inside
    // the player, and the slider must sit above the bar.
    QCOMPARE(host.player->parentWidget(), &host.window);
    QTRY_COMPARE_WITH_TIMEOUT(host.player->geometry(), embedded, 10000);
    // The picture is laid out above the time slider and the control bar again, whether or
    // not anything plays.
    if (startFullScreen) {
        QVERIFY2(pictureAboveSlider, qPrintable(QStringLiteral("picture %1 high, slider at %2")
                                                     .arg(picture->height())
                                                     .arg(slider->geometry().top())));
    }
    QTRY_VERIFY_WITH_TIMEOUT(picture->geometry().bottom() < slider->geometry().top(), 10000);
    QVERIFY(slider->isVisible() && bar->isVisible());
    QVERIFY(bar->geometry().bottom() < host.player->height());
    QVERIFY(slider->geometry().bottom() < bar->geometry().top());
}

// The storage files under the app data location are removed first. The host is destroyed at the
// end of its scope, and the files are read only after that. playlist.qds is checked only for
// existence.
void tst_QtAVPlayWidget::historyAndListsWrittenAtDestruction()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QFile::remove(dir + "/history.qds");
    QFile::remove(dir + "/playlist.qds");
    {
        Host host;
        QVERIFY(host.waitReady());
        QSignalSpy started(host.player->player(), &AVPlayer::started);
        host.player->play(media("short.mp4"));
        QVERIFY(started.wait(10000));
        host.player->play(media("clip.mp4"));
        // Each wait returns on the next start, so every play is known to have started before the
        // next one.
        QVERIFY(started.wait(10000));
        host.player->play(media("short.mp4"));
        QVERIFY(started.wait(10000));
        host.player->stopUnload();
    }
    QVERIFY(QFile::exists(dir + "/playlist.qds"));
    PlayList history;
    history.setStorageFile(dir + "/history.qds");
    history.load();
    QCOMPARE(history.rowCount(), 2); // the same file is listed once, newest first
    QCOMPARE(history.rowItem(0).url(), media("short.mp4"));
    QCOMPARE(history.rowItem(0).title(), QStringLiteral("short.mp4"));
    // The one-second clip's duration was recorded into its history row.
    QVERIFY(history.rowItem(0).duration() >= 900);
    QCOMPARE(history.rowItem(1).url(), media("clip.mp4"));
}

// The option menus, their widget actions and the lists and pages those carry have no parent:
// the widget takes them along when it goes, and nothing else is left behind.
void tst_QtAVPlayWidget::menusReleasedWithTheWidget()
{
    // Top-level widgets already present are left out, so only those created by this host are
    // counted.
    const QWidgetList before = QApplication::topLevelWidgets();
    auto host = std::make_unique<Host>();
    QVERIFY(host->waitReady());
    // QPointer turns null when its object is deleted, so every entry can be checked after the host
    // is gone.
    QList<QPointer<QObject>> parentless;
    int menus = 0;
    int widgetActions = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (before.contains(w) || w == &host->window)
            continue;
        parentless << w;
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            ++menus;
            for (QAction* a : menu->actions()) {
                if (qobject_cast<QWidgetAction*>(a)) {
                    ++widgetActions;
                    parentless << a;
                }
            }
        }
    }
    QCOMPARE(menus, 12);
    QCOMPARE(widgetActions, 8); // the two lists, speed, repeat, subtitle engine and charset, picture, decoder
    // Deleting the host must delete every parentless menu and widget action found above. No new
    // top-level widget may remain.
    host.reset();
    for (const QPointer<QObject>& o : qAsConst(parentless))
        QVERIFY2(o.isNull(), o ? o->metaObject()->className() : "");
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(before.contains(w), w->metaObject()->className());
}

// A positive entry becomes the custom ratio. A cancelled dialog still switches to custom mode with
// ratio 1.0. Zero or a negative entry leaves both the mode and the ratio as they were.
void tst_QtAVPlayWidget::customAspectRatio_data()
{
    QTest::addColumn<double>("entered");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("ratio");
    QTest::newRow("positive") << 2.5 << true << int(CustomAspectRation) << 2.5;
    QTest::newRow("cancelled gives 1.0") << 3.0 << false << int(CustomAspectRation) << 1.0;
    QTest::newRow("negative not applied") << -1.0 << true << int(VideoAspectRatio) << 0.0;
    QTest::newRow("zero not applied") << 0.0 << true << int(VideoAspectRatio) << 0.0;
}

void tst_QtAVPlayWidget::customAspectRatio()
{
    QFETCH(double, entered);
    QFETCH(bool, accept);
    QFETCH(int, mode);
    QFETCH(double, ratio);
    Host host;
    QVERIFY(host.waitReady());
    VideoRenderer* renderer = host.player->player()->renderer();
    QVERIFY(renderer);
    renderer->setOutAspectRatioMode(VideoAspectRatio);
    const qreal before = renderer->outAspectRatio();
    // A stand-alone checkable action is passed to the slot in place of a menu entry; it is checked
    // only when custom mode is applied.
    QAction custom(QStringLiteral("Custom"), nullptr);
    custom.setCheckable(true);
    custom.setData(-2.0);
    // invokeMethod blocks in the dialog's event loop, so the dialog is answered from a zero-delay
    // timer that runs inside that loop.
    QTimer::singleShot(0, [entered, accept] {
        QTRY_VERIFY(qobject_cast<QInputDialog*>(QApplication::activeModalWidget()));
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        dialog->setDoubleValue(entered);
        accept ? dialog->accept() : dialog->reject();
    });
    // The slot is reached by name, so invokeMethod returns false if it is renamed.
    QVERIFY(QMetaObject::invokeMethod(host.player, "switchAspectRatio", Q_ARG(QAction*, &custom)));
    QCOMPARE(int(renderer->outAspectRatioMode()), mode);
    QCOMPARE(renderer->outAspectRatio(), mode == int(CustomAspectRation) ? ratio : before);
    QCOMPARE(custom.isChecked(), mode == int(CustomAspectRation));
}

// One row for each menu whose checked entry is re-triggered below.
void tst_QtAVPlayWidget::checkedEntryStaysChecked_data()
{
    QTest::addColumn<QString>("menu");
    QTest::newRow("aspect ratio") << "aspect ratio";
    QTest::newRow("renderer") << "renderer";
    QTest::newRow("channel") << "channel";
}

// Re-triggering the checked entry must change nothing. The aspect ratio stays "Video" in the same
// mode, the renderer stays the same object, and playback continues.
void tst_QtAVPlayWidget::checkedEntryStaysChecked()
{
    QFETCH(QString, menu);
    ProbeHost host;
    QVERIFY(host.waitReady());
    AVPlayer* player = host.player->player();
    QSignalSpy started(player, &AVPlayer::started);
    host.player->play(media("clip.mp4"));
    QVERIFY(started.wait(10000));
    VideoRenderer* renderer = player->renderer();
    const int mode = int(renderer->outAspectRatioMode());
    QAction* current = menu == QLatin1String("aspect ratio") ? host.player->m_aspectRatioAction
                       : menu == QLatin1String("renderer")   ? host.player->m_voAction
                                                             : host.player->m_channelAction;
    QVERIFY(current);
    QVERIFY(current->isChecked());
    current->trigger(); // as a click on the menu entry: unchecks it, then the menu reacts
    QVERIFY(current->isChecked());
    QCOMPARE(host.player->m_aspectRatioAction->text(), QStringLiteral("Video"));
    QCOMPARE(int(renderer->outAspectRatioMode()), mode);
    QCOMPARE(player->renderer(), renderer);
    QVERIFY(host.player->m_voAction->isChecked());
    QVERIFY(player->isPlaying());
    host.player->stopUnload();
}

void tst_QtAVPlayWidget::audioTrackMenu()
{
    ProbeHost host;
    // Before the player is ready, the menu holds only the "External" entry.
    QCOMPARE(entries(host.player->m_audioTrackMenu), QStringList({"External"}));
    QVERIFY(host.waitReady());
    AVPlayer* player = host.player->player();
    QSignalSpy started(player, &AVPlayer::started);
    host.player->play(media("two-tracks.mp4"));
    QVERIFY(started.wait(10000));
    // One entry per sound track of the file, with the playing track checked.
    QCOMPARE(entries(host.player->m_audioTrackMenu), QStringList({"External", "0*", "1"}));

    // The second track from the menu, then a file with one track only.
    host.player->m_audioTrackMenu->actions().at(2)->trigger();
    QCOMPARE(player->currentAudioStream(), 1);
    QCOMPARE(entries(host.player->m_audioTrackMenu), QStringList({"External", "0", "1*"}));
    host.player->play(media("short.mp4"));
    QVERIFY(started.wait(10000));
    // The track entries are rebuilt for each file, so the single-track clip shows only "0",
    // checked.
    QCOMPARE(entries(host.player->m_audioTrackMenu), QStringList({"External", "0*"}));

    // An external sound file (one track) chosen through "External" is checked alone, also at
    // the next start.
    host.player->play(media("clip.mp4"));
    QVERIFY(started.wait(10000));
    // Polls up to 5 s for the modal file dialog opened by the trigger below, then picks the file
    // and accepts. If no dialog appears it does nothing, and the checks after the trigger fail.
    QTimer::singleShot(0, this, [this] {
        QFileDialog* dialog = nullptr;
        static_cast<void>(QTest::qWaitFor(
            [&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }, 5000));
        if (dialog) {
            dialog->selectFile(media("short.mp4"));
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    host.player->m_audioTrackMenu->actions().at(0)->trigger();
    QCOMPARE(player->externalAudio(), media("short.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(entries(host.player->m_audioTrackMenu).join(' '), QStringLiteral("External* 0"), 10000);
    host.player->play(media("clip.mp4"));
    QVERIFY(started.wait(10000));
    QCOMPARE(entries(host.player->m_audioTrackMenu).join(' '), QStringLiteral("External* 0"));
    host.player->stopUnload();
}

// Times become milliseconds: 1 s gives 1000. If the end is not after the start, only the start is
// used, and the stop becomes the qint64 maximum.
void tst_QtAVPlayWidget::toggleRepeat_data()
{
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("to");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("stop");
    const qint64 whole = std::numeric_limits<qint64>::max();
    QTest::newRow("end later") << QTime(0, 0, 1) << QTime(0, 0, 3) << qint64(1000) << qint64(3000);
    QTest::newRow("end earlier: start only") << QTime(0, 0, 2) << QTime(0, 0, 1) << qint64(2000) << whole;
    QTest::newRow("end equal: start only") << QTime(0, 0, 2) << QTime(0, 0, 2) << qint64(2000) << whole;
}

// The values are set before a player exists and only reach it when repeat is enabled. Disabling
// repeat resets the count to 0, the start to 0 and the stop to the qint64 maximum, and disables
// the repeat widget again.
void tst_QtAVPlayWidget::toggleRepeat()
{
    QFETCH(QTime, from);
    QFETCH(QTime, to);
    QFETCH(qint64, start);
    QFETCH(qint64, stop);
    ProbeHost host;
    // Set while there is no player yet: nothing reaches a player.
    host.player->m_repeatA->setTime(from);
    host.player->m_repeatB->setTime(to);
    host.player->m_repeatBox->setValue(3);
    QVERIFY(host.waitReady());
    AVPlayer* player = host.player->player();
    QVERIFY(!host.player->m_repeatAction->defaultWidget()->isEnabled());
    host.player->m_repeatEnableAction->setChecked(true);
    QVERIFY(host.player->m_repeatAction->defaultWidget()->isEnabled());
    QCOMPARE(player->repeat(), 3);
    QCOMPARE(player->startPosition(), start);
    QCOMPARE(player->stopPosition(), stop);
    host.player->m_repeatEnableAction->setChecked(false);
    QVERIFY(!host.player->m_repeatAction->defaultWidget()->isEnabled());
    QCOMPARE(player->repeat(), 0);
    QCOMPARE(player->startPosition(), qint64(0));
    QCOMPARE(player->stopPosition(), std::numeric_limits<qint64>::max());
}

// A repeat count of 1 means two passes, so stopped fires twice. After the first stop the slider
// and the repeat switch are still on. After the last stop both are off and the duration reads
// zero.
void tst_QtAVPlayWidget::repeatPassKeepsControls()
{
    ProbeHost host;
    QVERIFY(host.waitReady());
    AVPlayer* player = host.player->player();
    host.player->m_repeatBox->setValue(1);
    host.player->m_repeatEnableAction->setChecked(true);
    auto* slider = host.child<Slider>("timeSlider");
    QSignalSpy started(player, &AVPlayer::started);
    // Connected after the widget's own slot: sees the controls as each stop left them.
    QList<bool> sliderAtStop;
    QList<bool> repeatAtStop;
    connect(player, &AVPlayer::stopped, this, [&] {
        sliderAtStop << slider->isEnabled();
        repeatAtStop << host.player->m_repeatEnableAction->isChecked();
    });
    host.player->play(media("short.mp4"));
    QVERIFY(started.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(sliderAtStop.size(), 2, 10000);
    QCOMPARE(started.count(), 2);
    QCOMPARE(sliderAtStop, QList<bool>({true, false}));
    QCOMPARE(repeatAtStop, QList<bool>({true, false}));
    QCOMPARE(host.text("durationLabel"), QStringLiteral("00:00:00"));
}

// Embedded, the time tip always shows and the preview follows the setting; in full screen neither
// shows.
void tst_QtAVPlayWidget::timeSliderHover_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("previewEnabled");
    QTest::addColumn<bool>("tip");
    QTest::addColumn<bool>("preview");
    QTest::newRow("embedded") << false << true << true << true;
    QTest::newRow("embedded, preview off") << false << false << true << false;
    QTest::newRow("full screen") << true << true << false << false;
}

void tst_QtAVPlayWidget::timeSliderHover()
{
    QFETCH(bool, fullScreen);
    QFETCH(bool, previewEnabled);
    QFETCH(bool, tip);
    QFETCH(bool, preview);
    Host host; // its construction reads the settings file again: set them afterwards
    Config::instance().setPreviewEnabled(previewEnabled);
    Config::instance().setPreviewWidth(160);
    Config::instance().setPreviewHeight(90);
    QVERIFY(host.waitReady());
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    QSignalSpy started(host.player->player(), &AVPlayer::started);
    host.player->play(media("clip.mp4"));
    QVERIFY(started.wait(10000));
    if (fullScreen)
        QTest::mouseDClick(host.player, Qt::LeftButton, {}, QPoint(5, 5));
    QToolTip::hideText();
    QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 10000);
    auto* slider = host.child<Slider>("timeSlider");
    // Hovering at x = 40 over 1500 ms; the tip shows whole seconds, "00:00:01".
    emit slider->onHover(40, 1500);
    if (tip) {
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 10000);
    } else {
        QTest::qWait(100);  // nothing may show up
        QVERIFY(!QToolTip::isVisible());
    }
    if (tip)
        QCOMPARE(QToolTip::text(), QStringLiteral("00:00:01"));
    VideoPreviewWidget* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The last visible preview found among the top-level widgets is the one checked.
        if (auto* p = qobject_cast<VideoPreviewWidget*>(w); p && p->isVisible())
            shown = p;
    }
    QCOMPARE(shown != nullptr, preview);
    if (shown) {
        QCOMPARE(shown->size(), QSize(160, 90));
        QCOMPARE(shown->file(), media("clip.mp4"));
        QVERIFY(shown->windowFlags() & Qt::WindowStaysOnTopHint);
        // Its bottom edge on the hovered point, centred above it.
        const QPoint at = host.player->mapToGlobal(slider->pos() + QPoint(40, 0));
        QCOMPARE(shown->geometry().bottom() + 1, at.y());
        QCOMPARE(shown->x(), at.x() - 80);
        emit slider->onLeave();
        QVERIFY(!shown->isVisible());
    }
    // Restored for later tests, which build hosts expecting previews on.
    Config::instance().setPreviewEnabled(true);
    host.player->stopUnload();
}

void tst_QtAVPlayWidget::helpPage_data()
{
    QTest::addColumn<bool>("localePage"); // help-<system locale>.html beside the program
    QTest::addColumn<bool>("englishPage"); // help.html beside the program
    QTest::newRow("locale page beside the program wins") << true << true;
    QTest::newRow("page beside the program after the compiled-in locale page") << false << true;
    QTest::newRow("compiled-in pages") << false << false;
}

// The expected text is found by the same order. The Cleanup object removes both written files when
// the test leaves its scope, early returns included.
void tst_QtAVPlayWidget::helpPage()
{
    QFETCH(bool, localePage);
    QFETCH(bool, englishPage);
    const QString locale = QLocale::system().name();
    const QString dir = QCoreApplication::applicationDirPath();
    const QString localeFile = dir + "/help-" + locale + ".html";
    const QString englishFile = dir + "/help.html";
    auto write = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    struct Cleanup {
        QStringList files;
        ~Cleanup() { for (const QString& f : files) QFile::remove(f); }
    } cleanup{{localeFile, englishFile}};
    if (localePage)
        QVERIFY(write(localeFile, QByteArray("<p>") + locale.toUtf8() + " \xe5\xb8\xae\xe5\x8a\xa9</p>"));
    if (englishPage)
        QVERIFY(write(englishFile, "<p>beside the program</p>"));
    QString expected;
    if (localePage)
        expected = read(localeFile);
    else if (QFile::exists(":/help-" + locale + ".html"))
        expected = read(":/help-" + locale + ".html");
    else
        expected = read(englishPage ? englishFile : QStringLiteral(":/help.html"));
    QVERIFY(!expected.isEmpty());

    Host host;
    // Set up before help is invoked, since help shows a modal box; the title and text checked are
    // the ones the test helpers recorded from it.
    orvanto::test::closeNextModal(true);
    QVERIFY(QMetaObject::invokeMethod(host.player, "help"));
    QCOMPARE(orvanto::test::lastModalTitle(), QStringLiteral("Help"));
    QCOMPARE(orvanto::test::lastModalText(), expected);
}

// Plays an http video from the demo server. The title is the whole url, and the slider range is
// above 3000 ms. A sliderMoved to 2500 must seek. The button pauses and resumes. The volume button
// shows its slider, and full screen and back must not stop playback.
void tst_QtAVPlayWidget::demoServerVideoWithControls()
{
    Host host;
    QVERIFY(host.waitReady());
    const QString url = m_demo.server().mediaUrl("clip-a.mp4");
    QSignalSpy started(host.player->player(), &AVPlayer::started);
    host.player->play(QUrl(url));
    QVERIFY(started.wait(20000));
    QCOMPARE(host.player->currentTitle(), url);
    auto* slider = host.child<Slider>("timeSlider");
    QVERIFY(slider->isEnabled());
    QVERIFY(slider->maximum() > 3000);
    QTRY_VERIFY_WITH_TIMEOUT(host.text("currentTimeLabel") != QLatin1String("00:00:00") ||
                                 host.player->player()->position() > 0, 5000);

    // Seeking with the slider.
    QSignalSpy seeks(host.player->player(), &AVPlayer::seekFinished);
    emit slider->sliderMoved(2500);
    QVERIFY(seeks.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(host.player->player()->position() >= 2400, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(host.text("currentTimeLabel"), QStringLiteral("00:00:02"), 10000);

    // Pause and resume through the play/pause button.
    QTest::mouseClick(host.child<QToolButton>("playPauseButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(host.player->player()->isPaused(), 10000);
    QTest::mouseClick(host.child<QToolButton>("playPauseButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!host.player->player()->isPaused(), 10000);

    // The volume button shows the slider.
    QTest::mouseClick(host.child<QToolButton>("volumeButton"), Qt::LeftButton);
    QVERIFY(host.child<Slider>("volumeSlider")->isVisible());

    // Full screen and back while playing.
    QTest::mouseDClick(host.player, Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY_WITH_TIMEOUT(host.player->isFullScreen(), 10000);
    QTest::keyRelease(host.player, Qt::Key_Escape);
    QVERIFY(!host.player->isWindow());
    QVERIFY(host.player->isPlaying());
    host.player->stopUnload();
    QTRY_VERIFY_WITH_TIMEOUT(!host.player->isPlaying(), 10000);
}

// Throttling the file to 48 KiB/s keeps the player buffering long enough to be seen. The pattern
// is bufferingText's format followed by the url.
void tst_QtAVPlayWidget::bufferingTitleOnThrottledDownload()
{
    const QString path = QStringLiteral("/media/clip-b.mp4");
    demo::Fault throttle;
    throttle.kind = demo::Fault::Throttle;
    throttle.bytesPerSecond = 48 * 1024;
    m_demo.server().setFault(path, throttle);
    Host host;
    QVERIFY(host.waitReady());
    const QString url = m_demo.server().mediaUrl("clip-b.mp4");
    QSignalSpy titles(host.player, &QWidget::windowTitleChanged);
    host.player->play(url);
    const QRegularExpression buffering(QStringLiteral("^Buffering\\.\\.\\. [ \\d]{2}\\d\\.\\d% @[ \\d]{3}\\d\\.\\d[BKMG]/s ")
                                       + QRegularExpression::escape(url) + QLatin1Char('$'));
    bool seen = false;
    // Polls every recorded title for up to 200 * 100 ms = 20 s.
    for (int i = 0; i < 200 && !seen; ++i) {
        for (const QList<QVariant>& args : qAsConst(titles))
            seen = seen || buffering.match(args.at(0).toString()).hasMatch();
        if (!seen)
            QTest::qWait(100);
    }
    // The faults are cleared before the final check, so later tests get normal downloads even when
    // this one fails.
    m_demo.server().clearFaults();
    host.player->stopUnload();
    QVERIFY2(seen, qPrintable(titles.isEmpty() ? QString() : titles.last().at(0).toString()));
}

// Skipped when ORVANTO_RTMP_BASE is unset. The process id in the stream name keeps concurrent runs
// apart. ok is checked only after the push is stopped, so a stream that never starts still ends
// ffmpeg.
void tst_QtAVPlayWidget::rtmpLiveStream()
{
    const QString base = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    if (base.isEmpty())
        QSKIP("no RTMP relay (run under scripts/lib/with-services)");
    const QString url = base + "/playwidget" + QString::number(QCoreApplication::applicationPid());
    QProcess push;
    QVERIFY(startRtmpPush(push, url, true));
    bool ok = false;
    {
        Host host;
        QVERIFY(host.waitReady());
        QSignalSpy started(host.player->player(), &AVPlayer::started);
        host.player->play(QUrl(url));
        ok = started.wait(15000);
        if (ok) {
            auto* slider = host.child<Slider>("timeSlider");
            // A live stream has no length: an empty range and no duration.
            QVERIFY(!slider->isEnabled());
            QCOMPARE(slider->minimum(), 0);
            QCOMPARE(slider->maximum(), 0);
            QCOMPARE(host.text("durationLabel"), QStringLiteral("00:00:00"));
            QTest::qWait(1000);
            QVERIFY(host.player->isPlaying());
            host.child<Slider>("volumeSlider")->setValue(50);
            // Slider value 50 gives volume 2.0, as in volumeSlider.
            QVERIFY(qAbs(host.player->player()->audio()->volume() - 2.0) < 1e-9);
        }
        host.player->stopUnload();
    }
    stopRtmpPush(push);
    QVERIFY(ok);
}

// By default chat and camera are hidden and download is shown; the two setters change that. After
// ready, each click emits its own signal exactly once.
void tst_QtAVPlayWidget::buttonsVisibility()
{
    Host host;
    auto* chat = host.child<QToolButton>("chatButton");
    auto* camera = host.child<QToolButton>("cameraButton");
    auto* download = host.child<QToolButton>("downloadButton");
    QVERIFY(chat->isHidden());
    QVERIFY(camera->isHidden());
    QVERIFY(!download->isHidden());
    host.player->setCameraIChatBtnVisible(true);
    QVERIFY(!chat->isHidden() && !camera->isHidden());
    host.player->setDownloadBtnVisible(false);
    QVERIFY(download->isHidden());
    QVERIFY(host.waitReady());
    QSignalSpy downloads(host.player, SIGNAL(sendNewDownload()));
    QSignalSpy chats(host.player, SIGNAL(clickedBtnIChat()));
    QSignalSpy cameras(host.player, SIGNAL(clickedBtnCamera()));
    download->click();
    chat->click();
    camera->click();
    QCOMPARE(downloads.count(), 1);
    QCOMPARE(chats.count(), 1);
    QCOMPARE(cameras.count(), 1);
}

// Each icon gets one row on the white bar and one on a dark bar.
void tst_QtAVPlayWidget::controlIconsReadable_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QColor>("bar");
    const char* icons[] = {":/images/img/play.png",     ":/images/img/pause.png", ":/images/img/backward.png",
                           ":/images/img/forward.png",  ":/images/img/download.png", ":/theme/dark/sound.svg"};
    for (const char* icon : icons) {
        QTest::addRow("%s on the white bar of the pages", icon) << QString::fromLatin1(icon) << QColor(Qt::white);
        QTest::addRow("%s on a dark bar", icon) << QString::fromLatin1(icon) << QColor(32, 32, 32);
    }
}

// Each control icon drawn on the bar has a fair share of pixels that stand out from it.
void tst_QtAVPlayWidget::controlIconsReadable()
{
    QFETCH(QString, icon);
    QFETCH(QColor, bar);
    // RGB32 has no alpha, so the icon is drawn onto a solid bar colour and each pixel shows what
    // would appear on screen.
    QImage shown(24, 24, QImage::Format_RGB32);
    shown.fill(bar);
    {
        QPainter painter(&shown);
        painter.drawPixmap(0, 0, QIcon(icon).pixmap(24, 24));
    }
    int readable = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x)
            readable += contrast(shown.pixelColor(x, y), bar) >= 4.5;
    }
    // At least 40 of the 576 pixels (24 * 24) must reach a contrast of 4.5 against the bar.
    QVERIFY2(readable >= 40, qPrintable(QString::number(readable)));
}

ORVANTO_TEST_MAIN(tst_QtAVPlayWidget)
#include "tst_qtavplaywidget.moc"
