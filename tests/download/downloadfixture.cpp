/*
 * Helpers that the download suites share, built on DownloadTestHost's served files and record
 * store. Canned-server handlers script raw HTTP replies, killedPeer runs the second client under
 * strace, and resumeWithPartial and cutShort leave a partial file with its record for a later
 * start. expectEnd and expectWaitForDisk wait on an Outcome's signal spies and then check the
 * final file and its record.
 */
#include "downloadfixture.h"

#include "cannedserver.h"
#include "download/disk/downloadnames.h"
#include "freezablefilesystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace downloadtest {

const QString kPartial = QStringLiteral(".kestrune");

QJsonObject recordOf(const QString& fileName)
{
    // Both sides go through finalName, so a partial name such as "x.mp4.kestrune" and its finished
    // "x.mp4" find the same record; the first match wins, and an empty object means none matched.
    const QString wanted = DownloadNames::finalName(fileName);
    for (const QJsonValue& value : DownloadTestHost::records()) {
        if (DownloadNames::finalName(value.toObject().value(KEY_FILE_NAME).toString()) == wanted)
            return value.toObject();
    }
    return QJsonObject();
}

void answerInTurn(CannedServer& server, const QList<QByteArray>& responses)
{
    // The count is shared by every call of the handler; qMin pins it to the last response, so with
    // three responses the fourth and later requests all get the third.
    auto answered = std::make_shared<int>(0);
    server.setHandler([responses, answered](QTcpSocket* socket, const CannedServer::Request&) {
        socket->write(responses.at(qMin((*answered)++, responses.size() - 1)));
        socket->disconnectFromHost();
    });
}

void sendEndlessChunk(CannedServer& server, const QByteArray& head)
{
    server.setHandler([head](QTcpSocket* socket, const CannedServer::Request&) {
        // The chunk size is the largest qint64 in hex, so the body never ends by its own framing.
        socket->write(head + "Transfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\n");
        const QByteArray block(256 * 1024, 'c');
        const auto feed = [socket, block] {
            // Tops up only the socket's own buffer to 1 MiB in 256 KiB blocks; bytesWritten calls
            // this again as the client drains it, so the server never runs far ahead.
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 20))
                socket->write(block);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        feed();
    });
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For "VmRSS:   12345 kB", mid(6) and trimmed leave "12345 kB", whose first field gives
        // 12345; -1 when the file cannot be read or has no such line.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QString rangesAsked(DownloadTestHost& host, const QString& tag)
{
    QStringList asked;
    // A request without a Range header adds an empty entry, so the joined text still has one entry
    // per request.
    for (const auto& request : host.demo().server().requests(host.pathOf(tag)))
        asked << request.headers.value("range");
    return asked.join(QLatin1Char(' '));
}

bool replaceServed(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    // Backdating by 7200 seconds gives a modification time unlike the replaced file's, even when
    // both were written in the same second.
    return file.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime);
}

bool killedPeer(const QStringList& straceArgs, const QStringList& peerArgs, QString* told)
{
    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    // -f follows the client's threads, -o /dev/null drops the trace and -qq strace's own messages,
    // so the merged output is mostly the client's.
    peer.start(QStringLiteral("strace"), QStringList{"-f", "-qq", "-o", "/dev/null"} + straceArgs
                                             + QStringList{peerProgram()} + peerArgs);
    const bool ended = peer.waitForStarted(kWait)
                       && QTest::qWaitFor([&peer] { return peer.state() == QProcess::NotRunning; }, 2 * kWait);
    if (!ended) {
        peer.kill(); // the client goes with it
        peer.waitForFinished(kWait);
    }
    *told = QStringLiteral("%1 (ended: %2, status %3, code %4)")
                .arg(QString::fromLocal8Bit(peer.readAll().right(3000)))
                .arg(ended)
                .arg(int(peer.exitStatus()))
                .arg(peer.exitCode());
    // A kill shows either as a crash exit or as exit code 128 + SIGKILL (137).
    return ended && (peer.exitStatus() == QProcess::CrashExit || peer.exitCode() == 128 + SIGKILL);
}

QStringList folderEntries()
{
    // Hidden and System take in dot-named tags and dangling links; sorting makes comparisons with
    // an expected list independent of directory order.
    QStringList names = QDir(DOWNLOAD_DIR).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QString peerProgram()
{
    return QStringLiteral(DOWNLOAD_PEER);
}

void expectEnd(Outcome& outcome, const QString& partial, const QByteArray& file)
{
    QVERIFY(outcome.wait());
    const QString finalName = DownloadNames::finalName(partial);
    // A non-empty file means a finish is expected; an empty one means an interruption, so an empty
    // finished file cannot be expected here.
    if (!file.isEmpty()) {
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(DownloadTestHost::readFile(finalName), file);
        return;
    }
    QCOMPARE(outcome.interrupted.count(), 1);
    QCOMPARE(outcome.finished.count(), 0);
    QVERIFY(!QFile::exists(finalName));
    QCOMPARE(recordOf(partial).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_START);
}

QString resumeWithPartial(DownLoad& manager, const QString& url, const QString& tag, const QByteArray& bytes,
                          qint64 onDisk)
{
    // Tag "a" gives DOWNLOAD_DIR + "/a.mp4.kestrune"; an empty result means the bytes could not be
    // written.
    const QString partial = DOWNLOAD_DIR + QStringLiteral("/%1.mp4").arg(tag) + kPartial;
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.left(int(onDisk))) != onDisk)
        return QString();
    file.close();
    // The total is left empty, so the size must come from the server's reply.
    ConfigData::getInstance()->addConfigData({{KEY_FILE_NAME, partial},
                                              {KEY_FILE_URL, url},
                                              {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                                              {KEY_FILE_TOTAL_BYTE, QString()}});
    manager.resumeTask(QUrl(url), partial);
    return partial;
}

QString cutShort(DownloadTestHost& host, const QString& url, const QString& tag, qint64 cutAfter)
{
    demo::Fault cut;
    cut.kind = demo::Fault::CutShort;
    cut.cutAfter = cutAfter;
    // Only the first request is cut, so a later start gets whole replies.
    cut.times = 1;
    host.demo().server().setFault(host.pathOf(tag), cut);
    // The manager is destroyed on return, as at the end of the program.
    DownLoad first;
    Outcome outcome(&first);
    const QString partial = first.addTask(QUrl(url), tag);
    if (!outcome.wait() || outcome.interrupted.count() != 1)
        return QString();
    // The writer may still be writing what it held when the interruption was told.
    if (!QTest::qWaitFor([&] { return QFileInfo(partial).size() == cutAfter; }, kWait))
        return QString();
    return partial;
}

void expectWaitForDisk(FreezableFileSystem& disk, Outcome& outcome, const QString& partial, const QByteArray& bytes,
                       qint64* heldAt)
{
    // A write waits in the kernel while this thread goes on: were it this thread's, nothing
    // here would run until the bound thawed the disk, and no write would wait then.
    QTRY_VERIFY_WITH_TIMEOUT(FreezableFileSystem::otherThreadWaits() && disk.isFrozen(), 10000);
    QCOMPARE(outcome.interrupted.count(), 0);
    QCOMPARE(outcome.finished.count(), 0);
    *heldAt = QFileInfo(partial).size();
    // Thawing only after sampling the size, so heldAt is what was on disk while writes waited.
    QVERIFY(disk.thaw());
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.interrupted.count(), 0);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    QCOMPARE(recordOf(DownloadNames::finalName(partial)).value(KEY_DOWNLOAD_STATE).toString(),
             STATE_DOWNLOAD_FINISHED);
}

} // namespace downloadtest
