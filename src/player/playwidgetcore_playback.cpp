// PlayWidgetCore: playing, pausing and stopping, seeking with its preview, the volume.

#include "playwidgetcore.h"
#include "playwidgetcore_p.h"

#include "decoderconfigpage.h"
#include "osdfilter.h"
#include "player_support/config.h"
#include "playlist.h"
#include "playlistitem.h"
#include "slider.h"
#include "statisticsview.h"

#include <QtAV/AudioOutput.h>
#include <QtAV/VideoFrame.h>
#include <QtAV/VideoPreviewWidget.h>
#include <QtAV/VideoRenderer.h>

#include <QAction>
#include <QDebug>
#include <QLabel>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QWidgetAction>

using namespace QtAV;
using namespace PlayWidgetCoreParts;

// ---------------------------------------------------------------- playback

void PlayWidgetCore::applyPlayerOptions()
{
    // Before each play, the settings from Config and the decoder page are copied onto the player.
    // playName calls this after stopping the player.
    Config& config = Config::instance();
    m_player->setFrameRate(config.forceFrameRate());
    // The repeat count survives only while "Enable" is checked.
    if (!m_repeatEnableAction->isChecked())
        m_repeatCount = 0;
    m_player->setInterruptOnTimeout(config.abortOnTimeout());
    // The timeout is configured in seconds and given to the player in milliseconds. For example,
    // 1.5 becomes 1500.
    m_player->setInterruptTimeout(qint64(config.timeout() * 1000.0));
    m_player->setBufferMode(BufferPackets);
    m_player->setBufferValue(config.bufferValue());
    m_player->setRepeat(m_repeatCount);
    m_player->setPriority(DecoderConfigPage::decoderIdsFromNames(config.decoderPriorityNames()));
    m_player->setOptionsForAudioCodec(m_decoderPage->audioCodecOptions());
    m_player->setOptionsForVideoCodec(m_decoderPage->videoCodecOptions());
    if (config.avformatOptionsEnabled())
        m_player->setOptionsForFormat(config.avformatOptions());
}

void PlayWidgetCore::playName(const QString& name)
{
    m_file = name;
    // Until the player is ready, the name is only remembered. processPendingActions plays it
    // later.
    if (!m_playerReady) {
        m_pendingPlay = true;
        return;
    }
    m_title = titleFor(m_file);
    m_self->setWindowTitle(m_title);
    m_player->stop();
    // The previous medium's last frame does not stand for the new one while it opens (or
    // fails to).
    clearPicture();
    applyPlayerOptions();
    qDebug() << Config::instance().avformatOptions();

    PlayListItem item;
    item.setUrl(m_file);
    item.setTitle(m_title);
    item.setLastPosition(0);
    // The URL is removed and then reinserted, so it appears once in the history, at row 0.
    // onStartPlay later fills in that row.
    m_history->removeUrl(item.url());
    m_history->insertItem(item, 0);
    m_player->play(name);
}

void PlayWidgetCore::playUrl(const QUrl& url)
{
    const QString text = playTextFor(url);
    // An empty text from a non-empty URL means the address was refused. An empty URL is passed on
    // unchanged.
    if (text.isEmpty() && !url.isEmpty()) {
        qWarning("refused a media address with control characters");
        emitLoadMediaError();
        return;
    }
    playName(text);
}

void PlayWidgetCore::processPendingActions()
{
    if (!m_pendingPlay)
        return;
    // The flag is cleared before playing, so the stored name plays only once.
    m_pendingPlay = false;
    playName(m_file);
}

void PlayWidgetCore::togglePlayPause()
{
    if (!m_player)
        return;
    // While playing, including while paused, the button toggles pause. Otherwise it restarts the
    // last file, if there is one.
    if (m_player->isPlaying()) {
        qDebug("isPaused = %d", m_player->isPaused());
        m_player->pause(!m_player->isPaused());
        return;
    }
    if (m_file.isEmpty())
        return;
    playName(m_file);
    m_playPauseBtn->setIcon(QIcon(QLatin1String(kPauseIcon)));
}

void PlayWidgetCore::onPaused(bool paused)
{
    if (paused) {
        qDebug("start pausing...");
        m_playPauseBtn->setIcon(QIcon(QLatin1String(kPlayIcon)));
    } else {
        qDebug("stop pausing...");
        m_playPauseBtn->setIcon(QIcon(QLatin1String(kPauseIcon)));
    }
}

