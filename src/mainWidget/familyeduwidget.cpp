#include "familyeduwidget.h"

FamilyEduWidget::FamilyEduWidget(QWidget* parent)
    : ListPageBase(parent, QStringLiteral("/home/edu/index"), QStringLiteral("/ad/info/index?id=8"))
{
}

FamilyEduWidget::~FamilyEduWidget() = default;

void FamilyEduWidget::resetToAll()
{
    // Until the filter row exists, no button (null) stands for the first filter.
    m_curBtn = nullptr;
    m_isLoaded = false;
}
