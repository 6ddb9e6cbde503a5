#pragma once
// What the download suites share beside the served files of DownloadTestHost: the end of a
// download as its manager tells it, canned servers' answers, a second client killed at a
// system call, and the partial files the suites start from.

#include "download/download.h"
#include "downloadtesthost.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>

class CannedServer;
class FreezableFileSystem;

namespace downloadtest {

const int kWait = 30000;
// The partial download suffix.
extern const QString kPartial;

// The stored record of the download of fileName (partial or final name).
QJsonObject recordOf(const QString& fileName);

// Ends when the manager reports the file complete or the transfer interrupted.
struct Outcome {
    explicit Outcome(DownLoad* manager)
        : finished(manager, &DownLoad::sendFinished)
        , interrupted(manager, &DownLoad::interrupted)
        , writeFailed(manager, &DownLoad::writeFailed)
    {
    }
    bool wait() { return QTest::qWaitFor([this] { return finished.count() + interrupted.count() > 0; }, kWait); }
    QSignalSpy finished;
    QSignalSpy interrupted;
    QSignalSpy writeFailed;
};

// The end of a download from canned replies: finished as file, or (file empty) interrupted
// with the partial file and its record kept.
void expectEnd(Outcome& outcome, const QString& partial, const QByteArray& file);

// Answers the requests in turn with responses (the last one for every further request), each
// followed by the end of the connection.
void answerInTurn(CannedServer& server, const QList<QByteArray>& responses);
// Answers every request with head, then one chunk of 7fffffffffffffff bytes sent without end, as
// fast as the client takes it: never more than a little ahead in the server's own buffer, so
// that what grows is the client's.
void sendEndlessChunk(CannedServer& server, const QByteArray& head);

// Resident memory of this process in kB.
qint64 residentKb();

// The Range values asked for tag, in order, joined by blanks.
QString rangesAsked(DownloadTestHost& host, const QString& tag);
// Replaces a served file by other bytes with a modification time of its own, so that its
// validators change even within the same second.
bool replaceServed(const QString& path, const QByteArray& bytes);

// The second download client (downloadpeer.cpp).
QString peerProgram();
// Runs the second client under strace, which kills it at the system call that straceArgs
// name (-P, -e trace= and -e inject=...:signal=KILL); true when it ended killed. told: what it
// printed, and how it ended.
bool killedPeer(const QStringList& straceArgs, const QStringList& peerArgs, QString* told);

// The names in the download folder, hidden ones included.
QStringList folderEntries();

// Serves bytes, writes the first onDisk of them as the partial file of tag with its record,
// and resumes it with manager; the partial file's name.
QString resumeWithPartial(DownLoad& manager, const QString& url, const QString& tag, const QByteArray& bytes,
                          qint64 onDisk);
// A new download of tag that the server cuts after cutAfter bytes, its manager gone (as at the
// end of the program); the partial file's name, empty when it went otherwise.
QString cutShort(DownloadTestHost& host, const QString& url, const QString& tag, qint64 cutAfter);

// The download of partial waits while its disk is frozen, and this thread does not; nothing ends
// meanwhile, and once the disk is thawed the file is finished whole, with its record. heldAt:
// the partial file's size while the disk was frozen.
void expectWaitForDisk(FreezableFileSystem& disk, Outcome& outcome, const QString& partial, const QByteArray& bytes,
                       qint64* heldAt);

} // namespace downloadtest
