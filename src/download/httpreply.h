#pragma once
// One download: one video address, one file on disk, one HTTP GET at a time with a network
// access manager of its own. The bytes already on disk stay under the partial name, and a
// later request asks only for the rest ("Range: bytes=N-"). A response is checked before
// its first byte is written; the file is complete only when the bytes on disk reach the
// total, and then it is renamed to its final name. The validator of the bytes on disk (ETag,
// else Last-Modified) is kept in the record and on the partial file, so that a resume, also
// after a restart, asks for the rest only of that same version ("If-Range"); a file that
// changed meanwhile is fetched again from its first byte.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

class HttpReply : public QObject
{
    Q_OBJECT
public:
    enum State { StateNew = 0, StatePaused = 1, StateDownloading = 2, StateFinished = 4 };
    enum Result {
        Done = 0,
        ReopenFailed = 100,       // the partial file cannot be reopened for appending
        OpenFailed = 101,         // a new file cannot be opened for writing
        AlreadyDownloading = 102,
        AlreadyPaused = 103,
        NotStarted = 104,
        NotDownloadable = 105,    // not an http(s) address, or a file outside the download folder
    };

    explicit HttpReply(const QUrl& url);
    ~HttpReply() override;

    // New: chooses the names, writes the record, opens the file and sends the request.
    // Paused: reopens the file and asks from its size on. The title is used only when new.
    int downLoad(const QString& title);
    // Ends the request in flight and keeps the bytes on disk.
    int pause();
    // Only when new: goes on with the partial file fileName from its size on.
    int restart(const QString& fileName);

    int state() const { return m_state; }
    qint64 offset() const { return m_offset; }
    qint64 total() const { return m_total; }
    // A transfer that receives nothing for this long ends as interrupted (default 60 s).
    void setStallTimeout(int ms);
    // The most the network reply holds ahead of the file, in bytes.
    static qint64 readBufferSize();

public slots:
    int startDownLoad();
    void readyRead();
    void Update(qint64 bytesReceived, qint64 bytesTotal);
    void slotFinished();
    QString getFileName();

signals:
    void downProcess(QString url, qint64 recesize, qint64 totalsize, int usedTime);
    void sendFinished(QString url, QString fileName);
    // The transfer ended without the whole file; the bytes on disk stay for a resume.
    void interrupted(QString url, QString reason);

private:
    enum Body { Unchecked, Writing, AlreadyComplete, Refused, StartOver };

    void checkResponse();
    bool writeAvailable();
    void interrupt(const QString& reason);
    // From inside the reply's own signals: stop writing now, end the request afterwards.
    void interruptLater(const QString& reason);
    // The bytes on disk are of another version of the file: fetch it again from byte 0.
    void startOverLater(const QString& reason);
    void startOver();
    // Sets the body state and the failure reason now; runs the action on the next turn of the
    // event loop, unless another request has begun meanwhile.
    void onThisRequestLater(Body body, const QString& reason, const std::function<void()>& action);
    void takeStoredState();
    bool reuseOrphan(const QString& partial) const;
    void tagFile();
    void complete();
    void closeFile();
    void releaseReply();
    void checkStall();
    void writeRecord(const QString& state);
    bool openForAppend();

    qint64 m_offset = 0;
    int m_state = StateNew;
    QFile* m_file = nullptr;
    QUrl m_url;
    QNetworkReply* m_reply = nullptr;
    QElapsedTimer m_clock;
    QNetworkAccessManager* m_manager;
    qint64 m_total = 0;
    QString m_fileName;

    Body m_body = Unchecked;
    bool m_truncatePending = false; // a whole file came for an offset: restart at its first byte
    QString m_failure;              // why writing stopped inside the reply's signals
    int m_request = 0;              // counts the requests sent, so late calls find out theirs
    QByteArray m_validator; // ETag or Last-Modified of the bytes on disk, for "If-Range"
    QString m_recordName;   // the file name the stored record has, replaced by the next write
    QTimer m_stallTimer;
    int m_stallMs;
    QElapsedTimer m_sinceData;     // since the last byte arrived (the stall timer reads it)
    qint64 m_lastReportMs = -1;    // when the last progress report went out
};
