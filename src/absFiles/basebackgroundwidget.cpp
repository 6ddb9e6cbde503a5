#include "basebackgroundwidget.h"

#include "logprefix.h"

#include <QResizeEvent>

namespace {
// Size of the background picture.
constexpr double kPictureWidth = 1200.0;
constexpr double kPictureHeight = 530.0;
}

BaseBackgroundWidget::BaseBackgroundWidget(QWidget* parent)
    : QWidget(parent)
{
}

BaseBackgroundWidget::~BaseBackgroundWidget() = default;

void BaseBackgroundWidget::resizeEvent(QResizeEvent* event)
{
    const int top = static_cast<int>(event->size().width() / kPictureWidth * kPictureHeight);
    LOG_DEBUG << top;
    // The type selector keeps the picture on this widget: a sheet without one would give
    // every child the same top border and cover the page's own widgets.
    setStyleSheet(QStringLiteral("BaseBackgroundWidget{background-color:transparent;"
                                 "border-image:url(:/images/img/bg1.png) 530 0 0;"
                                 "border-top:%1px solid transparent;}")
                      .arg(top));
    // A style sheet paints a QWidget subclass only with this set, and every new style
    // sheet clears it again.
    setAttribute(Qt::WA_StyledBackground);
    QWidget::resizeEvent(event);
    emit windowSizeChanged();
}