void PlayWidgetCore::onStartPlay()
{
    if (m_renderer)
        m_renderer->setRegionOfInterest(QRectF());
    m_file = m_player->file();
    m_title = titleFor(m_file);
    m_self->setWindowTitle(m_title);
    m_playPauseBtn->setIcon(QIcon(QLatin1String(kPauseIcon)));

    // A live stream has no known length: its slider range is empty and its length 0.
    qint64 start = m_player->mediaStartPosition();
    qint64 stop = m_player->mediaStopPosition();
    // A stop at or before the start counts as no length. For example, a live stream gets a 0..0
    // slider and a length of 0.
    if (stop <= start)
        stop = start = 0;
    // toInt clamps the millisecond positions into the slider's int range.
    m_timeSlider->setMinimum(toInt(start));
    m_timeSlider->setMaximum(toInt(stop));
    m_timeSlider->setValue(0);
    // Dragging is allowed only when the medium can seek.
    m_timeSlider->setEnabled(m_player->isSeekable());
    m_end->setText(clockText(stop));
    setVolume();
    // The control bar tries to hide after 3000 ms. The cursor timer below uses the same interval.
    QTimer::singleShot(kCursorTimeoutMs, m_self, widgetSlot(Slot::TryHideControlBar));
    holdScreen(true);
    initAudioTrackMenu();
    // timeOf limits values to 0..86399999 ms, so a medium longer than a day caps the repeat
    // editors at 23:59:59.999.
    m_repeatA->setMinimumTime(timeOf(start));
    m_repeatA->setMaximumTime(timeOf(stop));
    m_repeatB->setMinimumTime(timeOf(start));
    m_repeatB->setMaximumTime(timeOf(stop));
    m_repeatA->setTime(timeOf(m_player->startPosition()));
    m_repeatB->setTime(timeOf(m_player->stopPosition()));
    // The timer id is kept so that onStopPlay can kill it.
    m_cursorTimer = m_self->startTimer(kCursorTimeoutMs, Qt::CoarseTimer);

    // History row 0 is the entry playName inserted. It now receives the actual file, title and
    // duration.
    PlayListItem item = m_history->rowItem(0);
    item.setUrl(m_file);
    item.setTitle(m_title);
    item.setDuration(m_player->duration());
    m_history->replaceItem(item, 0);
    updateChannelMenu();
    if (m_statisticsView && m_statisticsView->isVisible())
        m_statisticsView->updateStatistics(m_player->statistics());
}

void PlayWidgetCore::onStopPlay()
{
    Config& config = Config::instance();
    m_player->setPriority(DecoderConfigPage::decoderIdsFromNames(config.decoderPriorityNames()));
    // If repeats remain (currentRepeat is from 0 to repeat - 1), this stop is only a gap between
    // passes. Only the decoder priority is refreshed, and the controls are left alone.
    if (m_player->currentRepeat() >= 0 && m_player->currentRepeat() < m_player->repeat())
        return;
    m_player->setFrameRate(config.forceFrameRate());
    m_player->setOptionsForAudioCodec(m_decoderPage->audioCodecOptions());
    m_player->setOptionsForVideoCodec(m_decoderPage->videoCodecOptions());
    if (config.avformatOptionsEnabled())
        m_player->setOptionsForFormat(config.avformatOptions());

    m_playPauseBtn->setIcon(QIcon(QLatin1String(kPlayIcon)));
    m_timeSlider->setValue(0);
    qDebug(">>>>>>>>>>>>>>disable slider");
    m_timeSlider->setDisabled(true);
    m_timeSlider->setMinimum(0);
    m_timeSlider->setMaximum(0);
    m_current->setText(QStringLiteral("00:00:00"));
    m_end->setText(QStringLiteral("00:00:00"));
    tryShowControlBar();
    holdScreen(false);

    // After a final stop, the repeat is switched off and the whole medium's range is restored.
    m_repeatEnableAction->setChecked(false);
    m_repeatAction->defaultWidget()->setEnabled(false);
    m_repeatCount = 0;
    m_player->setRepeat(0);
    m_player->setTimeRange(0, kWholeMedium);
    m_self->killTimer(m_cursorTimer);
    m_cursorTimer = 0;
    m_self->unsetCursor();
    if (m_preview)
        m_preview->setFile(QString());
}

void PlayWidgetCore::clearPicture()
{
    // An empty frame sent to the renderer blanks the picture.
    if (m_renderer)
        m_renderer->receive(VideoFrame());
}

