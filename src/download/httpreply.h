#pragma once
// One download: one video address, one file on disk, one HTTP GET at a time with a network
// access manager of its own. The bytes already on disk stay under the partial name, and a
// later request asks only for the rest ("Range: bytes=N-"). A response is checked before
// its first byte is written; the file is complete only when the bytes on disk are the total
// the response announced, and then it is renamed to its final name. The validator of the bytes
// on disk (ETag, else Last-Modified) is kept in the record and on the partial file, so that a
// resume, also after a restart, asks for the rest only of that same version ("If-Range"); a
// file that changed meanwhile is fetched again from its first byte. While a transfer writes its
// partial file it holds a lock beside it (platform::FileLock), so that no other client writes it
// meanwhile. A partial file removed while it is written (its folder with it) ends the transfer
// as interrupted.

#include "download/disk/downloadcompletion.h"
#include "download/disk/downloadsink.h"
#include "download/disk/partialfilelock.h"
#include "downloadrecord.h"
#include "downloadstallwatch.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class OffThreadReply;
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
        Busy = 106,               // another client is writing the partial file
    };

    explicit HttpReply(const QUrl& url);
    ~HttpReply() override;

    // New: chooses the names, writes the record, opens the file and sends the request.
    // Paused: goes on as restart() does, with its own file. The title is used only when new.
    int downLoad(const QString& title);
    // Ends the request in flight and keeps the bytes on disk.
    int pause();
    // Only when new: goes on with the partial file fileName from its size on. Busy while another
    // client writes it. Otherwise the records are read again first: a download that another
    // client finished meanwhile ends finished under its final name, a partial file that is gone
    // is fetched again from its first byte, and one that cannot be written ends interrupted
    // with the system's reason (writeFailed()).
    int restart(const QString& fileName);

    int state() const { return m_state; }
    // Why the transfer last failed or stopped, naming the file it concerns; empty when none.
    QString failure() const { return m_failure; }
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
    // Right after interrupted(): it ended because the file could not be written; diskFull when
    // its file system has no room left. reason is the system's.
    void writeFailed(QString url, bool diskFull, QString reason);

private:
    enum Body { Unchecked, Writing, AlreadyComplete, Refused, StartOver };

    // What the response's headers say is done with its body (DownloadResponsePolicy).
    void checkResponse();
    // The response's headers are in: a response that is refused is ended at once.
    void headersReceived();
    // The response's validator and announced total become those of the bytes on disk.
    void adoptResponse(const QByteArray& validator, qint64 total);
    // The whole file came for an offset: from here on it replaces the bytes on disk.
    bool startWholeFile();
    // Hands what the reply holds to the writer while it has room; all of it when the reply
    // has ended (no more than the reply's read buffer then).
    bool writeAvailable(bool all = false);
    // The writer has room again: what waits of the body goes on to it.
    void resumeWriting();
    bool startWriter();
    // The writer let go of the file; awaited when something waits for that (whenWritten).
    void writerEnded(const DownloadFileWriter::Result& result, bool awaited);
    // The body of the current request is all with the writer.
    void endOfBody();
    // Every byte of the body is written: the file is complete, or the transfer interrupted.
    void checkWritten();
    // The bytes on disk go: the file is written again from its first byte.
    bool truncateFile();
    // Writing stopped: what failed, the system's reason and whether the disk is full.
    void fail(const QString& what, const QString& reason, bool diskFull);
    void interrupt(const QString& reason);
    // From inside the reply's own signals: stop writing now, end the request afterwards.
    void interruptLater(const QString& reason);
    // The bytes on disk are of another version of the file: fetch it again from byte 0.
    void startOverLater(const QString& reason);
    void startOver();
    // Sets the body state and the failure reason now; runs the action on the next turn of the
    // event loop, unless another request has begun meanwhile.
    void onThisRequestLater(Body body, const QString& reason, const std::function<void()>& action);
    // Takes the lock of the partial file m_fileName: Busy while another client holds it, Failed
    // when it cannot be made (the system's reason in m_writeFailure).
    platform::FileLock::Error lockPartial();
    void unlockPartial();
    // The partial file's tag names the address and the validator of its bytes.
    void tagFile();
    // Every byte is on disk: the file takes its final name off this thread, then completed().
    void complete();
    void completed(const DownloadCompletion::Result& result);
    void closeFile();
    void releaseReply();
    void writeRecord(const QString& state);
    // Goes on with the partial file m_fileName once the records are read again: Busy while
    // another client writes it, else Done and the outcome follows as signals.
    int resume();
    void resumeFromDisk();
    // Opens m_fileName for writing; false with the reason in m_failure.
    bool openPartial(QIODevice::OpenMode mode);
    // The download is complete under finalName already.
    void finishAs(const QString& finalName);

    qint64 m_offset = 0;
    int m_state = StateNew;
    QUrl m_url;
    QNetworkReply* m_reply = nullptr;
    OffThreadReply* m_offThread = nullptr; // m_reply, when it is read on the HTTP reading thread
    QElapsedTimer m_clock;
    QNetworkAccessManager* m_manager;
    qint64 m_total = 0;
    QString m_fileName;
    DownloadSink m_sink;            // the partial file, written off this thread

    Body m_body = Unchecked;
    qint64 m_announced = -1;        // the whole size the current response announced, -1 for none
    bool m_wholeFile = false;       // a whole file came for an offset, not yet begun on disk
    QByteArray m_wholeValidator;    // ... and its validator
    QString m_failure;              // why writing stopped inside the reply's signals
    QString m_writeFailure;         // the system's reason when the file could not be written
    bool m_diskFull = false;        // ... because its file system is full
    int m_request = 0;              // counts the requests sent, so late calls find out theirs
    QByteArray m_validator; // ETag or Last-Modified of the bytes on disk, for "If-Range"
    DownloadRecord m_record;        // the stored record, replaced by the next write
    PartialFileLock m_lock;         // held while the partial file is written
    DownloadStallWatch m_stall;
    qint64 m_lastReportMs = -1;    // when the last progress report went out
};
