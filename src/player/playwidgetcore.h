#pragma once
// The body of both player widgets: the control bar, the option menus, the player and its
// renderer, the lists and the settings reactions. It is no QObject: each widget class keeps
// its own meta-object (signals and slots) and forwards its slots here; what differs between
// the two widgets (how a failure is reported, texts, which buttons exist) is asked of the
// widget through the virtual hooks below.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTime>

#include <QtAV/AVError.h>
#include <QtAV/QtAV_Global.h>

class DecoderConfigPage;
class OSDFilter;
class PlayList;
class QAction;
class QDebug;
class QEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QMouseEvent;
class QObject;
class QResizeEvent;
class QCloseEvent;
class QSpinBox;
class QTimeEdit;
class QTimerEvent;
class QToolButton;
class QUrl;
class QVBoxLayout;
class QWidget;
class QWidgetAction;
class Slider;
class StatisticsView;
class VideoEQConfigPage;

namespace QtAV {
class AVPlayer;
class DynamicShaderObject;
class LibAVFilterAudio;
class LibAVFilterVideo;
class SubtitleFilter;
class VideoPreviewWidget;
class VideoRenderer;
}

// Every slot of the two widgets, in their declaration order: its name in Slot, its signature
// as moc normalises it, the slot as the widgets define it, and the core call that is its
// body. Each widget declares the slots in its own header and defines their bodies from this
// list in its source file; the core's connections take their SLOT() strings from here, and
// tests/player/tst_playwidgetslots checks both widgets' declarations against it.
#define PLAYWIDGETCORE_SLOTS(X) \
    X(Play, "play(QString)", play(const QString& name), playName(name)) \
    X(PlayUrl, "play(QUrl)", play(const QUrl& url), playUrl(url)) \
    X(OpenFile, "openFile()", openFile(), openFile()) \
    X(TogglePlayPause, "togglePlayPause()", togglePlayPause(), togglePlayPause()) \
    X(ShowNextOSD, "showNextOSD()", showNextOSD(), showNextOSD()) \
    X(StopUnload, "stopUnload()", stopUnload(), stopUnload()) \
    X(About, "about()", about(), about()) \
    X(Help, "help()", help(), help()) \
    X(OpenUrl, "openUrl()", openUrl(), openUrl()) \
    X(InitAudioTrackMenu, "initAudioTrackMenu()", initAudioTrackMenu(), initAudioTrackMenu()) \
    X(UpdateChannelMenu, "updateChannelMenu()", updateChannelMenu(), updateChannelMenu()) \
    X(SwitchAspectRatio, "switchAspectRatio(QAction*)", switchAspectRatio(QAction* action), switchAspectRatio(action)) \
    X(ToggleRepeat, "toggleRepeat(bool)", toggleRepeat(bool on), toggleRepeat(on)) \
    X(SetRepeateMax, "setRepeateMax(int)", setRepeateMax(int max), setRepeateMax(max)) \
    X(ChangeVO, "changeVO(QAction*)", changeVO(QAction* action), changeVO(action)) \
    X(ChangeChannel, "changeChannel(QAction*)", changeChannel(QAction* action), changeChannel(action)) \
    X(ChangeAudioTrack, "changeAudioTrack(QAction*)", changeAudioTrack(QAction* action), changeAudioTrack(action)) \
    X(OnTVMenuClick, "onTVMenuClick()", onTVMenuClick(), onTVMenuClick()) \
    X(PlayOnlineVideo, "playOnlineVideo(QAction*)", playOnlineVideo(QAction* action), playOnlineVideo(action)) \
    X(OnPlayListClick, "onPlayListClick(QString,QString)", onPlayListClick(const QString&, const QString& value), \
      playName(value)) \
    X(ProcessPendingActions, "processPendingActions()", processPendingActions(), processPendingActions()) \
    X(InitPlayer, "initPlayer()", initPlayer(), initPlayer()) \
    X(SetupUi, "setupUi()", setupUi(), setupUi()) \
    X(OnSpinBoxChanged, "onSpinBoxChanged(double)", onSpinBoxChanged(double value), onSpinBoxChanged(value)) \
    X(OnStartPlay, "onStartPlay()", onStartPlay(), onStartPlay()) \
    X(OnStopPlay, "onStopPlay()", onStopPlay(), onStopPlay()) \
    X(OnPaused, "onPaused(bool)", onPaused(bool paused), onPaused(paused)) \
    X(OnSpeedChange, "onSpeedChange(qreal)", onSpeedChange(qreal speed), onSpeedChange(speed)) \
    X(SetFrameRate, "setFrameRate()", setFrameRate(), setFrameRate()) \
    X(Seek, "seek()", seek(), seek()) \
    X(SeekTo, "seek(int)", seek(int value), seek(value)) \
    X(ShowHideVolumeBar, "showHideVolumeBar()", showHideVolumeBar(), showHideVolumeBar()) \
    X(SetVolume, "setVolume()", setVolume(), setVolume()) \
    X(TryHideControlBar, "tryHideControlBar()", tryHideControlBar(), tryHideControlBar()) \
    X(TryShowControlBar, "tryShowControlBar()", tryShowControlBar(), tryShowControlBar()) \
    X(ShowInfo, "showInfo()", showInfo(), showInfo()) \
    X(OnPositionChange, "onPositionChange(qint64)", onPositionChange(qint64 pos), onPositionChange(pos)) \
    X(RepeatAChanged, "repeatAChanged(QTime)", repeatAChanged(const QTime& time), repeatAChanged(time)) \
    X(RepeatBChanged, "repeatBChanged(QTime)", repeatBChanged(const QTime& time), repeatBChanged(time)) \
    X(OnTimeSliderHover, "onTimeSliderHover(int,int)", onTimeSliderHover(int pos, int value), \
      onTimeSliderHover(pos, value)) \
    X(OnTimeSliderLeave, "onTimeSliderLeave()", onTimeSliderLeave(), onTimeSliderLeave()) \
    X(HandleError, "handleError(QtAV::AVError)", handleError(const QtAV::AVError& error), handleError(error)) \
    X(OnMediaStatusChanged, "onMediaStatusChanged()", onMediaStatusChanged(), onMediaStatusChanged(sender())) \
    X(OnBufferProgress, "onBufferProgress(qreal)", onBufferProgress(qreal progress), onBufferProgress(progress)) \
    X(OnVideoEQEngineChanged, "onVideoEQEngineChanged()", onVideoEQEngineChanged(), onVideoEQEngineChanged()) \
    X(OnBrightnessChanged, "onBrightnessChanged(int)", onBrightnessChanged(int value), onBrightnessChanged(value)) \
    X(OnContrastChanged, "onContrastChanged(int)", onContrastChanged(int value), onContrastChanged(value)) \
    X(OnHueChanged, "onHueChanged(int)", onHueChanged(int value), onHueChanged(value)) \
    X(OnSaturationChanged, "onSaturationChanged(int)", onSaturationChanged(int value), onSaturationChanged(value)) \
    X(OnSeekFinished, "onSeekFinished(qint64)", onSeekFinished(qint64 pos), onSeekFinished(pos)) \
    X(OnCaptureConfigChanged, "onCaptureConfigChanged()", onCaptureConfigChanged(), onCaptureConfigChanged()) \
    X(OnAVFilterVideoConfigChanged, "onAVFilterVideoConfigChanged()", onAVFilterVideoConfigChanged(), \
      onAVFilterVideoConfigChanged()) \
    X(OnAVFilterAudioConfigChanged, "onAVFilterAudioConfigChanged()", onAVFilterAudioConfigChanged(), \
      onAVFilterAudioConfigChanged()) \
    X(OnBufferValueChanged, "onBufferValueChanged()", onBufferValueChanged(), onBufferValueChanged()) \
    X(OnAbortOnTimeoutChanged, "onAbortOnTimeoutChanged()", onAbortOnTimeoutChanged(), onAbortOnTimeoutChanged()) \
    X(OnUserShaderChanged, "onUserShaderChanged()", onUserShaderChanged(), onUserShaderChanged()) \
    X(Donate, "donate()", donate(), donate()) \
    X(Setup, "setup()", setup(), setup()) \
    X(HandleFullscreenChange, "handleFullscreenChange()", handleFullscreenChange(), handleFullscreenChange()) \
    X(ToggoleSubtitleEnabled, "toggoleSubtitleEnabled(bool)", toggoleSubtitleEnabled(bool enabled), \
      toggoleSubtitleEnabled(enabled)) \
    X(ToggleSubtitleAutoLoad, "toggleSubtitleAutoLoad(bool)", toggleSubtitleAutoLoad(bool autoLoad), \
      toggleSubtitleAutoLoad(autoLoad)) \
    X(OpenSubtitle, "openSubtitle()", openSubtitle(), openSubtitle()) \
    X(SetSubtitleCharset, "setSubtitleCharset(QString)", setSubtitleCharset(const QString&), setSubtitleCharset(sender())) \
    X(SetSubtitleEngine, "setSubtitleEngine(QString)", setSubtitleEngine(const QString&), setSubtitleEngine(sender())) \
    X(ChangeClockType, "changeClockType(QAction*)", changeClockType(QAction* action), changeClockType(action)) \
    X(SyncVolumeUi, "syncVolumeUi(qreal)", syncVolumeUi(qreal volume), syncVolumeUi(volume))

