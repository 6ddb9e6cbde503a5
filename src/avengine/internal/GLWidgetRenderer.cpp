#include "GLWidgetRenderer.h"
#include <QtAV/QPainterFilterContext.h>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <optional>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace QtAV {

namespace {
// Renderer filters draw with QPainter on GL, begun at the first thing a filter draws:
// beginning it makes Qt build its GL paint engine's shaders, which is worth it only when a
// filter shows something (the OSD is mostly off, most media have no subtitle).
class GLFilterContext : public VideoFilterContext
{
public:
    GLFilterContext(const QSize& size, qreal dpr) : m_size(size), m_dpr(dpr) {}

    Type type() const override { return QtPainter; }
    void drawPlainText(const QRectF& r, int flags, const QString& text) override
    {
        if (!text.isEmpty())
            painting()->drawPlainText(r, flags, text);
    }
    void drawImage(const QRectF& target, const QImage& image) override
    {
        if (!image.isNull())
            painting()->drawImage(target, image);
    }

private:
    QPainterFilterContext* painting()
    {
        if (!m_context) {
            m_device.emplace(m_size);
            m_device->setDevicePixelRatio(m_dpr);
            m_painter.emplace(&*m_device);
            m_context.emplace(&*m_painter);
        }
        m_context->rect = rect;
        m_context->font = font;
        m_context->pen = pen;
        m_context->opacity = opacity;
        return &*m_context;
    }

    const QSize m_size;
    const qreal m_dpr;
    // destroyed in reverse: the painter ends before its device goes
    std::optional<QOpenGLPaintDevice> m_device;
    std::optional<QPainter> m_painter;
    std::optional<QPainterFilterContext> m_context;
};
} // namespace

GLWidgetRenderer::GLWidgetRenderer(VideoRendererId id, QWidget* parent)
    : QWidget(parent), m_id(id), m_gl(new OpenGLVideo(this))
{
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setPreferredPixelFormat(VideoFormat::Format_YUV420P);
    // the native window exists from here on, its platform window not yet: it is made as an
    // OpenGL surface (and stays one when the widget moves to another window)
    windowHandle()->setSurfaceType(QSurface::OpenGLSurface);
}

GLWidgetRenderer::~GLWidgetRenderer()
{
    detachFromPlayer();
    releaseGL();
}

bool GLWidgetRenderer::isSupported(int avPixelFormat) const
{
    return OpenGLVideo::isSupported(avPixelFormat);
}

bool GLWidgetRenderer::makeCurrent()
{
    QWindow* window = windowHandle();
    if (m_failed || !window || !window->handle())
        return false;
    if (window->surfaceType() != QSurface::OpenGLSurface) {
        qWarning("OpenGL renderer: the window is not an OpenGL surface; the video is not drawn");
        m_failed = true;
        return false;
    }
    if (!m_context) {
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(window->requestedFormat());
        if (!context->create()) {
            qWarning("OpenGL renderer: no OpenGL context can be made; the video is not drawn");
            m_failed = true;
            return false;
        }
        m_context = std::move(context);
    }
    if (!m_context->makeCurrent(window))
        return false;
    if (!m_glReady) {
        m_gl->initializeGL();
        m_glReady = true;
    }
    return true;
}

// GL objects belong to the context, not to the window: they are freed with the context
// current on the window when it still exists, or on an offscreen surface.
void GLWidgetRenderer::releaseGL()
{
    if (!m_context)
        return;
    std::unique_ptr<QOffscreenSurface> offscreen;
    QWindow* window = windowHandle();
    bool current = window && window->handle() && m_context->makeCurrent(window);
    if (!current) {
        offscreen = std::make_unique<QOffscreenSurface>();
        offscreen->setFormat(m_context->format());
        offscreen->create();
        current = m_context->makeCurrent(offscreen.get());
    }
    if (current && m_glReady)
        m_gl->releaseGL();
    m_glReady = false;
    m_programBuilt = false;
    m_prepared = false;
    if (current)
        m_context->doneCurrent();
    m_context.reset();
}

