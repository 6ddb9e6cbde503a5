#pragma once
// The drawing context of the QPainter and OpenGL renderers: draws with the renderer's
// QPainter while it paints.

#include <QtAV/Filter.h>

class QPainter;

namespace QtAV {

class QPainterFilterContext : public VideoFilterContext
{
public:
    explicit QPainterFilterContext(QPainter* painter) : m_painter(painter) {}

    Type type() const override { return QtPainter; }
    void drawPlainText(const QRectF& rect, int flags, const QString& text) override;
    void drawImage(const QRectF& target, const QImage& image) override;
    QPainter* painter() const { return m_painter; }

private:
    QPainter* m_painter;
};

} // namespace QtAV
