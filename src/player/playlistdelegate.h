#pragma once
// Paints play-list rows: the title, and for the row under the mouse or a selected row a
// taller row with the position and duration.

#include <QSet>
#include <QStyledItemDelegate>

class PlayListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PlayListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    mutable int mHoverRow = -1;
    mutable QSet<int> mSelectedRows;
};
