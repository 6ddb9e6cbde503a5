#include "qtavplaywidget2.h"

#include "slider.h"
#include "tvview.h"

#include <QtAV/QtAV.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QToolButton>

QtAVPlayWidget2::QtAVPlayWidget2(QWidget* parent)
    : QWidget(parent)
    , PlayWidgetCore(this, {"QtAVPlayWidget2", __FILE__, false})
{
    construct();
    m_controlBar->hide();
    m_timeSlider->hide();
    workaroundRendererSize();
}

QtAVPlayWidget2::~QtAVPlayWidget2()
{
    saveAndRelease();
}

void QtAVPlayWidget2::reportRendererUnusable()
{
    QMessageBox::critical(nullptr, QStringLiteral("QtAV"), tr("Video renderer is ") + tr("not availabe on your platform!"));
}

void QtAVPlayWidget2::reportRendererWithoutWidget()
{
    QMessageBox::warning(nullptr, QStringLiteral("QtAV"), tr("Can not use this renderer"));
}

void QtAVPlayWidget2::reportRendererNotAvailable()
{
    QMessageBox::critical(nullptr, QStringLiteral("QtAV"), tr("not availabe on your platform!"));
}

void QtAVPlayWidget2::emitLoadMediaError()
{
    emit loadMediaError();
}

QString QtAVPlayWidget2::invalidMediaText() const
{
    return tr("Invalid media");
}

void QtAVPlayWidget2::timerEvent(QTimerEvent* event)
{
    PlayWidgetCore::timerEvent(event);
}

// Presses, moves and wheel turns that reach the widget itself end here.
void QtAVPlayWidget2::mousePressEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
}

void QtAVPlayWidget2::mouseMoveEvent(QMouseEvent* event)
{
    Q_UNUSED(event)
}

void QtAVPlayWidget2::wheelEvent(QWheelEvent* event)
{
    Q_UNUSED(event)
}

void QtAVPlayWidget2::keyPressEvent(QKeyEvent* event)
{
    Q_UNUSED(event)
}

void QtAVPlayWidget2::keyReleaseEvent(QKeyEvent* event)
{
    PlayWidgetCore::keyReleaseEvent(event);
}

void QtAVPlayWidget2::resizeEvent(QResizeEvent* event)
{
    logResize();
    QWidget::resizeEvent(event);
}

void QtAVPlayWidget2::closeEvent(QCloseEvent* event)
{
    PlayWidgetCore::closeEvent(event);
}

void QtAVPlayWidget2::play(const QString& name)
{
    playName(name);
}

void QtAVPlayWidget2::play(const QUrl& url)
{
    playUrl(url);
}

void QtAVPlayWidget2::openFile()
{
    PlayWidgetCore::openFile();
}

void QtAVPlayWidget2::togglePlayPause()
{
    PlayWidgetCore::togglePlayPause();
}

void QtAVPlayWidget2::showNextOSD()
{
    PlayWidgetCore::showNextOSD();
}

void QtAVPlayWidget2::stopUnload()
{
    PlayWidgetCore::stopUnload();
}

void QtAVPlayWidget2::about()
{
    QtAV::about();
}

void QtAVPlayWidget2::help()
{
    PlayWidgetCore::help();
}

void QtAVPlayWidget2::openUrl()
{
    PlayWidgetCore::openUrl();
}

void QtAVPlayWidget2::initAudioTrackMenu()
{
    PlayWidgetCore::initAudioTrackMenu();
}

void QtAVPlayWidget2::updateChannelMenu()
{
    PlayWidgetCore::updateChannelMenu();
}

void QtAVPlayWidget2::switchAspectRatio(QAction* action)
{
    PlayWidgetCore::switchAspectRatio(action);
}

void QtAVPlayWidget2::toggleRepeat(bool on)
{
    PlayWidgetCore::toggleRepeat(on);
}

void QtAVPlayWidget2::setRepeateMax(int max)
{
    PlayWidgetCore::setRepeateMax(max);
}

void QtAVPlayWidget2::changeVO(QAction* action)
{
    PlayWidgetCore::changeVO(action);
}

void QtAVPlayWidget2::changeChannel(QAction* action)
{
    PlayWidgetCore::changeChannel(action);
}

void QtAVPlayWidget2::changeAudioTrack(QAction* action)
{
    PlayWidgetCore::changeAudioTrack(action);
}

void QtAVPlayWidget2::onTVMenuClick()
{
    // One channel window for all widgets of this class, kept for the life of the process.
    static TVView* tvView = nullptr;
    if (!tvView)
        tvView = new TVView();
    PlayWidgetCore::onTVMenuClick(tvView);
}

void QtAVPlayWidget2::playOnlineVideo(QAction* action)
{
    PlayWidgetCore::playOnlineVideo(action);
}

void QtAVPlayWidget2::onPlayListClick(const QString& key, const QString& value)
{
    Q_UNUSED(key)
    PlayWidgetCore::playName(value);
}

void QtAVPlayWidget2::processPendingActions()
{
    PlayWidgetCore::processPendingActions();
}

void QtAVPlayWidget2::initPlayer()
{
    PlayWidgetCore::initPlayer();
}

void QtAVPlayWidget2::setupUi()
{
    PlayWidgetCore::setupUi();
}

void QtAVPlayWidget2::onSpinBoxChanged(double value)
{
    PlayWidgetCore::onSpinBoxChanged(value);
}