class PlayWidgetCore
{
public:
    enum class Slot {
#define PLAYWIDGETCORE_SLOT_NAME(name, signature, slot, call) name,
        PLAYWIDGETCORE_SLOTS(PLAYWIDGETCORE_SLOT_NAME)
#undef PLAYWIDGETCORE_SLOT_NAME
    };
    // The signatures of PLAYWIDGETCORE_SLOTS, in the order of Slot.
    static QList<QByteArray> slotSignatures();

    virtual ~PlayWidgetCore();

    // The renderer id of a name of the renderer table; the GL widget renderer when unknown.
    static QtAV::VideoRendererId rendererIdFromName(const QString& name);
    // The window-title text of a media status; empty for the unknown status and the end.
    static QString statusText(int status, const QString& invalidMediaText, const char* context);
    // "Buffering... 50.0% @   1.5K/s " for a buffer report.
    static QString bufferingText(qreal progress, qreal bytesPerSecond);
    // The title shown for a path or address: the file name of a local file, else all of it.
    static QString titleFor(const QString& file);
    // The text that play(QUrl) plays; empty when the address is refused (control characters).
    static QString playTextFor(const QUrl& url);
    // 00:00:00 plus ms as "HH:mm:ss"; an unknown or negative length shows 00:00:00.
    static QString clockText(qint64 ms);

