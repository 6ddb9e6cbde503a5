/*
 * Parented to the window it watches, so the window deletes it.
 */
#include "windoweventfilter.h"

#include <QWidget>

WindowEventFilter::WindowEventFilter(QWidget* window)
    : QObject(window)
    , m_window(window)
{
}

bool WindowEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched)
    Q_UNUSED(event)
    return false;
}
