/*
 * Time slider with hover reporting and click-to-jump. mouseMoveEvent maps the pointer x to a value
 * the way the handle is placed and emits onHover. mousePressEvent leaves non-left presses and
 * presses on the handle to QSlider. For any other left press it computes the value under the
 * pointer, moves there and emits the signals the base would have sent.
 */
#include "slider.h"

#include <QDebug>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

Slider::Slider(QWidget* parent)
    : QSlider(parent)
{
    setOrientation(Qt::Horizontal);
    // Tracking delivers move events without a button held, which hover reporting needs.
    setMouseTracking(true);
}

Slider::~Slider() = default;

void Slider::enterEvent(QEvent* event)
{
    emit onEnter();
    QSlider::enterEvent(event);
}

void Slider::leaveEvent(QEvent* event)
{
    emit onLeave();
    QSlider::leaveEvent(event);
}

void Slider::mouseMoveEvent(QMouseEvent* event)
{
    const int handle = style()->pixelMetric(QStyle::PM_SliderLength);
    // Shifting by half the handle aims at the handle centre; e.g. range 0 to 1000, width 200,
    // handle 10 and x 104 give position 100 of 191, value about 524.
    const int value = QStyle::sliderValueFromPosition(minimum(), maximum(), event->x() - (handle - 1) / 2,
                                                      width() - handle + 1, false);
    emit onHover(event->x(), value);
    QSlider::mouseMoveEvent(event);
}

void Slider::mousePressEvent(QMouseEvent* event)
{
    qDebug("pressed (%d, %d)", event->x(), event->y());
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    if (handle.contains(event->pos())) {
        QSlider::mousePressEvent(event);
        return;
    }
    qDebug("accept");
    event->accept();
    const bool horizontal = orientation() == Qt::Horizontal;
    const QPoint centreOffset = handle.center() - handle.topLeft();
    const QPoint at = event->pos() - centreOffset;
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const int length = horizontal ? handle.width() : handle.height();
    const int minPos = horizontal ? groove.x() : groove.y();
    const int maxPos = (horizontal ? groove.right() : groove.bottom()) - length + 1;
    const int value = QStyle::sliderValueFromPosition(minimum(), maximum(), (horizontal ? at.x() : at.y()) - minPos,
                                                      maxPos - minPos, option.upsideDown);
    setSliderPosition(value);
    triggerAction(SliderMove);
    // No page-step repeat runs while the button stays down.
    setRepeatAction(SliderNoAction, 500, 50);
    // Sent by hand because QSlider's own press handler was bypassed.
    emit sliderMoved(value);
    emit sliderPressed();
}
