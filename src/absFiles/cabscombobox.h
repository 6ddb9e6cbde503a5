#pragma once
// Combo box that announces its drop-down before it opens, so a connected slot can refill
// the list first. On a scrolled page it takes the mouse wheel only while it has the focus
// (a click gives it): otherwise the wheel scrolls the page instead of changing the choice.

#include <QComboBox>

class CAbsComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit CAbsComboBox(QWidget* parent = nullptr);
    ~CAbsComboBox() override;

    void showPopup() override;

protected:
    void wheelEvent(QWheelEvent* event) override;

signals:
    void signalShowPopup();
};
