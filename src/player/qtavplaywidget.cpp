#include "qtavplaywidget.h"

#include "slider.h"
#include "tvview.h"

#include <QtAV/QtAV.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QToolButton>

QtAVPlayWidget::QtAVPlayWidget(QWidget* parent)
    : QWidget(parent)
    , PlayWidgetCore(this, {"QtAVPlayWidget", __FILE__, true})
{
    construct();
    m_chatBtn->hide();
    m_cameraBtn->hide();
}

QtAVPlayWidget::~QtAVPlayWidget()
{
    saveAndRelease();
}

void QtAVPlayWidget::setCameraIChatBtnVisible(bool visible)
{
    m_chatBtn->setVisible(visible);
    m_cameraBtn->setVisible(visible);
}

void QtAVPlayWidget::setDownloadBtnVisible(bool visible)
{
    m_downloadBtn->setVisible(visible);
}

void QtAVPlayWidget::reportRendererUnusable()
{
    emit loadMediaError();
}

void QtAVPlayWidget::reportRendererWithoutWidget()
{
    emit loadMediaError();
}

void QtAVPlayWidget::reportRendererNotAvailable()
{
    emit loadMediaError();
}

void QtAVPlayWidget::emitLoadMediaError()
{
    emit loadMediaError();
}

QString QtAVPlayWidget::invalidMediaText() const
{
    return tr("Invalid meida");
}

void QtAVPlayWidget::timerEvent(QTimerEvent* event)
{
    PlayWidgetCore::timerEvent(event);
}

// Presses, moves and wheel turns that reach the widget itself end here.
void QtAVPlayWidget::mousePressEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
}

void QtAVPlayWidget::mouseMoveEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
}

void QtAVPlayWidget::wheelEvent(QWheelEvent* event)
{
    Q_UNUSED(event)
}

void QtAVPlayWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (isEmbedded())
        goFullScreen();
    else
        leaveFullScreen("qt av test 333");
}

void QtAVPlayWidget::keyPressEvent(QKeyEvent* event)
{
    Q_UNUSED(event)
}

void QtAVPlayWidget::keyReleaseEvent(QKeyEvent* event)
{
    PlayWidgetCore::keyReleaseEvent(event);
}

void QtAVPlayWidget::resizeEvent(QResizeEvent* event)
{
    logResize();
    QWidget::resizeEvent(event);
}

void QtAVPlayWidget::closeEvent(QCloseEvent* event)
{
    PlayWidgetCore::closeEvent(event);
}

void QtAVPlayWidget::play(const QString& name)
{
    playName(name);
}

void QtAVPlayWidget::play(const QUrl& url)
{
    playUrl(url);
}

void QtAVPlayWidget::openFile()
{
    PlayWidgetCore::openFile();
}

void QtAVPlayWidget::togglePlayPause()
{
    PlayWidgetCore::togglePlayPause();
}

void QtAVPlayWidget::showNextOSD()
{
    PlayWidgetCore::showNextOSD();
}

void QtAVPlayWidget::stopUnload()
{
    PlayWidgetCore::stopUnload();
}

void QtAVPlayWidget::about()
{
    QtAV::about();
}

void QtAVPlayWidget::help()
{
    PlayWidgetCore::help();
}

void QtAVPlayWidget::openUrl()
{
    PlayWidgetCore::openUrl();
}

void QtAVPlayWidget::initAudioTrackMenu()
{
    PlayWidgetCore::initAudioTrackMenu();
}

void QtAVPlayWidget::updateChannelMenu()
{
    PlayWidgetCore::updateChannelMenu();
}

void QtAVPlayWidget::switchAspectRatio(QAction* action)
{
    PlayWidgetCore::switchAspectRatio(action);
}

void QtAVPlayWidget::toggleRepeat(bool on)
{
    PlayWidgetCore::toggleRepeat(on);
}

void QtAVPlayWidget::setRepeateMax(int max)
{
    PlayWidgetCore::setRepeateMax(max);
}

void QtAVPlayWidget::changeVO(QAction* action)
{
    PlayWidgetCore::changeVO(action);
}

void QtAVPlayWidget::changeChannel(QAction* action)
{
    PlayWidgetCore::changeChannel(action);
}

void QtAVPlayWidget::changeAudioTrack(QAction* action)
{
    PlayWidgetCore::changeAudioTrack(action);
}

void QtAVPlayWidget::onTVMenuClick()
{
    // One channel window for all widgets of this class, kept for the life of the process.
    static TVView* tvView = nullptr;
    if (!tvView)
        tvView = new TVView();
    PlayWidgetCore::onTVMenuClick(tvView);
}

void QtAVPlayWidget::playOnlineVideo(QAction* action)
{
    PlayWidgetCore::playOnlineVideo(action);
}

void QtAVPlayWidget::onPlayListClick(const QString& key, const QString& value)
{
    Q_UNUSED(key)
    PlayWidgetCore::playName(value);
}

void QtAVPlayWidget::processPendingActions()
{
    PlayWidgetCore::processPendingActions();
}

void QtAVPlayWidget::initPlayer()
{
    PlayWidgetCore::initPlayer();
}

void QtAVPlayWidget::setupUi()
{
    PlayWidgetCore::setupUi();
}

void QtAVPlayWidget::onSpinBoxChanged(double value)
{
    PlayWidgetCore::onSpinBoxChanged(value);
}

