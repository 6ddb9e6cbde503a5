#pragma once
// One-column list model over play-list entries; the display and edit roles carry whole
// PlayListItem records.

#include "playlistitem.h"

#include <QAbstractListModel>
#include <QList>

class PlayListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit PlayListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    QList<PlayListItem> items() const { return mItems; }
    // Makes the views ask for the row heights again.
    void refreshLayout();

private:
    QList<PlayListItem> mItems;
};
