/*
 * Keeps a list of media items in a PlayListModel shown by a QListView, with Clear, remove and add
 * buttons. The list is loaded from and saved to the storage file as a count followed by each
 * item's own serialized form. It is saved when the widget is destroyed and each time an item is
 * double-clicked to play. insertItem is the one path that adds rows: it trims the list to the row
 * limit and removes duplicates of the item, and both load and addItems go through it.
 */
#include "playlist.h"

#include "playlistdelegate.h"
#include "playlistmodel.h"

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListView>
#include <QSaveFile>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

PlayList::PlayList(QWidget* parent)
    : QWidget(parent)
    , mpModel(new PlayListModel(this))
{
    mpDelegate = new PlayListDelegate(this);
    mpListView = new QListView;
    mpListView->setModel(mpModel);
    mpListView->setItemDelegate(mpDelegate);
    mpListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mpListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mpListView->setToolTip(QStringLiteral("Ctrl/Shift + ") + tr("Click to select multiple"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mpListView);
    auto* buttons = new QHBoxLayout;
    mpClear = new QToolButton;
    mpClear->setText(tr("Clear"));
    mpRemove = new QToolButton;
    mpRemove->setText(QStringLiteral("-"));
    mpRemove->setToolTip(tr("Remove selected items"));
    mpAdd = new QToolButton;
    mpAdd->setText(QStringLiteral("+"));
    buttons->addWidget(mpClear);
    // The spacing equals the widget's width at construction time and pushes the remove and add
    // buttons away from Clear.
    buttons->addSpacing(width());
    buttons->addWidget(mpRemove);
    buttons->addWidget(mpAdd);
    layout->addLayout(buttons);

    connect(mpClear, &QToolButton::clicked, this, &PlayList::clearItems);
    connect(mpRemove, &QToolButton::clicked, this, &PlayList::removeSelectedItems);
    connect(mpAdd, &QToolButton::clicked, this, &PlayList::addItems);
    connect(mpListView, &QListView::doubleClicked, this, &PlayList::onAboutToPlay);
}

PlayList::~PlayList()
{
    qDebug("+++++++++++++~PlayList()");
    // Saving in the destructor keeps the list on disk across runs.
    save();
}

void PlayList::setStorageFile(const QString& path)
{
    mFile = path;
}

void PlayList::setMaximumRows(int rows)
{
    mMaxRows = rows;
}

int PlayList::rowCount() const
{
    return mpModel->rowCount();
}

void PlayList::load()
{
    QFile file(mFile);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // The whole list or nothing: every length is checked against the bytes left, so a
    // corrupt count or string length allocates nothing.
    QBuffer buffer;
    buffer.setData(file.readAll());
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    // Fewer than 4 bytes cannot hold the quint32 item count.
    if (buffer.bytesAvailable() < 4)
        return;
    quint32 count = 0;
    in >> count;
    QList<PlayListItem> items;
    for (quint32 i = 0; i < count; ++i) {
        PlayListItem item;
        // One failed item read abandons the whole load before anything is inserted.
        if (!item.read(in))
            return;
        items.append(item);
    }
    // Inserting each item at its own index keeps the file's order, still subject to the row limit
    // and duplicate removal.
    for (int i = 0; i < items.size(); ++i)
        insertItem(items.at(i), i);
}

void PlayList::save()
{
    // QSaveFile writes to a temporary file and replaces the old list only on commit, so a failed
    // write keeps the previous file.
    QSaveFile file(mFile);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("File open error: %s", file.errorString().toLocal8Bit().constData());
        return;
    }
    QDataStream out(&file);
    const QList<PlayListItem> items = mpModel->items();
    // The count is written as quint32 first, matching what load reads.
    out << quint32(items.size());
    for (const PlayListItem& item : items)
        item.write(out);
    if (!file.commit())
        qWarning("File open error: %s", file.errorString().toLocal8Bit().constData());
}

void PlayList::insertItem(const PlayListItem& item, int row)
{
    // At or over the limit, every row from mMaxRows-1 on is removed to free one slot: with a limit
    // of 3 and 3 rows, row 2 goes.
    if (mMaxRows > 0 && mpModel->rowCount() >= mMaxRows)
        mpModel->removeRows(mMaxRows - 1, mpModel->rowCount() - mMaxRows + 1);
    // A later copy of the entry goes; the row now at `row` is not compared.
    const int after = mpModel->items().indexOf(item, row + 1);
    // The search starts at row+1, so a match is always >= 1 and this test means "found".
    if (after > 0)
        mpModel->removeRows(after, 1);
    if (!mpModel->insertRows(row, 1))
        return;
    if (row > 0) {
        // Example: for [A,B], inserting A at row 2 gives [A,B,_]. The earlier A at 0 is then
        // removed, giving [B,_], so row drops to 1 and A ends up in it.
        const int before = mpModel->items().lastIndexOf(item, row - 1);
        if (before >= 0) {
            mpModel->removeRows(before, 1);
            --row;
        }
    }
    // The whole item is stored under DisplayRole, and rowItem reads it back from there.
    mpModel->setData(mpModel->index(row), QVariant::fromValue(item), Qt::DisplayRole);
}

void PlayList::replaceItem(const PlayListItem& item, int row)
{
    mpModel->setData(mpModel->index(row), QVariant::fromValue(item), Qt::DisplayRole);
}

PlayListItem PlayList::rowItem(int row) const
{
    return mpModel->data(mpModel->index(row), Qt::DisplayRole).value<PlayListItem>();
}

void PlayList::removeUrl(const QString& url)
{
    // Walking backwards means a removal never shifts a row that has not been checked yet.
    for (int row = mpModel->rowCount() - 1; row >= 0; --row) {
        if (rowItem(row).url() == url)
            mpModel->removeRows(row, 1);
    }
}

void PlayList::removeSelectedItems()
{
    QList<int> rows;
    for (const QModelIndex& index : mpListView->selectionModel()->selectedIndexes())
        rows << index.row();
    // Removing in descending order keeps the remaining selected row numbers valid.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        mpModel->removeRows(row, 1);
}

void PlayList::clearItems()
{
    if (mpModel->rowCount() > 0)
        mpModel->removeRows(0, mpModel->rowCount());
}

void PlayList::addItems()
{
    const QStringList files = QFileDialog::getOpenFileNames(nullptr, tr("Select files"));
    for (int i = 0; i < files.size(); ++i) {
        const QString& path = files.at(i);
        if (!QFileInfo(path).isFile())
            continue;
        PlayListItem item;
        item.setUrl(path);
        item.setLastPosition(0);
        item.setDuration(0);
        item.setTitle(PlayListItem::titleFor(path));
        // The row is the file's position in the dialog's list, so the new files go to the top in
        // the order they were picked.
        insertItem(item, i);
    }
}

void PlayList::onAboutToPlay(const QModelIndex& index)
{
    emit aboutToPlay(index.data(Qt::DisplayRole).value<PlayListItem>().url());
    // Saving on every play keeps the stored list current even without a clean exit.
    save();
}
