/*
 * Declares a widget that is both a QWidget and a PlayWidgetCore. The core holds the player logic
 * and is given the widget as this. The widget passes timer, key-release, close and resize events
 * on to the core. It also supplies the hooks the core calls to report renderer and media failures.
 * Apart from double-click, the mouse, wheel and key-press handlers do nothing, so only the
 * forwarded events reach the core.
 */
#pragma once
// The embedded video player of the details and local playback pages: a video area, a time
// slider and a control bar (play/pause, seek, volume, download, camera and chat). The
// player itself is created on the first pass of the event loop; a play request that comes
// earlier waits for it. A double-click switches between embedded and full screen.

#include "playwidgetcore.h"

#include <QWidget>

class QUrl;

class QtAVPlayWidget : public QWidget, public PlayWidgetCore
{
    Q_OBJECT
public:
    explicit QtAVPlayWidget(QWidget* parent = nullptr);
    ~QtAVPlayWidget() override;

    using PlayWidgetCore::isPlaying;
    // Toggles the camera and chat buttons together; both start hidden.
    void setCameraIChatBtnVisible(bool visible);
    void setDownloadBtnVisible(bool visible);

signals:
    void ready();
    void sendNewDownload();
    void loadMediaError();
    void clickedBtnCamera();
    void clickedBtnIChat();

public slots:
    void play(const QString& name);
    void play(const QUrl& url);
    void openFile();
    void togglePlayPause();
    void showNextOSD();
    void stopUnload();

private slots:
    void about();
    void help();
    void openUrl();
    void initAudioTrackMenu();
    void updateChannelMenu();
    void switchAspectRatio(QAction* action);
    void toggleRepeat(bool on);
    void setRepeateMax(int max);
    void changeVO(QAction* action);
    void changeChannel(QAction* action);
    void changeAudioTrack(QAction* action);
    void onTVMenuClick();
    void playOnlineVideo(QAction* action);
    void onPlayListClick(const QString& key, const QString& value);
    void processPendingActions();
    void initPlayer();
    void setupUi();
    void onSpinBoxChanged(double value);
    void onStartPlay();
    void onStopPlay();
    void onPaused(bool paused);
    void onSpeedChange(qreal speed);
    void setFrameRate();
    void seek();
    void seek(int value);
    void showHideVolumeBar();
    void setVolume();
    void tryHideControlBar();
    void tryShowControlBar();
    void showInfo();
    void onPositionChange(qint64 pos);
    void repeatAChanged(const QTime& time);
    void repeatBChanged(const QTime& time);
    void onTimeSliderHover(int pos, int value);
    void onTimeSliderLeave();
    void handleError(const QtAV::AVError& error);
    void onMediaStatusChanged();
    void onBufferProgress(qreal progress);
    void onVideoEQEngineChanged();
    void onBrightnessChanged(int value);
    void onContrastChanged(int value);
    void onHueChanged(int value);
    void onSaturationChanged(int value);
    void onSeekFinished(qint64 pos);
    void onCaptureConfigChanged();
    void onAVFilterVideoConfigChanged();
    void onAVFilterAudioConfigChanged();
    void onBufferValueChanged();
    void onAbortOnTimeoutChanged();
    void onUserShaderChanged();
    void donate();
    void setup();
    void handleFullscreenChange();
    void toggoleSubtitleEnabled(bool enabled);
    void toggleSubtitleAutoLoad(bool autoLoad);
    void openSubtitle();
    void setSubtitleCharset(const QString& charset);
    void setSubtitleEngine(const QString& engine);
    void changeClockType(QAction* action);
    void syncVolumeUi(qreal volume);

protected:
    // Timers started on this widget are serviced by the core.
    void timerEvent(QTimerEvent* event) override { PlayWidgetCore::timerEvent(event); }
    // Presses, moves, wheel turns and key presses that reach the widget itself end here.
    void mousePressEvent(QMouseEvent*) override {}
    // Switches between embedded and full screen; unlike the other mouse handlers it is not empty.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent*) override {}
    void wheelEvent(QWheelEvent*) override {}
    void keyPressEvent(QKeyEvent*) override {}
    // Key presses are dropped but releases are forwarded, so any key handling in the core sees
    // releases only.
    void keyReleaseEvent(QKeyEvent* event) override { PlayWidgetCore::keyReleaseEvent(event); }
    void resizeEvent(QResizeEvent* event) override
    {
        // The core logs the new size before the base class processes the resize.
        logResize();
        QWidget::resizeEvent(event);
    }
    // Close events go to the core instead of QWidget's default handler.
    void closeEvent(QCloseEvent* event) override { PlayWidgetCore::closeEvent(event); }

    // Failure hooks the core calls; here all four only emit loadMediaError, so the owner decides
    // how to show the problem, whereas QtAVPlayWidget2 opens message boxes for the renderer cases.
    void reportRendererUnusable() override;
    void reportRendererWithoutWidget() override;
    void reportRendererNotAvailable() override;
    void emitLoadMediaError() override;
    // Supplies the translated text for a medium that cannot be opened.
    QString invalidMediaText() const override;
};
