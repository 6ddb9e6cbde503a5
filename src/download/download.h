#pragma once
// The download manager of one download row: keeps the row's transfers by address, starts,
// pauses and resumes them, and turns their progress into the speed and remaining-time texts
// the row shows.

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

class HttpReply;

class DownLoad : public QObject
{
    Q_OBJECT
public:
    explicit DownLoad(QObject* parent = nullptr);
    ~DownLoad() override;

    // Starts url into a new file named after title; the partial name, empty when it failed.
    QString addTask(QUrl url, QString title);
    // Goes on with the partial file fileName; 0 or the transfer's error code.
    int resumeTask(QUrl url, QString fileName);
    int pauseTask(QUrl url);
    // Why the last addTask() or resumeTask() did not start, naming the file it concerns;
    // empty once one started.
    QString failure() const { return m_failure; }

    // A transfer that receives nothing for this long ends as interrupted (default 60 s).
    void setStallTimeout(int ms);

    // "1d 2h 3m 4s", leaving out the parts that are 0; "0s" for 0 and less.
    static QString formatTime(int seconds);
    // "12.50 KB/S": Bytes/S, KB/S, MB/S or GB/S with two decimals.
    static QString formatSpeed(double bytesPerSecond);
    // "1.50 MB" + unitSuffix: Bytes, KB, MB or GB with two decimals.
    static QString formatBytes(double bytes, const QString& unitSuffix = QString());

public slots:
    void UpdateProcess(QString url, qint64 recesize, qint64 totalsize, int usedTime);
    void Finish(QString url, QString title);

signals:
    void Update(QString url, QString speed, QString time, qint64 recesize, qint64 totalsize);
    void sendFinished(QString fileName);
    // The transfer of url stopped short of the whole file; it can be resumed.
    void interrupted(QString url, QString reason);
    // Right after interrupted(): the file could not be written (diskFull: no room left), with
    // the system's reason.
    void writeFailed(QString url, bool diskFull, QString reason);

private:
    // Where the speed of the current request is measured from: its first progress report.
    struct Reference
    {
        bool set = false;
        qint64 bytes = 0;
        int ms = 0;
    };

    HttpReply* createTransfer(const QUrl& url);
    void forget(const QString& key);
    // Notes why the transfer of url did not start (code) with file, before it is forgotten.
    void noteFailure(const HttpReply& reply, const QUrl& url, const QString& file, int code);

    QHash<QString, HttpReply*> m_replies;
    QHash<QString, Reference> m_references;
    int m_stallTimeoutMs = 60000;
    QString m_failure;
};
