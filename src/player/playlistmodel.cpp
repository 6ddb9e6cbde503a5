/*
 * Keeps play-list entries in a flat list. The display and edit roles both return a whole
 * PlayListItem in a QVariant. New rows are inserted as blank items, which callers then fill
 * through setData(). refreshLayout() lets the delegate make views ask for row heights again.
 */
#include "playlistmodel.h"

PlayListModel::PlayListModel(QObject* parent)
    : QAbstractListModel(parent)
{
    qRegisterMetaType<PlayListItem>("PlayListItem");
}

int PlayListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : mItems.size();
}

QVariant PlayListModel::data(const QModelIndex& index, int role) const
{
    if (index.row() < 0 || index.row() >= mItems.size())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return QVariant::fromValue(mItems.at(index.row()));
}

bool PlayListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (index.row() < 0 || index.row() >= mItems.size())
        return false;
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return false;
    // A value of another type converts to a default, blank item.
    mItems[index.row()] = value.value<PlayListItem>();
    emit dataChanged(index, index, {role});
    return true;
}

Qt::ItemFlags PlayListModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // Valid rows are selectable; the root index, which is invalid, accepts drops.
    return index.isValid() ? flags | Qt::ItemIsSelectable : flags | Qt::ItemIsDropEnabled;
}

bool PlayListModel::insertRows(int row, int count, const QModelIndex& parent)
{
    Q_UNUSED(parent)
    if (count < 1 || row < 0 || row > mItems.size())
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i)
        mItems.insert(row, PlayListItem());
    endInsertRows();
    return true;
}

bool PlayListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    Q_UNUSED(parent)
    if (count < 1 || row < 0 || row + count > mItems.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    mItems.erase(mItems.begin() + row, mItems.begin() + row + count);
    endRemoveRows();
    return true;
}

void PlayListModel::refreshLayout()
{
    // Views that get layoutChanged lay their rows out again, which calls the delegate's sizeHint()
    // again.
    emit layoutChanged();
}
