#include "cabscombobox.h"

CAbsComboBox::CAbsComboBox(QWidget* parent)
    : QComboBox(parent)
{
}

CAbsComboBox::~CAbsComboBox() = default;

void CAbsComboBox::showPopup()
{
    emit signalShowPopup();
    QComboBox::showPopup();
}
