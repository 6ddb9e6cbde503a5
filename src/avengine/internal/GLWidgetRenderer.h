#pragma once
// The OpenGL renderers (OpenGLWidget, GLWidget2, GLWidget): one widget class over the shared
// OpenGLVideo core; the id tells which registry entry created it.
//
// The widget draws with its own GL context straight onto its own native window and swaps:
// no offscreen buffer, and no composition pass over the whole top-level window for every
// frame (which on a software rasteriser costs about as much as drawing the video itself).
// Like the X11 renderer it paints on screen, so it takes no part in the window's
// composition (no translucency over it).
//
// A software rasteriser makes the GL work of the first picture costly, so none of it is done
// before frames are coming (expectFrames()), and none in a paint before the first frame:
// until the video program is ready the widget is filled black by the X server (by GL where
// there is no X server). Once frames are coming the work is spread over event-loop turns:
// one makes the context, the next builds the video program, the one after draws with it
// once (the driver compiles it then); frames are drawn from then on. A frame that comes before is
// drawn at once, its program built in that paint.

#include <QtAV/OpenGLVideo.h>
#include <QtAV/VideoRenderer.h>
#include "x11windowpainter.h"
#include <QWidget>
#include <memory>

class QOpenGLContext;

namespace QtAV {

class GLWidgetRenderer : public QWidget, public VideoRenderer
{
public:
    explicit GLWidgetRenderer(VideoRendererId id, QWidget* parent = nullptr);
    ~GLWidgetRenderer() override;

    VideoRendererId id() const override { return m_id; }
    QWidget* widget() override { return this; }
    OpenGLVideo* opengl() const override { return m_gl; }
    bool isSupported(int avPixelFormat) const override;
    QPaintEngine* paintEngine() const override { return nullptr; }
    void expectFrames() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool onSetBrightness(qreal v) override;
    bool onSetContrast(qreal v) override;
    bool onSetHue(qreal v) override;
    bool onSetSaturation(qreal v) override;

private:
    bool makeCurrent();
    void releaseGL();
    int expectedFormat() const;
    void prepareVideo();
    void draw();

    const VideoRendererId m_id;
    OpenGLVideo* m_gl;
    internal::X11WindowPainter m_x;  // black before any frame is coming
    std::unique_ptr<QOpenGLContext> m_context;
    bool m_expected = false;    // frames are coming: the GL work is worth doing
    bool m_glReady = false;     // m_gl's GL objects exist in m_context
    bool m_programBuilt = false;  // the video program was built for the expected frames
    bool m_prepared = false;    // ... and drawn with once
    bool m_preparing = false;   // ... and is to be built in a coming turn
    bool m_failed = false;      // no context, or not a GL window: warned once, draws nothing
};

} // namespace QtAV
