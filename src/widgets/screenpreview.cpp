// Stands for the screen-capture-recorder device opened as a camera.
#include "screenpreview.h"

#include "platform/captureinputs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace platform {

ScreenPreview::ScreenPreview(QWidget* parent)
    : QWidget(parent)
{
    // 1000 / 5 gives a 200 ms interval.
    m_timer.setInterval(1000 / kFramesPerSecond);
    connect(&m_timer, &QTimer::timeout, this, &ScreenPreview::grabFrame);
}

ScreenPreview::~ScreenPreview() = default;

void ScreenPreview::setArea(const QRect& area)
{
    m_area = area;
    // While the widget is hidden, the new area is first grabbed on the next show.
    if (isVisible())
        grabFrame();
}

void ScreenPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Grabs at once, so the first paint does not wait a full interval for a picture.
    grabFrame();
    m_timer.start();
}

void ScreenPreview::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void ScreenPreview::grabFrame()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // An empty area grabs the whole screen geometry. Any other area is given in physical pixels
    // and is converted to logical coordinates before grabbing.
    const QRect logical = m_area.isEmpty() ? screen->geometry() : CaptureInputs::toLogical(m_area);
    m_frame = screen->grabWindow(0, logical.x(), logical.y(), logical.width(), logical.height());
    // Only schedules a repaint; paintEvent draws the frame.
    update();
}

void ScreenPreview::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    QSize size = m_frame.size();
    // A 1920x1080 frame in a 400x400 widget scales to 400x225 and is centred, leaving black bands
    // above and below.
    size.scale(this->size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), size);
    target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, m_frame);
}

} // namespace platform
