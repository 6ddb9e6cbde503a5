/*
 * Stores two icons and shows the one for the state; each icon shown is sized to the button's size
 * at that moment.
 */
#include "familyedubtn.h"

#include "mypushbutton.h"

FamilyEduBtn::FamilyEduBtn(QWidget* parent)
    : QPushButton(parent)
{
    myPushButton::makeFlat(this);
}

FamilyEduBtn::~FamilyEduBtn() = default;

void FamilyEduBtn::setIcons(const QIcon& normal, const QIcon& selected)
{
    m_normalIcon = normal;
    m_selectedIcon = selected;
    showIcon(m_normalIcon);
}

void FamilyEduBtn::setState(int state)
{
    m_state = state;
    if (state == 0)
        showIcon(m_normalIcon);
    else if (state == 1)
        showIcon(m_selectedIcon);
}

void FamilyEduBtn::showIcon(const QIcon& icon)
{
    setIcon(icon);
    // The size is read when the icon is set, so after a resize the icon keeps its old size until
    // setIcons or setState runs again.
    setIconSize(size());
}
