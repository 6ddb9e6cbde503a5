// PlayWidgetCore: the picture adjustment and what a change of the player settings does.

#include "playwidgetcore.h"
#include "playwidgetcore_p.h"

#include "player_support/config.h"
#include "videoeqconfigpage.h"

#include <QtAV/DynamicShaderObject.h>
#include <QtAV/LibAVFilter.h>
#include <QtAV/OpenGLVideo.h>
#include <QtAV/VideoCapture.h>
#include <QtAV/VideoFrame.h>
#include <QtAV/VideoRenderer.h>

using namespace QtAV;
using namespace PlayWidgetCoreParts;

// ---------------------------------------------------------------- picture

void PlayWidgetCore::applyPicture(int value, bool (VideoRenderer::*rendererSet)(qreal), qreal pageValue,
                                  void (AVPlayer::*playerSet)(int))
{
    // Nothing happens before initPlayer has created the player or while it has no renderer.
    VideoRenderer* renderer = m_player ? m_player->renderer() : nullptr;
    if (!renderer)
        return;
    // With a GLSL or Xv engine the renderer gets the page value first; if it accepts it, the
    // player's own adjustment is zeroed so it is not applied twice. Example: page brightness 0.3
    // and value 30 give renderer 0.3 and player 0. With libswscale, or when the renderer refuses,
    // the renderer is set to 0 and the player gets 30; short-circuiting skips the renderer call in
    // the condition for libswscale.
    if (m_videoEQ->engine() != VideoEQConfigPage::EngineLibswscale && (renderer->*rendererSet)(pageValue)) {
        (m_player->*playerSet)(0);
    } else {
        (renderer->*rendererSet)(0);
        (m_player->*playerSet)(value);
    }
}

// Each of the four handlers passes its int value, the page's qreal value and the matching renderer
// and player setters.
void PlayWidgetCore::onBrightnessChanged(int value)
{
    applyPicture(value, &VideoRenderer::setBrightness, m_videoEQ->brightness(), &AVPlayer::setBrightness);
}

void PlayWidgetCore::onContrastChanged(int value)
{
    applyPicture(value, &VideoRenderer::setContrast, m_videoEQ->contrast(), &AVPlayer::setContrast);
}

void PlayWidgetCore::onHueChanged(int value)
{
    applyPicture(value, &VideoRenderer::setHue, m_videoEQ->hue(), &AVPlayer::setHue);
}

void PlayWidgetCore::onSaturationChanged(int value)
{
    applyPicture(value, &VideoRenderer::setSaturation, m_videoEQ->saturation(), &AVPlayer::setSaturation);
}

void PlayWidgetCore::onVideoEQEngineChanged()
{
    VideoRenderer* renderer = m_player ? m_player->renderer() : nullptr;
    if (!renderer)
        return;
    // Only libswscale on a non-X11 renderer forces RGB32 frames; every other case turns the
    // forcing off.
    if (m_videoEQ->engine() == VideoEQConfigPage::EngineLibswscale && renderer->id() != VideoRendererId_X11) {
        renderer->forcePreferredPixelFormat(true);
        renderer->setPreferredPixelFormat(VideoFormat::Format_RGB32);
    } else {
        renderer->forcePreferredPixelFormat(false);
    }
    // Page values are reals scaled by 100 into the int the handlers take, with int() cutting
    // toward zero: 0.25 gives 25, -0.5 gives -50.
    onBrightnessChanged(int(m_videoEQ->brightness() * 100.0));
    onContrastChanged(int(m_videoEQ->contrast() * 100.0));
    onHueChanged(int(m_videoEQ->hue() * 100.0));
    onSaturationChanged(int(m_videoEQ->saturation() * 100.0));
}

// ---------------------------------------------------------------- settings reactions

void PlayWidgetCore::setFrameRate()
{
    // This and the slots below do nothing until initPlayer has created the player.
    if (m_player)
        m_player->setFrameRate(Config::instance().forceFrameRate());
}

void PlayWidgetCore::onCaptureConfigChanged()
{
    if (!m_player)
        return;
    Config& config = Config::instance();
    VideoCapture* capture = m_player->videoCapture();
    capture->setCaptureDir(config.captureDir());
    capture->setQuality(config.captureQuality());
    // "original", in any letter case, keeps each frame's own format and leaves the save format as
    // it was; any other text becomes the save format.
    if (config.captureFormat().toLower() == QLatin1String("original")) {
        capture->setOriginalFormat(true);
    } else {
        capture->setOriginalFormat(false);
        capture->setSaveFormat(config.captureFormat());
    }
}

void PlayWidgetCore::onAVFilterVideoConfigChanged()
{
    if (!m_player)
        return;
    const Config& config = Config::instance();
    // The member is overwritten with whatever replaceFilter returns for the old filter and the new
    // settings; the video call passes std::numeric_limits<int>::max() as the extra argument, the
    // audio call leaves it at its default.
    m_videoFilter = replaceFilter(m_player, m_videoFilter, m_self, config.avfilterVideoEnabled(),
                                  config.avfilterVideoOptions(), std::numeric_limits<int>::max());
}

void PlayWidgetCore::onAVFilterAudioConfigChanged()
{
    if (!m_player)
        return;
    const Config& config = Config::instance();
    m_audioFilter = replaceFilter(m_player, m_audioFilter, m_self, config.avfilterAudioEnabled(),
                                  config.avfilterAudioOptions());
}

void PlayWidgetCore::onBufferValueChanged()
{
    if (m_player)
        m_player->setBufferValue(Config::instance().bufferValue());
}

void PlayWidgetCore::onAbortOnTimeoutChanged()
{
    if (m_player)
        m_player->setInterruptOnTimeout(Config::instance().abortOnTimeout());
}

void PlayWidgetCore::onUserShaderChanged()
{
    if (!m_renderer || !m_renderer->opengl())
        return;
    Config& config = Config::instance();
    // Turning the shader off only detaches it; m_shader is kept and used again when it is turned
    // on.
    if (!config.userShaderEnabled()) {
        m_renderer->opengl()->setUserShader(nullptr);
        return;
    }
    // The shader object is made once, on first use, parented to the widget, and then only refilled
    // from the three fragment settings.
    if (!m_shader)
        m_shader = new DynamicShaderObject(m_self);
    m_shader->setHeader(config.fragHeader());
    m_shader->setSample(config.fragSample());
    m_shader->setPostProcess(config.fragPostProcess());
    m_renderer->opengl()->setUserShader(m_shader);
}
