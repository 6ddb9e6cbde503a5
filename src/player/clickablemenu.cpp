/*
 * Triggers the entry under a mouse release without letting QMenu close the menu.
 */
#include "clickablemenu.h"

#include <QMouseEvent>

ClickableMenu::ClickableMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
}

ClickableMenu::ClickableMenu(QWidget* parent)
    : QMenu(parent)
{
}

void ClickableMenu::mouseReleaseEvent(QMouseEvent* event)
{
    if (QAction* action = actionAt(event->pos())) {
        // QMenu's own release handling, which closes the menu, is skipped.
        action->trigger();
        return;
    }
    QMenu::mouseReleaseEvent(event);
}
