/*
 * Gives every page a light grey style-sheet background and mouse tracking, reports each mouse
 * release through releaseMouseEvent, and paints itself through the style.
 */
#include "basewidget.h"

#include <QPainter>
#include <QStyleOption>

baseWidget::baseWidget(QWidget* parent)
    : QWidget(parent)
{
    setStyleSheet(QStringLiteral("QWidget{background-color:rgb(246,246,246);}"));
    setMouseTracking(true);
}

baseWidget::~baseWidget() = default;

void baseWidget::mouseReleaseEvent(QMouseEvent* event)
{
    emit releaseMouseEvent();
    QWidget::mouseReleaseEvent(event);
}

void baseWidget::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    // A plain QWidget subclass ignores its style-sheet background unless it draws PE_Widget
    // itself.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
