/*
 * Emits signalShowPopup before the drop-down opens, and gives wheel events to the parent unless
 * the box has the focus.
 */
#include "cabscombobox.h"

#include <QWheelEvent>

CAbsComboBox::CAbsComboBox(QWidget* parent)
    : QComboBox(parent)
{
    // StrongFocus takes no wheel focus, so scrolling over the box never gives it the focus that
    // wheelEvent checks.
    setFocusPolicy(Qt::StrongFocus);
}

CAbsComboBox::~CAbsComboBox() = default;

void CAbsComboBox::showPopup()
{
    emit signalShowPopup();
    QComboBox::showPopup();
}

void CAbsComboBox::wheelEvent(QWheelEvent* event)
{
    if (!hasFocus()) {
        event->ignore(); // goes on to the page's scroll area
        return;
    }
    QComboBox::wheelEvent(event);
}
