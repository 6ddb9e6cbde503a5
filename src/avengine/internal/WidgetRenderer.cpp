/*
 * Paints RGB32 frames with QPainter into the video rectangle, filling the rest of the widget
 * black, and publishes through two atomics the device-pixel size the decode thread should scale
 * frames to. updateTargetSize runs on every resize and after every paint; it publishes an invalid
 * size when a region of interest or a rotation is set, since only an upright whole frame is
 * pre-scaled.
 */
#include "WidgetRenderer.h"
#include <QtAV/QPainterFilterContext.h>
#include <QPainter>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace QtAV {

WidgetRenderer::WidgetRenderer(QWidget* parent) : QWidget(parent)
{
    // Every paint covers all pixels, either with the picture or with black, so Qt need not clear
    // the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setPreferredPixelFormat(VideoFormat::Format_RGB32);
}

WidgetRenderer::~WidgetRenderer()
{
    detachFromPlayer();
}

bool WidgetRenderer::isSupported(int avPixelFormat) const
{
    // These are the two layouts painted below as QImage::Format_RGB32; a frame in any other format
    // is painted black.
    return avPixelFormat == AV_PIX_FMT_BGR0 || avPixelFormat == AV_PIX_FMT_BGRA;
}

QSize WidgetRenderer::preferredFrameSize() const
{
    return QSize(m_targetW.load(), m_targetH.load());
}

void WidgetRenderer::updateTargetSize()
{
    // Scaling once on the decode thread is cheaper than scaling on every paint; only done
    // when the whole frame is shown upright.
    QSize s;
    if (regionOfInterest().isEmpty() && orientation() == 0) {
        // Device pixels, so that on a high-DPI screen frames are scaled to physical pixels.
        const QRectF r = videoRect(QSizeF(size()) * devicePixelRatioF());
        s = r.size().toSize();
    }
    m_targetW = s.width();
    m_targetH = s.height();
}

void WidgetRenderer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateTargetSize();
}

void WidgetRenderer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const VideoFrame frame = currentFrame();
    const QRectF target = videoRect(QSizeF(size()));
    if (!frame.isValid() || !isSupported(frame.pixelFormatFFmpeg())) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    if (target != QRectF(rect())) {
        const QRegion outside = QRegion(rect()) - QRegion(target.toAlignedRect());
        for (const QRect& r : outside)
            p.fillRect(r, Qt::black);
    }
    // The image wraps the frame's bytes without copying, so it is valid only while frame is held.
    const QImage image(frame.constBits(0), frame.width(), frame.height(), frame.bytesPerLine(0),
                       QImage::Format_RGB32);
    QRectF source = sourceRect();
    if (orientation() != 0) {
        p.save();
        p.translate(target.center());
        p.rotate(orientation());
        QSizeF s = target.size();
        // A quarter turn swaps the axes: a 1920x1080 target is drawn as 1080x1920, then rotated.
        if (orientation() == 90 || orientation() == 270)
            s.transpose();
        p.drawImage(QRectF(QPointF(-s.width() / 2, -s.height() / 2), s), image, source);
        p.restore();
    } else if (source.size() == target.size()) {
        p.drawImage(target.topLeft(), image, source);
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image, source);
    }
    QPainterFilterContext context(&p);
    context.rect = target;
    applyFilters(&context);
    // keep the decode-side scale in step with aspect-ratio or region changes
    updateTargetSize();
}

} // namespace QtAV
