#include "GLWidgetRenderer.h"
#include <QtAV/QPainterFilterContext.h>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>

namespace QtAV {

GLWidgetRenderer::GLWidgetRenderer(VideoRendererId id, QWidget* parent)
    : QOpenGLWidget(parent), m_id(id), m_gl(new OpenGLVideo(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setPreferredPixelFormat(VideoFormat::Format_YUV420P);
}

GLWidgetRenderer::~GLWidgetRenderer()
{
    detachFromPlayer();
    // the context dies in the QOpenGLWidget part, after this object: its last signal must
    // not call back into it
    if (QOpenGLContext* c = context())
        disconnect(c, &QOpenGLContext::aboutToBeDestroyed, this, nullptr);
    makeCurrent();
    m_gl->releaseGL();
    doneCurrent();
}

bool GLWidgetRenderer::isSupported(int avPixelFormat) const
{
    return OpenGLVideo::isSupported(avPixelFormat);
}

void GLWidgetRenderer::initializeGL()
{
    m_gl->releaseGL();
    m_gl->initializeGL();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        m_gl->releaseGL();
        doneCurrent();
    });
}

void GLWidgetRenderer::paintGL()
{
    const VideoFrame frame = currentFrame();
    const qreal dpr = devicePixelRatioF();
    const QRectF target = videoRect(QSizeF(size()));
    // the bars only: a frame that covers the widget is not painted over a cleared one
    if (!frame.isValid() || !target.contains(QRectF(rect()))) {
        QOpenGLFunctions* f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }
    if (frame.isValid()) {
        const QRectF t(target.topLeft() * dpr, target.size() * dpr);
        m_gl->render(frame, sourceRect(), t, QSizeF(size()) * dpr, orientation());
    }
    // renderer filters draw on top with QPainter (only when there is something to draw)
    if (!hasFilters())
        return;
    QPainter painter(this);
    QPainterFilterContext ctx(&painter);
    ctx.rect = target;
    applyFilters(&ctx);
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
