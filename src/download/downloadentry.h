#pragma once
// One download of the download list: the download itself (its manager, file, address and
// state) and what its row shows of it. A row widget (DownLoadWidget) shows an entry; the list
// keeps an entry per download and only as many widgets as the screen shows, handing them from
// entry to entry as it scrolls, so an entry holds no widget of its own.

#include <QJsonObject>
#include <QObject>
#include <QString>

class DownLoad;

class DownloadEntry : public QObject
{
    Q_OBJECT
public:
    enum State { StateNone = 0, StateDownloading = 1, StatePaused = 2, StateMissing = 3, StateFinished = 4 };
    enum StartIcon { IconStop, IconStart, IconReDownload };

    // What a row shows; the progress bar's range and value as the form leaves them until set.
    struct Shown {
        QString title;    // whole: the row cuts it to the label's width
        int progressMaximum = 100;
        int progressValue = 24;
        QString size;
        QString speed;
        QString note;     // the remaining-time label: the time left, or why the download stopped
        QString reason;   // the row's tip while it is interrupted or failed: why, and the file
        StartIcon startIcon = IconStop;
        bool openEnabled = true;
    };

    // A new download from a details record ("title", "video").
    DownloadEntry(const QJsonObject& details, QObject* parent);
    // A stored download record; the int is not read.
    DownloadEntry(const QJsonObject& record, int restored, QObject* parent);

    int state() const { return m_state; }
    QString fileName() const { return m_fileName; }
    QString url() const { return m_url; }
    DownLoad* manager() const { return m_manager; }
    const Shown& shown() const { return m_shown; }

    // "1.50 MB": Bytes, KB, MB or GB with two decimals; "0.00 Bytes" for 0 and less.
    static QString formatSize(double bytes);

    // The row's three buttons.
    void start();
    void open();
    // Deletes the download (its record and file); removed() follows.
    void remove();

public slots:
    void Update(QString url, QString speed, QString time, qint64 recesize, qint64 totalsize);
    void slotFinished(QString title);

signals:
    // Something the row shows changed.
    void changed();
    void sendLocalPlay(QString fileInfo);
    // The download is deleted: its row goes.
    void removed();

private slots:
    void handleInterrupted(QString url, QString reason);
    void handleWriteFailed(QString url, bool diskFull, QString reason);

private:
    void connectManager();
    void setProgress(qint64 value, qint64 total);
    void showPaused();
    // The remaining-time label's place for why the download stopped, and the row's tip.
    void showNote(const QString& note, const QString& reason = QString());
    void startNew(const QString& title);
    void showTitle(const QString& text);
    void showTitle();
    // Why, with the file it concerns: the tip of an interrupted or failed row.
    QString reasonText(const QString& what, const QString& detail) const;
    // A stored unfinished download whose complete file is on disk already; takes its name.
    bool finishedElsewhere(const QJsonObject& record, qint64 total);

    DownLoad* m_manager;
    QString m_fileName;
    QString m_url;
    int m_state = StateNone;
    QString m_title; // of a new download that did not start, for the next try
    QString m_interruption; // why the transfer last stopped, until it is written as the tip
    Shown m_shown;
};
