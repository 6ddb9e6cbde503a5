/*
 * Draws text with the context's font, pen and opacity, and images with its opacity, through the
 * painter it holds. Each call saves and restores the painter so these settings do not carry into
 * later painting. Nothing happens without a painter.
 */
#include <QtAV/QPainterFilterContext.h>
#include <QPainter>

namespace QtAV {

void QPainterFilterContext::drawPlainText(const QRectF& r, int flags, const QString& text)
{
    if (!m_painter)
        return;
    m_painter->save();
    m_painter->setFont(font);
    m_painter->setPen(pen);
    m_painter->setOpacity(opacity);
    m_painter->drawText(r, flags, text);
    m_painter->restore();
}

void QPainterFilterContext::drawImage(const QRectF& target, const QImage& image)
{
    if (!m_painter || image.isNull())
        return;
    m_painter->save();
    m_painter->setOpacity(opacity);
    m_painter->drawImage(target, image);
    m_painter->restore();
}

} // namespace QtAV
