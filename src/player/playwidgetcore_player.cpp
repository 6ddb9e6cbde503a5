// PlayWidgetCore: creating the player and putting a renderer in place.

#include "playwidgetcore.h"
#include "playwidgetcore_p.h"

#include "eventfilter.h"
#include "osdfilter.h"
#include "player_support/config.h"
#include "slider.h"
#include "videoeqconfigpage.h"

#include <QtAV/SubtitleFilter.h>
#include <QtAV/VideoRenderer.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace QtAV;
using namespace PlayWidgetCoreParts;

// ---------------------------------------------------------------- player start

void PlayWidgetCore::initPlayer()
{
    // The player is parented to the widget and goes with its children; saveAndRelease disconnects
    // it from the widget before that happens.
    m_player = new AVPlayer(m_self);
    m_playerReady = true;
    // The id comes from the dynamic property "rendererId", which construct() sets to the id for
    // "opengl"; the null check below covers an id that create() cannot make.
    VideoRenderer* renderer = VideoRenderer::create(m_self->property("rendererId").toInt());
    // A missing, unavailable or widgetless renderer is only reported here: installRenderer is
    // still called, and it refuses a null or widgetless renderer by returning false, while an
    // unavailable renderer that has a widget is installed anyway.
    if (!renderer || !renderer->isAvailable() || !renderer->widget())
        reportRendererUnusable();
    installRenderer(renderer);
    // installRenderer has already put the subtitle filter on the new renderer; here it is tied to
    // this player.
    m_subtitle->setPlayer(m_player);

    auto* filter = new EventFilter(m_player);
    // Installed on the application object, the filter sees the events of every object in the
    // program, not only of this widget; its two signals reach the widget's help and OSD slots.
    qApp->installEventFilter(filter);
    QObject::connect(filter, SIGNAL(helpRequested()), m_self, widgetSlot(Slot::Help));
    QObject::connect(filter, SIGNAL(showNextOSD()), m_self, widgetSlot(Slot::ShowNextOSD));

    // These slots do nothing while m_player is null, so the current settings are applied once by
    // hand now that it exists; the Config connections below only carry later changes.
    onCaptureConfigChanged();
    onAVFilterVideoConfigChanged();
    onAVFilterAudioConfigChanged();

    Config* config = &Config::instance();
    QObject::connect(config, SIGNAL(forceFrameRateChanged()), m_self, widgetSlot(Slot::SetFrameRate));
    // The three capture signals share one slot, which reads directory, quality and format again
    // from Config, so the signals' own arguments are not used.
    QObject::connect(config, SIGNAL(captureDirChanged(QString)), m_self, widgetSlot(Slot::OnCaptureConfigChanged));
    QObject::connect(config, SIGNAL(captureFormatChanged(QString)), m_self, widgetSlot(Slot::OnCaptureConfigChanged));
    QObject::connect(config, SIGNAL(captureQualityChanged(int)), m_self, widgetSlot(Slot::OnCaptureConfigChanged));
    QObject::connect(config, SIGNAL(avfilterVideoChanged()), m_self, widgetSlot(Slot::OnAVFilterVideoConfigChanged));
    QObject::connect(config, SIGNAL(avfilterAudioChanged()), m_self, widgetSlot(Slot::OnAVFilterAudioConfigChanged));
    QObject::connect(config, SIGNAL(bufferValueChanged()), m_self, widgetSlot(Slot::OnBufferValueChanged));
    QObject::connect(config, SIGNAL(abortOnTimeoutChanged()), m_self, widgetSlot(Slot::OnAbortOnTimeoutChanged));

    // Signal to signal: the click is re-emitted as the widget's sendNewDownload, and the chat and
    // camera clicks below likewise.
    QObject::connect(m_downloadBtn, SIGNAL(clicked()), m_self, SIGNAL(sendNewDownload()));
    // setupUi creates these two buttons under the same flag, so they are connected only when they
    // exist.
    if (m_traits.chatAndCamera) {
        QObject::connect(m_chatBtn, SIGNAL(clicked()), m_self, SIGNAL(clickedBtnIChat()));
        QObject::connect(m_cameraBtn, SIGNAL(clicked()), m_self, SIGNAL(clickedBtnCamera()));
    }
    // Seeking goes straight to the player's slots with no widget code in between.
    QObject::connect(m_forwardBtn, SIGNAL(clicked()), m_player, SLOT(seekForward()));
    QObject::connect(m_backwardBtn, SIGNAL(clicked()), m_player, SLOT(seekBackward()));
    QObject::connect(m_volumeBtn, SIGNAL(clicked()), m_self, widgetSlot(Slot::ShowHideVolumeBar));
    // Pressing the slider and every value change both run SetVolume.
    QObject::connect(m_volumeSlider, SIGNAL(sliderPressed()), m_self, widgetSlot(Slot::SetVolume));
    QObject::connect(m_volumeSlider, SIGNAL(valueChanged(int)), m_self, widgetSlot(Slot::SetVolume));

    // Player state reaches the widget through these slots; saveAndRelease removes every
    // player-to-widget connection in one call.
    QObject::connect(m_player, SIGNAL(seekFinished(qint64)), m_self, widgetSlot(Slot::OnSeekFinished));
    QObject::connect(m_player, SIGNAL(mediaStatusChanged(QtAV::MediaStatus)), m_self, widgetSlot(Slot::OnMediaStatusChanged));
    QObject::connect(m_player, SIGNAL(bufferProgressChanged(qreal)), m_self, widgetSlot(Slot::OnBufferProgress));
    QObject::connect(m_player, SIGNAL(error(QtAV::AVError)), m_self, widgetSlot(Slot::HandleError));
    QObject::connect(m_player, SIGNAL(started()), m_self, widgetSlot(Slot::OnStartPlay));
    QObject::connect(m_player, SIGNAL(stopped()), m_self, widgetSlot(Slot::OnStopPlay));
    QObject::connect(m_player, SIGNAL(paused(bool)), m_self, widgetSlot(Slot::OnPaused));
    QObject::connect(m_player, SIGNAL(speedChanged(qreal)), m_self, widgetSlot(Slot::OnSpeedChange));
    QObject::connect(m_player, SIGNAL(positionChanged(qint64)), m_self, widgetSlot(Slot::OnPositionChange));

    // The picture page's four signals run onBrightnessChanged and its siblings, which route the
    // value through applyPicture.
    QObject::connect(m_videoEQ, SIGNAL(brightnessChanged(int)), m_self, widgetSlot(Slot::OnBrightnessChanged));
    QObject::connect(m_videoEQ, SIGNAL(contrastChanged(int)), m_self, widgetSlot(Slot::OnContrastChanged));
    QObject::connect(m_videoEQ, SIGNAL(hueChanegd(int)), m_self, widgetSlot(Slot::OnHueChanged));
    QObject::connect(m_videoEQ, SIGNAL(saturationChanged(int)), m_self, widgetSlot(Slot::OnSaturationChanged));

    // ready is emitted only after the player and all connections exist; construct() connected it
    // to ProcessPendingActions, and with no connection type given the call runs directly in this
    // thread.
    QMetaObject::invokeMethod(m_self, "ready");
}