void GLWidgetRenderer::draw()
{
    const VideoFrame frame = currentFrame();
    const qreal dpr = devicePixelRatioF();
    const QSizeF viewport = QSizeF(size()) * dpr;
    QOpenGLFunctions* f = m_context->functions();
    f->glViewport(0, 0, qRound(viewport.width()), qRound(viewport.height()));
    const QRectF target = videoRect(QSizeF(size()));
    // the bars only: a frame that covers the widget is not drawn over a cleared one
    if (!frame.isValid() || !target.contains(QRectF(rect()))) {
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }
    if (frame.isValid()) {
        const QRectF t(target.topLeft() * dpr, target.size() * dpr);
        m_gl->render(frame, sourceRect(), t, viewport, orientation());
    }
    // renderer filters draw on top
    if (!hasFilters())
        return;
    GLFilterContext ctx(viewport.toSize(), dpr);
    ctx.rect = target;
    applyFilters(&ctx);
}

// The format of the frames to come, as the decode thread picks it: the preferred one when it
// is forced, else the frames' own, which for nearly every video is 4:2:0 planar (a frame of
// another format has its program built when it comes).
int GLWidgetRenderer::expectedFormat() const
{
    const VideoFrame frame = currentFrame();
    if (frame.isValid())
        return frame.pixelFormatFFmpeg();
    if (isPreferredPixelFormatForced())
        return VideoFormat::toFFmpeg(preferredPixelFormat());
    return AV_PIX_FMT_YUV420P;
}

// A frame of the expected format is drawn once where nobody sees it, so that the first frame
// finds its program built and compiled by the driver: the context is made in one turn, the
// program built in the next and drawn with in the one after, each costly on a software GL.
void GLWidgetRenderer::prepareVideo()
{
    const bool madeContext = !m_context;
    if (m_prepared || !makeCurrent()) {
        m_preparing = false;
        return;
    }
    if (madeContext) {
        QTimer::singleShot(0, this, [this] { prepareVideo(); });
        return;
    }
    const int format = expectedFormat();
    if (!m_programBuilt) {
        m_gl->buildProgram(format);
        m_programBuilt = true;
        QTimer::singleShot(0, this, [this] { prepareVideo(); });
        return;
    }
    m_preparing = false;
    m_gl->prepare(format);
    m_prepared = true;
    update();
}

void GLWidgetRenderer::expectFrames()
{
    m_expected = true;
    if (!m_prepared)
        update();  // that paint makes the context, the turn after it the program
}

void GLWidgetRenderer::paintEvent(QPaintEvent*)
{
    // a frame that came before the video program was ready is drawn at once, its program
    // built in this paint: the picture is not held back for the turns of preparing
    if (!m_prepared && currentFrame().isValid())
        m_prepared = true;
    if (!m_prepared) {
        // black until the video program is ready, which is made in turns of its own (the
        // context too) once frames are coming
        if (m_expected && !m_preparing) {
            m_preparing = true;
            QTimer::singleShot(0, this, [this] { prepareVideo(); });
        }
        if (m_x.begin(this)) {
            m_x.fillBlack(QRegion(m_x.area()));
            m_x.flush();
            return;
        }
        if (!makeCurrent())
            return;
        QOpenGLFunctions* f = m_context->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        m_context->swapBuffers(windowHandle());
        return;
    }
    if (!makeCurrent())
        return;
    draw();
    m_context->swapBuffers(windowHandle());
}

bool GLWidgetRenderer::onSetBrightness(qreal v)
{
    m_gl->setBrightness(v);
    return true;
}

bool GLWidgetRenderer::onSetContrast(qreal v)
{
    m_gl->setContrast(v);
    return true;
}

bool GLWidgetRenderer::onSetHue(qreal v)
{
    m_gl->setHue(v);
    return true;
}

bool GLWidgetRenderer::onSetSaturation(qreal v)
{
    m_gl->setSaturation(v);
    return true;
}

} // namespace QtAV