void QtAVPlayWidget::onStartPlay()
{
    PlayWidgetCore::onStartPlay();
}

void QtAVPlayWidget::onStopPlay()
{
    PlayWidgetCore::onStopPlay();
}

void QtAVPlayWidget::onPaused(bool paused)
{
    PlayWidgetCore::onPaused(paused);
}

void QtAVPlayWidget::onSpeedChange(qreal speed)
{
    Q_UNUSED(speed)
}

void QtAVPlayWidget::setFrameRate()
{
    PlayWidgetCore::setFrameRate();
}

void QtAVPlayWidget::seek()
{
    PlayWidgetCore::seek();
}

void QtAVPlayWidget::seek(int value)
{
    PlayWidgetCore::seek(value);
}

void QtAVPlayWidget::showHideVolumeBar()
{
    PlayWidgetCore::showHideVolumeBar();
}

void QtAVPlayWidget::setVolume()
{
    PlayWidgetCore::setVolume();
}

void QtAVPlayWidget::tryHideControlBar()
{
}

void QtAVPlayWidget::tryShowControlBar()
{
    PlayWidgetCore::tryShowControlBar();
}

void QtAVPlayWidget::showInfo()
{
    PlayWidgetCore::showInfo();
}

void QtAVPlayWidget::onPositionChange(qint64 pos)
{
    PlayWidgetCore::onPositionChange(pos);
}

void QtAVPlayWidget::repeatAChanged(const QTime& time)
{
    PlayWidgetCore::repeatAChanged(time);
}

void QtAVPlayWidget::repeatBChanged(const QTime& time)
{
    PlayWidgetCore::repeatBChanged(time);
}

void QtAVPlayWidget::onTimeSliderHover(int pos, int value)
{
    PlayWidgetCore::onTimeSliderHover(pos, value);
}

void QtAVPlayWidget::onTimeSliderLeave()
{
    PlayWidgetCore::onTimeSliderLeave();
}

void QtAVPlayWidget::handleError(const QtAV::AVError& error)
{
    Q_UNUSED(error)
    emit loadMediaError();
}

void QtAVPlayWidget::onMediaStatusChanged()
{
    PlayWidgetCore::onMediaStatusChanged(sender());
}

void QtAVPlayWidget::onBufferProgress(qreal progress)
{
    PlayWidgetCore::onBufferProgress(progress);
}

void QtAVPlayWidget::onVideoEQEngineChanged()
{
    PlayWidgetCore::onVideoEQEngineChanged();
}

void QtAVPlayWidget::onBrightnessChanged(int value)
{
    PlayWidgetCore::onBrightnessChanged(value);
}

void QtAVPlayWidget::onContrastChanged(int value)
{
    PlayWidgetCore::onContrastChanged(value);
}

void QtAVPlayWidget::onHueChanged(int value)
{
    PlayWidgetCore::onHueChanged(value);
}

void QtAVPlayWidget::onSaturationChanged(int value)
{
    PlayWidgetCore::onSaturationChanged(value);
}

void QtAVPlayWidget::onSeekFinished(qint64 pos)
{
    PlayWidgetCore::onSeekFinished(pos);
}

void QtAVPlayWidget::onCaptureConfigChanged()
{
    PlayWidgetCore::onCaptureConfigChanged();
}

void QtAVPlayWidget::onAVFilterVideoConfigChanged()
{
    PlayWidgetCore::onAVFilterVideoConfigChanged();
}

void QtAVPlayWidget::onAVFilterAudioConfigChanged()
{
    PlayWidgetCore::onAVFilterAudioConfigChanged();
}

void QtAVPlayWidget::onBufferValueChanged()
{
    PlayWidgetCore::onBufferValueChanged();
}

void QtAVPlayWidget::onAbortOnTimeoutChanged()
{
    PlayWidgetCore::onAbortOnTimeoutChanged();
}

void QtAVPlayWidget::onUserShaderChanged()
{
    PlayWidgetCore::onUserShaderChanged();
}

void QtAVPlayWidget::donate()
{
    PlayWidgetCore::donate();
}

void QtAVPlayWidget::setup()
{
    PlayWidgetCore::setup();
}

void QtAVPlayWidget::handleFullscreenChange()
{
}

void QtAVPlayWidget::toggoleSubtitleEnabled(bool enabled)
{
    PlayWidgetCore::toggoleSubtitleEnabled(enabled);
}

void QtAVPlayWidget::toggleSubtitleAutoLoad(bool autoLoad)
{
    PlayWidgetCore::toggleSubtitleAutoLoad(autoLoad);
}

void QtAVPlayWidget::openSubtitle()
{
    PlayWidgetCore::openSubtitle();
}

void QtAVPlayWidget::setSubtitleCharset(const QString& charset)
{
    Q_UNUSED(charset)
    PlayWidgetCore::setSubtitleCharset(sender());
}

void QtAVPlayWidget::setSubtitleEngine(const QString& engine)
{
    Q_UNUSED(engine)
    PlayWidgetCore::setSubtitleEngine(sender());
}

void QtAVPlayWidget::changeClockType(QAction* action)
{
    PlayWidgetCore::changeClockType(action);
}

void QtAVPlayWidget::syncVolumeUi(qreal volume)
{
    PlayWidgetCore::syncVolumeUi(volume);
}
