#include "playwidget.h"

PlayWidget::PlayWidget(QWidget* parent)
    : ListPageBase(parent, QStringLiteral("/demand/course/index"), QStringLiteral("/ad/info/index?id=7"))
{
}

PlayWidget::~PlayWidget() = default;

void PlayWidget::resetToAll()
{
    // Until the filter row exists, no button (null) stands for the first filter.
    m_curBtn = nullptr;
    m_isLoaded = false;
}
