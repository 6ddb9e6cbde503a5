#pragma once
// Combo box that announces its drop-down before it opens, so a connected slot can refill
// the list first.

#include <QComboBox>

class CAbsComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit CAbsComboBox(QWidget* parent = nullptr);
    ~CAbsComboBox() override;

    void showPopup() override;

signals:
    void signalShowPopup();
};
