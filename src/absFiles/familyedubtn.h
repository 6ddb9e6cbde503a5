#pragma once
// A flat button showing one of two pictures: the normal one (state 0) or the selected
// one (state 1), always at the button's current size.

#include <QIcon>
#include <QPushButton>

class FamilyEduBtn : public QPushButton
{
public:
    explicit FamilyEduBtn(QWidget* parent = nullptr);
    ~FamilyEduBtn() override;

    void setIcons(const QIcon& normal, const QIcon& selected);
    // 0 shows the normal icon, 1 the selected one; any other value keeps the icon shown.
    void setState(int state);
    int state() const { return m_state; }

private:
    void showIcon(const QIcon& icon);

    QIcon m_normalIcon;
    QIcon m_selectedIcon;
    int m_state = -1;
};
