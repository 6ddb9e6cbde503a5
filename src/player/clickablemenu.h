#pragma once
// A menu whose entries can be clicked (checkable ones toggled) without closing it.

#include <QMenu>

class ClickableMenu : public QMenu
{
    Q_OBJECT
public:
    explicit ClickableMenu(const QString& title, QWidget* parent = nullptr);
    explicit ClickableMenu(QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