    bool isPlaying() const;
    QtAV::AVPlayer* player() const { return m_player; }
    QString currentFile() const { return m_file; }
    QString currentTitle() const { return m_title; }

protected:
    struct Traits {
        const char* className;  // tr() context and log lines
        const char* sourceFile; // log lines: the widget's own source file
        bool chatAndCamera;     // the control bar has the chat and camera buttons
    };

    PlayWidgetCore(QWidget* self, const Traits& traits);
    // The constructor's work; the widget calls it once its own meta-object is in place.
    void construct();

    // Hooks the widgets fill in.
    virtual void reportRendererUnusable() = 0;          // initPlayer: no usable renderer
    virtual void reportRendererWithoutWidget() = 0;     // installRenderer
    virtual void reportRendererNotAvailable() = 0;      // changeVO
    virtual void emitLoadMediaError() = 0;              // player errors
    virtual QString invalidMediaText() const = 0;

    // Slot bodies (the widgets' slots forward here).
    void playName(const QString& name);
    void playUrl(const QUrl& url);
    void openFile();
    void togglePlayPause();
    void showNextOSD();
    void stopUnload();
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
    void processPendingActions();
    void initPlayer();
    void setupUi();
    void onSpinBoxChanged(double value);
    void onStartPlay();
    void onStopPlay();
    void onPaused(bool paused);
    void onSpeedChange(qreal) {}          // the speed is shown nowhere
    void setFrameRate();
    void seek();
    void seek(int value);
    void showHideVolumeBar();
    void setVolume();
    void tryHideControlBar() {}           // nothing hides the control bar after a start
    void tryShowControlBar();
    void showInfo();
    void onPositionChange(qint64 pos);
    void repeatAChanged(const QTime& time);
    void repeatBChanged(const QTime& time);
    void onTimeSliderHover(int pos, int value);
    void onTimeSliderLeave();
    void handleError(const QtAV::AVError& error);
    void onMediaStatusChanged(QObject* sender);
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
    void handleFullscreenChange() {}      // the window event filter never reports one
    void toggoleSubtitleEnabled(bool enabled);
    void toggleSubtitleAutoLoad(bool autoLoad);
    void openSubtitle();
    void setSubtitleCharset(QObject* sender);
    void setSubtitleEngine(QObject* sender);
    void changeClockType(QAction* action);
    void syncVolumeUi(qreal volume);