void PlayWidgetCore::onMediaStatusChanged(QObject* sender)
{
    auto* player = qobject_cast<AVPlayer*>(sender);
    if (!player) {
        qWarning() << "invalid sender() " << sender;
        return;
    }
    const QString status = statusText(player->mediaStatus(), invalidMediaText(), m_traits.className);
    // An empty status text is taken as the end of playback, but the title is still rewritten with
    // it.
    if (status.isEmpty())
        onStopPlay();
    qDebug() << "status changed " << status;
    m_self->setWindowTitle(status + QLatin1Char(' ') + m_title);
}

void PlayWidgetCore::onBufferProgress(qreal progress)
{
    // The buffering text, built from the progress and the buffering speed, is put in front of the
    // title.
    m_self->setWindowTitle(bufferingText(progress, m_player->bufferSpeed()) + m_title);
}

void PlayWidgetCore::onPositionChange(qint64 pos)
{
    // The slider follows playback only for seekable media. The time label is always updated.
    if (m_player->isSeekable())
        m_timeSlider->setValue(toInt(pos));
    m_current->setText(clockText(pos));
}

void PlayWidgetCore::stopUnload()
{
    if (m_player)
        m_player->stop();
}

void PlayWidgetCore::showNextOSD()
{
    if (m_osdFilter)
        m_osdFilter->useNextShowType();
}

// ---------------------------------------------------------------- seeking and preview

void PlayWidgetCore::showPreviewAt(int value)
{
    // The value is a millisecond position. The frame is requested first, then the window is made
    // frameless and on top and sized from Config.
    m_preview->setTimestamp(value);
    m_preview->preview();
    m_preview->setWindowFlags(m_preview->windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_preview->resize(Config::instance().previewWidth(), Config::instance().previewHeight());
}

void PlayWidgetCore::seek(int value)
{
    if (!m_player)
        return;
    // Seeks from the slider always use accurate seeking.
    m_player->setSeekType(AccurateSeek);
    m_player->seek(qint64(value));
    // After the seek, a preview is shown only if the preview widget exists and previews are
    // enabled.
    if (!m_preview || !Config::instance().previewEnabled())
        return;
    showPreviewAt(value);
    log("seek", __LINE__);
    m_preview->show();
}

void PlayWidgetCore::seek()
{
    seek(m_timeSlider->value());
}

void PlayWidgetCore::onSeekFinished(qint64 pos)
{
    qDebug("seek finished at %lld/%lld", pos, m_player->position());
}

void PlayWidgetCore::onTimeSliderHover(int pos, int value)
{
    // The hover tooltip and preview appear only when the widget is embedded.
    if (!isEmbedded())
        return;
    const QPoint gpos = m_self->mapToGlobal(m_timeSlider->pos() + QPoint(pos, 0));
    QToolTip::showText(gpos, clockText(value));
    if (!Config::instance().previewEnabled() || !m_player)
        return;
    // The preview widget is created on the first hover and reused after that.
    if (!m_preview)
        m_preview = new VideoPreviewWidget();
    m_preview->setFile(m_player->file());
    showPreviewAt(value);
    // The preview is centred on the hovered point, with its bottom edge at the slider.
    m_preview->move(gpos.x() - m_preview->width() / 2, gpos.y() - m_preview->height());
    m_preview->show();
}

void PlayWidgetCore::onTimeSliderLeave()
{
    if (m_preview && m_preview->isVisible())
        m_preview->hide();
}

// ---------------------------------------------------------------- volume

void PlayWidgetCore::setVolume()
{
    AudioOutput* ao = m_player ? m_player->audio() : nullptr;
    if (!ao)
        return;
    const int v = m_volumeSlider->value();
    // Slider values 0..100 map to volumes value × 0.04, so 50 gives 2.0. Differences of one step
    // or less are skipped. For example, 2.0 / 0.04 may truncate to 49 against 50, so a rounding
    // gap does not push a new volume.
    if (qAbs(int(ao->volume() / kVolumeStep) - v) > 1)
        ao->setVolume(v * kVolumeStep);
}

void PlayWidgetCore::showHideVolumeBar()
{
    // Each call shows the volume slider if it is hidden and hides it if it is shown.
    m_volumeSlider->setVisible(m_volumeSlider->isHidden());
}

void PlayWidgetCore::syncVolumeUi(qreal volume)
{
    // This is the reverse mapping, truncated, so a volume of 1.0 gives 25. The slider is only set
    // when its value differs.
    const int v = int(volume / kVolumeStep);
    if (m_volumeSlider->value() != v)
        m_volumeSlider->setValue(v);
}
