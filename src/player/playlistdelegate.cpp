/*
 * Paints play-list rows and sizes them from what it has painted. paint() records the hovered row
 * and the set of selected rows in mutable fields. sizeHint() reads those fields to give those rows
 * the 30-px height and every other row 20 px. When the hover moves to a new row, paint() asks the
 * model to refresh its layout, so the view asks for the row heights again. Values that are not
 * PlayListItem records fall back to the base delegate.
 */
#include "playlistdelegate.h"

#include "playlistitem.h"
#include "playlistmodel.h"

#include <QPainter>

namespace {
constexpr int kRowWidth = 320;
constexpr int kTallRow = 30;
constexpr int kShortRow = 20;
}

PlayListDelegate::PlayListDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

void PlayListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant data = index.data(Qt::DisplayRole);
    if (!data.canConvert<PlayListItem>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const PlayListItem item = data.value<PlayListItem>();
    const int row = index.row();
    painter->save();
    painter->translate(option.rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);

    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    if (selected) {
        // sizeHint() is not always called with the selection state set, so the row stays tall
        // because it was recorded here.
        mSelectedRows.insert(row);
        painter->fillRect(QRect(0, 0, kRowWidth, kTallRow), QColor(0, 100, 200, 100));
    } else {
        mSelectedRows.remove(row);
    }
    if (hovered) {
        // Refreshing only when the hovered row changes keeps a repaint of the same row from asking
        // for yet another layout.
        if (row != mHoverRow) {
            mHoverRow = row;
            // index.model() is const while refreshLayout() is not; with a model of another class
            // the cast gives null and nothing is refreshed.
            if (auto* model = qobject_cast<PlayListModel*>(const_cast<QAbstractItemModel*>(index.model())))
                model->refreshLayout();
        }
        painter->fillRect(QRect(0, 0, kRowWidth, kTallRow), QColor(0, 100, 200, 30));
    }
    QFont font;
    font.setWeight(selected || hovered ? QFont::Bold : QFont::Normal);
    font.setPixelSize(12);
    painter->setFont(font);
    painter->translate(4, 2);
    painter->drawText(QRect(0, 0, kRowWidth - 8, 16), item.title());
    // The position line's baseline sits 24 px into the row. That fits the 30-px tall row but not
    // the 20-px short one, so it is drawn only for a hovered or selected row.
    painter->translate(0, 22);
    if (selected || hovered) {
        font.setWeight(QFont::Normal);
        font.setPixelSize(8);
        painter->setFont(font);
        painter->drawText(0, 0, item.lastPositionText() + QLatin1Char('/') + item.durationText());
    }
    painter->restore();
}

QSize PlayListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.data(Qt::DisplayRole).canConvert<PlayListItem>())
        return QStyledItemDelegate::sizeHint(option, index);
    // A row once painted as selected answers 320x30 even when this option carries no state;
    // otherwise it answers 320x20.
    const bool tall = option.state & (QStyle::State_Selected | QStyle::State_MouseOver)
        || index.row() == mHoverRow || mSelectedRows.contains(index.row());
    return QSize(kRowWidth, tall ? kTallRow : kShortRow);
}
