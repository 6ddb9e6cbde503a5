#pragma once
// A list of media entries kept in a file of its own: shown as a compact list with "Clear",
// "-" and "+" buttons; a double-clicked entry is announced for playing.

#include "playlistitem.h"

#include <QModelIndex>
#include <QWidget>

class PlayListDelegate;
class PlayListModel;
class QListView;
class QToolButton;

class PlayList : public QWidget
{
    Q_OBJECT
public:
    explicit PlayList(QWidget* parent = nullptr);
    ~PlayList() override;

    void setStorageFile(const QString& path);
    // 0 or less: no limit.
    void setMaximumRows(int rows);
    int maximumRows() const { return mMaxRows; }
    void load();
    void save();

    void insertItem(const PlayListItem& item, int row);
    void replaceItem(const PlayListItem& item, int row);
    PlayListItem rowItem(int row) const;
    void removeUrl(const QString& url);
    int rowCount() const;

signals:
    void aboutToPlay(const QString& url);

private slots:
    void removeSelectedItems();
    void clearItems();
    void addItems();
    void onAboutToPlay(const QModelIndex& index);

private:
    QListView* mpListView;
    QToolButton* mpClear;
    QToolButton* mpRemove;
    QToolButton* mpAdd;
    PlayListDelegate* mpDelegate;
    PlayListModel* mpModel;
    int mMaxRows = -1;
    QString mFile;
};
