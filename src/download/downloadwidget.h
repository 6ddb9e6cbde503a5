#pragma once
// One row of the download list: the file path, a thin progress bar, the total size, the
// speed and the remaining time, with start/pause/play, open-folder and delete buttons. A row
// shows one download (DownloadEntry), which runs through a download manager of its own. A row
// built from a record makes its own entry and goes with it when it is deleted; the download
// list shows its entries in a few rows that it hands from one entry to the next (setEntry).

#include "downloadentry.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

namespace Ui {
class DownLoadWidget;
}
class DownLoad;

class DownLoadWidget : public QWidget
{
    Q_OBJECT
public:
    using State = DownloadEntry::State;
    static constexpr State StateNone = DownloadEntry::StateNone;
    static constexpr State StateDownloading = DownloadEntry::StateDownloading;
    static constexpr State StatePaused = DownloadEntry::StatePaused;
    static constexpr State StateMissing = DownloadEntry::StateMissing;
    static constexpr State StateFinished = DownloadEntry::StateFinished;

    // A new download from a details record ("title", "video").
    DownLoadWidget(QJsonObject record, QWidget* parent = nullptr);
    // A stored download record; the int is not read.
    DownLoadWidget(QJsonObject record, int restored, QWidget* parent = nullptr);
    // A row of the list showing entry, which stays the list's.
    DownLoadWidget(DownloadEntry* entry, QWidget* parent);
    ~DownLoadWidget() override;

    // Shows entry from now on (nullptr: none; the row is then left as it was).
    void setEntry(DownloadEntry* entry);
    DownloadEntry* entry() const { return m_entry; }

    int state() const;
    QString fileName() const;
    QString url() const;
    DownLoad* manager() const;
    // The title label's whole text (the label shows it cut to its width).
    QString titleText() const;

    // "1.50 MB": Bytes, KB, MB or GB with two decimals; "0.00 Bytes" for 0 and less.
    static QString formatSize(double bytes);

signals:
    void sendLocalPlay(QString fileInfo);

public slots:
    void Update(QString url, QString speed, QString time, qint64 recesize, qint64 totalsize);
    void slotFinished(QString title);

private slots:
    void on_start_clicked();
    void on_open_clicked();
    void on_deleteFile_clicked();
    // Shows what the entry holds now.
    void refresh();

private:
    void setUp();
    void showShown(const DownloadEntry::Shown& shown);
    // For the rows that own their entry: the row goes with its download.
    void own(DownloadEntry* entry);

    Ui::DownLoadWidget* ui;
    DownloadEntry* m_entry = nullptr;
    DownloadEntry::StartIcon m_icon = DownloadEntry::IconStop;
    QString m_shownTitle; // the title the label holds, cut to its width
};
