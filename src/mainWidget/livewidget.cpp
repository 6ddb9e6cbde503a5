#include "livewidget.h"

LiveWidget::LiveWidget(QWidget* parent)
    : ListPageBase(parent, QStringLiteral("/live/course/index"), QStringLiteral("/ad/info/index?id=6"))
{
}

LiveWidget::~LiveWidget() = default;

void LiveWidget::resetToAll()
{
    // Until the filter row exists, no button (null) stands for the first filter.
    m_curBtn = nullptr;
    m_isLoaded = false;
}