// Every player error, whatever its content, turns into the same load-media error.
void PlayWidgetCore::handleError(const AVError&)
{
    // The error itself is neither shown nor logged.
    emitLoadMediaError();
}

// Returns false and changes nothing for a null renderer or one without a widget; otherwise it
// swaps the renderer into the player and the layout, moves the OSD and subtitle filters onto it
// and picks the picture engines it supports.
bool PlayWidgetCore::installRenderer(VideoRenderer* renderer)
{
    if (!renderer)
        return false;
    if (!renderer->widget()) {
        reportRendererWithoutWidget();
        return false;
    }
    if (m_renderer) {
        // The two filters come off the old renderer before the switch; they are put on the new one
        // near the end.
        m_renderer->uninstallFilter(m_osdFilter);
        m_renderer->uninstallFilter(m_subtitle);
    }
    renderer->widget()->setAttribute(Qt::WA_MouseTracking);
    // The player switches to the new renderer before the old widget is closed and removed.
    m_player->setRenderer(renderer);
    if (m_renderer && m_renderer->widget()) {
        QWidget* old = m_renderer->widget();
        m_playerLayout->removeWidget(old);
        // The attribute is read before close(), because close() deletes a widget that has it; the
        // old renderer is then deleted here only when close() did not already do so.
        const bool deleteOnClose = old->testAttribute(Qt::WA_DeleteOnClose);
        old->close();
        if (!deleteOnClose)
            delete m_renderer;
    }
    m_renderer = renderer;
    m_playerLayout->addWidget(renderer->widget());
    // The old action is unchecked and the action whose data equals the new id is looked up; if
    // none matches, m_voAction still points at the old action and is checked again.
    if (m_voAction)
        m_voAction->setChecked(false);
    for (QAction* action : qAsConst(m_voActions)) {
        if (action->data().toInt() == renderer->id()) {
            m_voAction = action;
            break;
        }
    }
    if (m_voAction)
        m_voAction->setChecked(true);
    m_rendererLabel->setText(QString());

    // The renderer is read back from the player, so it is the one just set: the three GL kinds
    // offer libswscale and GLSL with GLSL chosen, XV offers only Xv, and every other kind only
    // libswscale.
    const VideoRendererId id = m_player->renderer()->id();
    if (id == VideoRendererId_GLWidget || id == VideoRendererId_GLWidget2 || id == VideoRendererId_OpenGLWidget) {
        m_videoEQ->setEngines({VideoEQConfigPage::EngineLibswscale, VideoEQConfigPage::EngineGlsl});
        m_videoEQ->setEngine(VideoEQConfigPage::EngineGlsl);
        m_player->renderer()->forcePreferredPixelFormat(true);
    } else if (id == VideoRendererId_XV) {
        m_videoEQ->setEngines({VideoEQConfigPage::EngineXv});
        m_videoEQ->setEngine(VideoEQConfigPage::EngineXv);
        m_player->renderer()->forcePreferredPixelFormat(true);
    } else {
        m_videoEQ->setEngines({VideoEQConfigPage::EngineLibswscale});
        m_videoEQ->setEngine(VideoEQConfigPage::EngineLibswscale);
        m_player->renderer()->forcePreferredPixelFormat(false);
    }
    // This sets the preferred-format forcing again from the chosen engine, so with the GLSL or Xv
    // engine it ends up off after the true set above, and it reapplies all four picture values
    // through the new engine.
    onVideoEQEngineChanged();
    renderer->installFilter(m_osdFilter);
    renderer->installFilter(m_subtitle);
    // A user shader needs an OpenGL renderer; onUserShaderChanged checks opengl() on m_renderer,
    // which is now this renderer.
    if (renderer->opengl())
        onUserShaderChanged();
    return true;
}