    // Event handler bodies.
    void timerEvent(QTimerEvent* event);
    void goFullScreen();       // double-click in the embedded state
    void leaveFullScreen(const char* debugText);
    bool isFullScreenWindow() const;
    bool isEmbedded() const;
    void keyReleaseEvent(QKeyEvent* event);
    void closeEvent(QCloseEvent* event);
    void logResize();
    void saveAndRelease();     // the widget's destructor
    void resetPlayerNormal();
    bool installRenderer(QtAV::VideoRenderer* renderer);
    void workaroundRendererSize();

    // SLOT() of one of the widget's slots, for QObject::connect and QTimer::singleShot.
    static const char* widgetSlot(Slot slot);
    QString tr(const char* text) const;
    // The client's log line prefix with this widget's source file and class name.
    QDebug log(const char* method, int line) const;

    QWidget* m_self;
    Traits m_traits;

    // Members in the widget's order.
    bool m_playerReady = false;
    bool m_pendingPlay = false;
    int m_cursorTimer = 0;
    bool m_screenHeld = false;      // this widget holds the screen saver off
    int m_repeatCount = 0;
    QVBoxLayout* m_playerLayout = nullptr;
    QWidget* m_controlBar = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_end = nullptr;
    QLabel* m_rendererLabel = nullptr;
    Slider* m_timeSlider = nullptr;
    Slider* m_volumeSlider = nullptr;
    QToolButton* m_volumeBtn = nullptr;
    QToolButton* m_playPauseBtn = nullptr;
    QToolButton* m_forwardBtn = nullptr;
    QToolButton* m_backwardBtn = nullptr;
    QToolButton* m_downloadBtn = nullptr;
    QToolButton* m_chatBtn = nullptr;
    QToolButton* m_cameraBtn = nullptr;
    QAction* m_voAction = nullptr;
    QAction* m_aspectRatioAction = nullptr;
    QAction* m_repeatEnableAction = nullptr;
    QWidgetAction* m_repeatAction = nullptr;
    QSpinBox* m_repeatBox = nullptr;
    QTimeEdit* m_repeatA = nullptr;
    QTimeEdit* m_repeatB = nullptr;
    QAction* m_audioTrackAction = nullptr;
    QMenu* m_audioTrackMenu = nullptr;
    QMenu* m_channelMenu = nullptr;
    QAction* m_channelAction = nullptr;
    QList<QAction*> m_voActions;
    QtAV::AVPlayer* m_player = nullptr;
    QtAV::VideoRenderer* m_renderer = nullptr;
    QtAV::LibAVFilterVideo* m_videoFilter = nullptr;
    QtAV::LibAVFilterAudio* m_audioFilter = nullptr;
    QString m_file;
    QString m_title;
    DecoderConfigPage* m_decoderPage = nullptr;
    VideoEQConfigPage* m_videoEQ = nullptr;
    PlayList* m_playList = nullptr;
    PlayList* m_history = nullptr;
    StatisticsView* m_statisticsView = nullptr;
    OSDFilter* m_osdFilter = nullptr;
    QtAV::SubtitleFilter* m_subtitle = nullptr;
    QtAV::VideoPreviewWidget* m_preview = nullptr;
    QtAV::DynamicShaderObject* m_shader = nullptr;

    // The menus and the widget actions that carry the lists and pages: none of them has a
    // parent or is given to a control, so the widget deletes them when it goes.
    QList<QMenu*> m_menus;
    QList<QWidgetAction*> m_widgetActions;

private:
    void holdScreen(bool hold);
    PlayList* makeList(const char* title, int maxRows, const char* fileName);
    void buildMenus();
    QWidgetAction* widgetAction(QWidget* widget);
    void applyPlayerOptions();
    void clearPicture();
    void applyPicture(int value, bool (QtAV::VideoRenderer::*rendererSet)(qreal),
                      qreal pageValue, void (QtAV::AVPlayer::*playerSet)(int));
    void showPreviewAt(int value);
};
