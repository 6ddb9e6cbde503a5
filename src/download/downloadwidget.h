#pragma once
// One row of the download list: the file path, a thin progress bar, the total size, the
// speed and the remaining time, with start/pause/play, open-folder and delete buttons. Each
// row runs its download through a download manager of its own.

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
    enum State { StateNone = 0, StateDownloading = 1, StatePaused = 2, StateMissing = 3, StateFinished = 4 };

    // A new download from a details record ("title", "video").
    DownLoadWidget(QJsonObject record, QWidget* parent = nullptr);
    // A stored download record; the int is not read.
    DownLoadWidget(QJsonObject record, int restored, QWidget* parent = nullptr);
    ~DownLoadWidget() override;

    int state() const { return m_state; }
    QString fileName() const { return m_fileName; }
    QString url() const { return m_url; }
    DownLoad* manager() const { return m_manager; }
    // The title label's whole text (the label shows it cut to its width).
    QString titleText() const { return m_titleText; }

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
    void handleInterrupted(QString url, QString reason);
    void handleWriteFailed(QString url, bool diskFull, QString reason);

private:
    void connectManager();
    void setProgress(qint64 value, qint64 total);
    void setStartIcon(const QString& icon);
    void showPaused();
    // The remaining-time label's place for why the download stopped.
    void showNote(const QString& note, const QString& tip = QString());
    void startNew(const QString& title);
    QString displayName() const;
    void showTitle(const QString& text);
    void showTitle();
    // A stored unfinished download whose complete file is on disk already; takes its name.
    bool finishedElsewhere(const QJsonObject& record, qint64 total);

    Ui::DownLoadWidget* ui;
    DownLoad* m_manager;
    QString m_fileName;
    QString m_url;
    int m_state = StateNone;
    QString m_title; // of a new download that did not start, for the next try
    QString m_titleText; // shown in the title label, cut to its width

};
