#pragma once
// Video renderers: each one is also its widget. A registry maps ids to creators.
//
// The player hands frames to a renderer on the GUI thread (receive()); the frames are
// already converted on the decode thread to a format the renderer accepts (isSupported(),
// or the preferred format when it is forced). Renderer filters (installFilter) run while
// the renderer paints, with a drawing context, after the picture.
//
// Registration: a renderer built in the engine registers itself from a static object in
// its .cpp file (the engine library is linked whole, so such objects always run):
//     static const bool reg = QtAV::VideoRenderer::registerRenderer(
//         QtAV::VideoRendererId_X11, "X11", [] { return static_cast<QtAV::VideoRenderer*>(new X11Renderer); });
// The built-in renderers come first in the registry, in the order of their ids below.

#include <QtAV/QtAV_Global.h>
#include <QtAV/VideoFormat.h>
#include <QtAV/VideoFrame.h>
#include <QRectF>
#include <atomic>
#include <functional>
#include <memory>

class QWidget;

namespace QtAV {

constexpr VideoRendererId VideoRendererId_OpenGLWidget = 1;
constexpr VideoRendererId VideoRendererId_GLWidget2 = 2;
constexpr VideoRendererId VideoRendererId_GLWidget = 3;
constexpr VideoRendererId VideoRendererId_Widget = 4;
constexpr VideoRendererId VideoRendererId_X11 = 5;
constexpr VideoRendererId VideoRendererId_XV = 6;
constexpr VideoRendererId VideoRendererId_Direct2D = 7;
constexpr VideoRendererId VideoRendererId_GDI = 8;
constexpr VideoRendererId VideoRendererId_OpenGLWindow = 9;
constexpr VideoRendererId VideoRendererId_GraphicsItem = 10;

class AVPlayer;
class OpenGLVideo;
class Statistics;
class VideoFilter;
class VideoFilterContext;
class VideoRendererPrivate;

class VideoRenderer
{
public:
    using Creator = std::function<VideoRenderer*()>;

    // Registry. create() returns null for an unknown or unregistered id (Windows-only ids).
    static VideoRenderer* create(VideoRendererId id);
    // next(nullptr) is the first registered id; null after the last.
    static VideoRendererId* next(VideoRendererId* id);
    static const char* name(VideoRendererId id);
    static bool registerRenderer(VideoRendererId id, const char* name, Creator creator);

    VideoRenderer();
    virtual ~VideoRenderer();

    virtual VideoRendererId id() const = 0;
    virtual bool isAvailable() const { return true; }
    virtual QWidget* widget() = 0;
    virtual OpenGLVideo* opengl() const { return nullptr; }

    // Thread-safe: may the decode thread hand over frames of this AVPixelFormat as they are?
    virtual bool isSupported(int avPixelFormat) const = 0;
    // Thread-safe: the size the decode thread should scale frames to (empty = keep).
    virtual QSize preferredFrameSize() const { return QSize(); }

    // Empty rectangle = the whole frame; otherwise a part of the frame in frame pixels, or
    // in normalised coordinates when every value is within 0..1.
    void setRegionOfInterest(const QRectF& roi);
    QRectF regionOfInterest() const;
    // Both thread-safe.
    void forcePreferredPixelFormat(bool force);
    bool isPreferredPixelFormatForced() const;
    void setPreferredPixelFormat(VideoFormat::PixelFormat format);
    VideoFormat::PixelFormat preferredPixelFormat() const;

    void setOutAspectRatioMode(OutAspectRatioMode mode);
    OutAspectRatioMode outAspectRatioMode() const;
    void setOutAspectRatio(qreal ratio);   // also switches to CustomAspectRation
    qreal outAspectRatio() const;

    // -1..1; true when the renderer applies the adjustment itself.
    bool setBrightness(qreal value);
    bool setContrast(qreal value);
    bool setHue(qreal value);
    bool setSaturation(qreal value);
    qreal brightness() const;
    qreal contrast() const;
    qreal hue() const;
    qreal saturation() const;

    // The picture as shown: 0, 90, 180, 270 (clockwise), the medium's own rotation included.
    int orientation() const;
    void setOrientation(int degrees);
    // Set by the player at each open: the turn the medium asks for (a display matrix), which
    // orientation() adds to the one chosen by the user.
    void setMediaRotation(int degrees);

    bool installFilter(VideoFilter* filter, int priority = 0);
    bool uninstallFilter(VideoFilter* filter);

    // GUI thread, from the player: shows a frame (an invalid frame clears the picture).
    void receive(const VideoFrame& frame);
    // GUI thread, from the player as a playback starts (or as this renderer joins one):
    // frames are coming. A renderer whose drawing is costly to make ready makes it ready
    // from here on, and not before, so that a renderer that only shows black costs nothing.
    virtual void expectFrames() {}
    VideoFrame currentFrame() const;
    // The statistics handed to renderer filters (set by the player).
    void setStatistics(Statistics* statistics);
    // Set by AVPlayer::setRenderer; the renderer tells the player when it goes away.
    void setPlayer(AVPlayer* player);

    // Where the video lies inside an output of the given size, by the aspect-ratio mode.
    QRectF videoRect(const QSizeF& outputSize) const;
    // The part of the frame to show, in frame pixels.
    QRectF sourceRect() const;

protected:
    // Renderers that adjust the picture themselves return true.
    virtual bool onSetBrightness(qreal) { return false; }
    virtual bool onSetContrast(qreal) { return false; }
    virtual bool onSetHue(qreal) { return false; }
    virtual bool onSetSaturation(qreal) { return false; }
    // Asks the widget to repaint (GUI thread).
    virtual void updateUi();
    // Call first in the destructor of a concrete renderer: the player stops asking this
    // renderer (isSupported() etc. are virtual) before its derived part is gone.
    void detachFromPlayer();
    // Runs the renderer filters with the context (GUI thread, while painting).
    void applyFilters(VideoFilterContext* context);
    bool hasFilters() const;

private:
    std::unique_ptr<VideoRendererPrivate> d;
};

} // namespace QtAV