void QtAVPlayWidget2::onStartPlay()
{
    PlayWidgetCore::onStartPlay();
}

void QtAVPlayWidget2::onStopPlay()
{
    PlayWidgetCore::onStopPlay();
}

void QtAVPlayWidget2::onPaused(bool paused)
{
    PlayWidgetCore::onPaused(paused);
}

void QtAVPlayWidget2::onSpeedChange(qreal speed)
{
    Q_UNUSED(speed)
}

void QtAVPlayWidget2::setFrameRate()
{
    PlayWidgetCore::setFrameRate();
}

void QtAVPlayWidget2::seek()
{
    PlayWidgetCore::seek();
}

void QtAVPlayWidget2::seek(int value)
{
    PlayWidgetCore::seek(value);
}

void QtAVPlayWidget2::showHideVolumeBar()
{
    PlayWidgetCore::showHideVolumeBar();
}

void QtAVPlayWidget2::setVolume()
{
    PlayWidgetCore::setVolume();
}

void QtAVPlayWidget2::tryHideControlBar()
{
}

void QtAVPlayWidget2::tryShowControlBar()
{
    PlayWidgetCore::tryShowControlBar();
}

void QtAVPlayWidget2::showInfo()
{
    PlayWidgetCore::showInfo();
}

void QtAVPlayWidget2::onPositionChange(qint64 pos)
{
    PlayWidgetCore::onPositionChange(pos);
}

void QtAVPlayWidget2::repeatAChanged(const QTime& time)
{
    PlayWidgetCore::repeatAChanged(time);
}

void QtAVPlayWidget2::repeatBChanged(const QTime& time)
{
    PlayWidgetCore::repeatBChanged(time);
}

void QtAVPlayWidget2::onTimeSliderHover(int pos, int value)
{
    PlayWidgetCore::onTimeSliderHover(pos, value);
}

void QtAVPlayWidget2::onTimeSliderLeave()
{
    PlayWidgetCore::onTimeSliderLeave();
}

void QtAVPlayWidget2::handleError(const QtAV::AVError& error)
{
    Q_UNUSED(error)
    emit loadMediaError();
}

void QtAVPlayWidget2::onMediaStatusChanged()
{
    PlayWidgetCore::onMediaStatusChanged(sender());
}

void QtAVPlayWidget2::onBufferProgress(qreal progress)
{
    PlayWidgetCore::onBufferProgress(progress);
}

void QtAVPlayWidget2::onVideoEQEngineChanged()
{
    PlayWidgetCore::onVideoEQEngineChanged();
}

void QtAVPlayWidget2::onBrightnessChanged(int value)
{
    PlayWidgetCore::onBrightnessChanged(value);
}

void QtAVPlayWidget2::onContrastChanged(int value)
{
    PlayWidgetCore::onContrastChanged(value);
}

void QtAVPlayWidget2::onHueChanged(int value)
{
    PlayWidgetCore::onHueChanged(value);
}

void QtAVPlayWidget2::onSaturationChanged(int value)
{
    PlayWidgetCore::onSaturationChanged(value);
}

void QtAVPlayWidget2::onSeekFinished(qint64 pos)
{
    PlayWidgetCore::onSeekFinished(pos);
}

void QtAVPlayWidget2::onCaptureConfigChanged()
{
    PlayWidgetCore::onCaptureConfigChanged();
}

void QtAVPlayWidget2::onAVFilterVideoConfigChanged()
{
    PlayWidgetCore::onAVFilterVideoConfigChanged();
}

void QtAVPlayWidget2::onAVFilterAudioConfigChanged()
{
    PlayWidgetCore::onAVFilterAudioConfigChanged();
}

void QtAVPlayWidget2::onBufferValueChanged()
{
    PlayWidgetCore::onBufferValueChanged();
}

void QtAVPlayWidget2::onAbortOnTimeoutChanged()
{
    PlayWidgetCore::onAbortOnTimeoutChanged();
}

void QtAVPlayWidget2::onUserShaderChanged()
{
    PlayWidgetCore::onUserShaderChanged();
}

void QtAVPlayWidget2::donate()
{
    PlayWidgetCore::donate();
}

void QtAVPlayWidget2::setup()
{
    PlayWidgetCore::setup();
}

void QtAVPlayWidget2::handleFullscreenChange()
{
}

void QtAVPlayWidget2::toggoleSubtitleEnabled(bool enabled)
{
    PlayWidgetCore::toggoleSubtitleEnabled(enabled);
}

void QtAVPlayWidget2::toggleSubtitleAutoLoad(bool autoLoad)
{
    PlayWidgetCore::toggleSubtitleAutoLoad(autoLoad);
}

void QtAVPlayWidget2::openSubtitle()
{
    PlayWidgetCore::openSubtitle();
}

void QtAVPlayWidget2::setSubtitleCharset(const QString& charset)
{
    Q_UNUSED(charset)
    PlayWidgetCore::setSubtitleCharset(sender());
}

void QtAVPlayWidget2::setSubtitleEngine(const QString& engine)
{
    Q_UNUSED(engine)
    PlayWidgetCore::setSubtitleEngine(sender());
}

void QtAVPlayWidget2::changeClockType(QAction* action)
{
    PlayWidgetCore::changeClockType(action);
}

void QtAVPlayWidget2::syncVolumeUi(qreal volume)
{
    PlayWidgetCore::syncVolumeUi(volume);
}
