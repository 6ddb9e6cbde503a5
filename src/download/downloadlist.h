#pragma once
// The download list: one entry (DownloadEntry) per download, the newest on top, shown in as
// many rows (DownLoadWidget) as the visible part holds and a few beyond it. As the list
// scrolls, a row that leaves that band shows the entry that comes into it, so that what the
// list builds and lays out is what the screen shows, whatever the number of downloads. The
// entry of a stored record is made when its row is first shown.

#include <QAbstractScrollArea>
#include <QJsonObject>
#include <QList>
#include <QTimer>
#include <QVector>

#include <vector>

class DownLoadWidget;
class DownloadEntry;

class DownloadList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit DownloadList(QWidget* parent = nullptr);
    ~DownloadList() override;

    // A new download of a details record, on top; it starts now.
    void addNew(const QJsonObject& details);
    // A stored download record, on top.
    void addStored(const QJsonObject& record);

    // The downloads listed.
    int count() const { return int(m_items.size()); }
    // The download at index (0 on top), its entry made if it had none yet.
    DownloadEntry* entry(int index);
    // The row showing the download at index, scrolled into view; nullptr out of range.
    DownLoadWidget* row(int index);
    // The rows showing downloads now (the visible ones and those just beyond), top first.
    QList<DownLoadWidget*> rows();

    // The height of the visible part taken while the list is not on screen.
    void setHiddenHeight(int height) { m_hiddenHeight = height; }

signals:
    // A finished download's row asks for its file to be played.
    void sendLocalPlay(QString fileInfo);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Item {
        QJsonObject record; // a stored record until its entry is made
        DownloadEntry* entry = nullptr;
    };

    // The items are kept bottom first, so that one on top is an append.
    Item& itemAt(int index) { return m_items[m_items.size() - 1 - size_t(index)]; }
    DownloadEntry* adopt(DownloadEntry* entry);
    void onTop(Item item);
    void forget(DownloadEntry* entry);
    void layoutLater();
    // Gives the rows of the band their entries and places, and the scroll bars their range.
    void layoutRows();
    DownLoadWidget* spareRow();
    // The most rows the band holds.
    int bandRows() const;
    // Makes and styles one row of those the band will need, if any is missing.
    void warmUp();

    std::vector<Item> m_items;
    QVector<DownLoadWidget*> m_rows;    // every row, showing an entry or spare
    QVector<DownLoadWidget*> m_shown;   // the rows of the band, top first
    int m_firstShown = 0;               // the index m_shown begins at
    QTimer m_layoutLater;
    QTimer m_warmUp;
    bool m_laying = false;
    int m_hiddenHeight = 0;
};
