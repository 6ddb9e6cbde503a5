/*
 * Turns off the context menu of both scroll bars and otherwise behaves as a QScrollArea.
 */
#include "cscrollarea.h"

#include <QScrollBar>

CScrollArea::CScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
}

CScrollArea::~CScrollArea() = default;
