// The download manager and its transfers against the demo platform: new downloads, pause and
// resume, restart from a record and a partial file, the server's download faults, file names.

#include "cannedserver.h"
#include "download/disk/downloadfile.h"
#include "download/disk/downloadnames.h"
#include "download/disk/partialfiletag.h"
#include "download/disk/unrecordeddownloads.h"
#include "download/download.h"
#include "download/httpreply.h"
#include "downloadtesthost.h"
#include "freezablefilesystem.h"
#include "platform/filelock.h"
#include "smallfilesystem.h"
#include "testsupport.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

Q_DECLARE_METATYPE(demo::Fault::Kind)

namespace {

const int kWait = 30000;
const QString kPartial = QStringLiteral(".kestrune");

QJsonObject recordOf(const QString& fileName)
{
    const QString wanted = DownloadNames::finalName(fileName);
    for (const QJsonValue& value : DownloadTestHost::records()) {
        if (DownloadNames::finalName(value.toObject().value(KEY_FILE_NAME).toString()) == wanted)
            return value.toObject();
    }
    return QJsonObject();
}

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

// Answers the requests in turn with responses (the last one for every further request), each
// followed by the end of the connection.
void answerInTurn(CannedServer& server, const QList<QByteArray>& responses)
{
    auto answered = std::make_shared<int>(0);
    server.setHandler([responses, answered](QTcpSocket* socket, const CannedServer::Request&) {
        socket->write(responses.at(qMin((*answered)++, responses.size() - 1)));
        socket->disconnectFromHost();
    });
}

// Answers every request with head, then one chunk of 7fffffffffffffff bytes sent without end, as
// fast as the client takes it: never more than a little ahead in the server's own buffer, so
// that what grows is the client's.
void sendEndlessChunk(CannedServer& server, const QByteArray& head)
{
    server.setHandler([head](QTcpSocket* socket, const CannedServer::Request&) {
        socket->write(head + "Transfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\n");
        const QByteArray block(256 * 1024, 'c');
        const auto feed = [socket, block] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < (1 << 20))
                socket->write(block);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        feed();
    });
}

// Resident memory of this process in kB.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The Range values asked for tag, in order, joined by blanks.
QString rangesAsked(DownloadTestHost& host, const QString& tag)
{
    QStringList asked;
    for (const auto& request : host.demo().server().requests(host.pathOf(tag)))
        asked << request.headers.value("range");
    return asked.join(QLatin1Char(' '));
}

// Replaces a served file by other bytes with a modification time of its own, so that its
// validators change even within the same second.
bool replaceServed(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    return file.setFileTime(QDateTime::currentDateTime().addSecs(-7200), QFileDevice::FileModificationTime);
}

// Runs the second client under strace, which kills it at the system call that straceArgs
// name (-P, -e trace= and -e inject=...:signal=KILL); true when it ended killed. told: what it
// printed, and how it ended.
bool killedPeer(const QStringList& straceArgs, const QStringList& peerArgs, QString* told)
{
    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    peer.start(QStringLiteral("strace"), QStringList{"-f", "-qq", "-o", "/dev/null"} + straceArgs
                                             + QStringList{QStringLiteral(DOWNLOAD_PEER)} + peerArgs);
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
    return ended && (peer.exitStatus() == QProcess::CrashExit || peer.exitCode() == 128 + SIGKILL);
}

// The names in the download folder, hidden ones included.
QStringList folderEntries()
{
    QStringList names = QDir(DOWNLOAD_DIR).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

class tst_Download : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void newDownload_data();
    void newDownload();
    void pauseAndResume();
    void restartFromRecord_data();
    void restartFromRecord();
    void faults_data();
    void faults();
    void contentChangedWhilePaused();
    void changedAfterRestart_data();
    void changedAfterRestart();
    void wholeFileCutAfterChange_data();
    void wholeFileCutAfterChange();
    void completeOnDisk_data();
    void completeOnDisk();
    void orphanPartial_data();
    void orphanPartial();
    void twoClientsOnePartial();
    void twoProcessesOnePartial();
    void lockOfAnEarlierProcess();
    void folderFails_data();
    void folderFails();
    void resumedReplies_data();
    void resumedReplies();
    void diskWithoutAttributes();
    void killsWithoutAttributes_data();
    void killsWithoutAttributes();
    void plantedLinks_data();
    void plantedLinks();
    void cutRename_data();
    void cutRename();
    void leftoverLocks();
    void unfinishedReplies_data();
    void unfinishedReplies();
    void recordFolderFull();
    void readBufferBounded_data();
    void readBufferBounded();
    void endlessBodyStopsAtItsSize();
    void writesThatWait_data();
    void writesThatWait();
    void refused_data();
    void refused();
    void pauseCodes();
    void deleteManagerMidTransfer();
    void partialNames_data();
    void partialNames();
    void finalNameTakenAtTheEnd();
    void hostileTitles_data();
    void hostileTitles();
    void formatTime_data();
    void formatTime();
    void formatSpeed_data();
    void formatSpeed();

private:
    // Serves bytes, writes the first onDisk of them as the partial file and resumes.
    QString resumeWithPartial(DownLoad& manager, const QString& url, const QString& tag, const QByteArray& bytes,
                              qint64 onDisk);

    // The end of a download from canned replies: finished as file, or (file empty) interrupted
    // with the partial file and its record kept.
    void expectEnd(Outcome& outcome, const QString& partial, const QByteArray& file);

    // A new download of tag that the server cuts after cutAfter bytes, its manager gone (as
    // at the end of the program); the partial file's name, empty when it went otherwise.
    QString cutShort(const QString& url, const QString& tag, qint64 cutAfter);

    DownloadTestHost m_host;
};

void tst_Download::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
}

void tst_Download::init()
{
    m_host.reset();
}

void tst_Download::newDownload_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("fileName"); // in the download folder
    QTest::newRow("plain") << "数学 第1课" << 300000 << "数学 第1课.mp4";
    QTest::newRow("title with a path") << "../../outside" << 2000 << "_._outside.mp4";
}

void tst_Download::newDownload()
{
    QFETCH(QString, title);
    QFETCH(int, size);
    QFETCH(QString, fileName);
    const QByteArray bytes = DownloadTestHost::randomBytes(size);
    const QString url = m_host.serve(QTest::currentDataTag(), bytes);
    DownLoad manager;
    Outcome outcome(&manager);
    QSignalSpy progress(&manager, &DownLoad::Update);

    const QString partial = manager.addTask(QUrl(url), title);
    const QString finalName = DOWNLOAD_DIR + QLatin1Char('/') + fileName;
    QCOMPARE(partial, finalName + kPartial);
    QCOMPARE(recordOf(partial).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_START);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.interrupted.count(), 0);
    QCOMPARE(outcome.finished.first().first().toString(), finalName);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    QVERIFY(!QFile::exists(partial));
    const QJsonObject record = recordOf(finalName);
    QCOMPARE(record.value(KEY_FILE_NAME).toString(), finalName);
    QCOMPARE(record.value(KEY_FILE_URL).toString(), url);
    QCOMPARE(record.value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
    QCOMPARE(record.value(KEY_FILE_TOTAL_BYTE).toString(), QString::number(size));
    QCOMPARE(DownloadTestHost::records().size(), 1);

    const auto requests = m_host.demo().server().requests(m_host.pathOf(QTest::currentDataTag()));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().headers.value("range"), QStringLiteral("bytes=0-"));
    QCOMPARE(requests.first().headers.value("accept-encoding"), QStringLiteral("identity"));
    for (const QList<QVariant>& report : progress) {
        QVERIFY(report.at(1).toString().endsWith(QLatin1String("/S")));
        QCOMPARE(report.at(4).toLongLong(), qint64(size));
    }
}

void tst_Download::pauseAndResume()
{
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serveThrottled("pause", bytes);

    DownLoad manager;
    Outcome outcome(&manager);
    const QString partial = manager.addTask(QUrl(url), "pause");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 20000, kWait);
    QCOMPARE(manager.pauseTask(QUrl(url)), 0);
    const qint64 paused = QFileInfo(partial).size();
    QVERIFY(paused > 0 && paused < bytes.size());
    QCOMPARE(DownloadTestHost::readFile(partial), bytes.left(int(paused)));
    QCOMPARE(recordOf(partial).value(KEY_FILE_TOTAL_BYTE).toString(), QString::number(bytes.size()));

    m_host.demo().server().clearFaults();
    QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    const auto requests = m_host.demo().server().requests(m_host.pathOf("pause"));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).headers.value("range"), QStringLiteral("bytes=%1-").arg(paused));
    QVERIFY(!requests.at(1).headers.value("if-range").isEmpty());
}

QString tst_Download::resumeWithPartial(DownLoad& manager, const QString& url, const QString& tag,
                                        const QByteArray& bytes, qint64 onDisk)
{
    const QString partial = DOWNLOAD_DIR + QStringLiteral("/%1.mp4").arg(tag) + kPartial;
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.left(int(onDisk))) != onDisk)
        return QString();
    file.close();
    ConfigData::getInstance()->addConfigData({{KEY_FILE_NAME, partial},
                                              {KEY_FILE_URL, url},
                                              {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                                              {KEY_FILE_TOTAL_BYTE, QString()}});
    manager.resumeTask(QUrl(url), partial);
    return partial;
}

void tst_Download::restartFromRecord_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<QStringList>("ranges"); // asked for, in order
    QTest::newRow("half on disk") << qint64(200000) << qint64(100000) << QStringList{"bytes=100000-"};
    QTest::newRow("nothing on disk") << qint64(5000) << qint64(0) << QStringList{"bytes=0-"};
    // The record does not say which version the bytes are: they are fetched again.
    QTest::newRow("all on disk, version unknown") << qint64(5000) << qint64(5000)
                                                  << QStringList{"bytes=5000-", "bytes=0-"};
    // Sparse files: the first 4 GiB are holes on both sides.
    const qint64 large = (qint64(4) << 30) + 100000;
    QTest::newRow("over 4 GiB") << (qint64(4) << 30) + 300000 << large
                                << QStringList{QStringLiteral("bytes=%1-").arg(large)};
}

void tst_Download::restartFromRecord()
{
    QFETCH(qint64, size);
    QFETCH(qint64, onDisk);
    QFETCH(QStringList, ranges);
    const QString tag = QStringLiteral("restart%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^a-z0-9]"));
    const bool large = size > (qint64(1) << 31);
    const QByteArray tail = DownloadTestHost::randomBytes(int(large ? size - onDisk + 50000 : size));
    const QString url = large ? m_host.serveSparse(tag, size, tail) : m_host.serve(tag, tail);
    QVERIFY(!url.isEmpty());
    const QString partial = DOWNLOAD_DIR + QStringLiteral("/%1.mp4").arg(tag) + kPartial;
    if (large) {
        QVERIFY(DownloadTestHost::writeSparse(partial, onDisk, tail.left(50000)));
    } else {
        QFile file(partial);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(tail.left(int(onDisk))), onDisk);
    }
    ConfigData::getInstance()->addConfigData({{KEY_FILE_NAME, partial},
                                              {KEY_FILE_URL, url},
                                              {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                                              {KEY_FILE_TOTAL_BYTE, QString()}});

    DownLoad manager;
    Outcome outcome(&manager);
    QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    const QString finalName = DownloadNames::finalName(partial);
    QCOMPARE(QFileInfo(finalName).size(), size);
    QVERIFY(!QFile::exists(partial));
    QFile file(finalName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.seek(size - tail.size()));
    QCOMPARE(file.read(tail.size()), tail);
    const QJsonObject record = recordOf(finalName);
    QCOMPARE(record.value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
    QCOMPARE(record.value(KEY_FILE_TOTAL_BYTE).toString(), QString::number(size));
    QCOMPARE(DownloadTestHost::records().size(), 1);
    QCOMPARE(rangesAsked(m_host, tag), ranges.join(QLatin1Char(' ')));
}

void tst_Download::faults_data()
{
    QTest::addColumn<demo::Fault::Kind>("kind");
    QTest::addColumn<qint64>("fileLimit"); // a file size limit of the process instead, 0 for none
    QTest::addColumn<bool>("finishes");    // without a second request
    QTest::addColumn<qint64>("keptBytes"); // on disk after an interruption
    const qint64 onDisk = 1000;
    QTest::newRow("ignore range") << demo::Fault::IgnoreRange << qint64(0) << true << qint64(0);
    QTest::newRow("wrong content range") << demo::Fault::WrongContentRange << qint64(0) << false << onDisk;
    QTest::newRow("416") << demo::Fault::RangeNotSatisfiable << qint64(0) << false << onDisk;
    QTest::newRow("cut short") << demo::Fault::CutShort << qint64(0) << false << onDisk + 5000;
    QTest::newRow("HTTP 500") << demo::Fault::Http500 << qint64(0) << false << onDisk;
    QTest::newRow("dropped") << demo::Fault::DropConnection << qint64(0) << false << onDisk;
    QTest::newRow("stalled") << demo::Fault::Stall << qint64(0) << false << onDisk;
    QTest::newRow("disk full") << demo::Fault::None << onDisk + 20000 << false << onDisk + 20000;
}

void tst_Download::faults()
{
    QFETCH(demo::Fault::Kind, kind);
    QFETCH(qint64, fileLimit);
    QFETCH(bool, finishes);
    QFETCH(qint64, keptBytes);
    const QString tag = QStringLiteral("fault%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
    const QByteArray bytes = DownloadTestHost::randomBytes(200000);
    const QString url = m_host.serve(tag, bytes);
    demo::Fault fault;
    fault.kind = kind;
    fault.cutAfter = 5000;
    fault.delayMs = 20000;
    m_host.demo().server().setFault(m_host.pathOf(tag), fault);
    rlimit saved{};
    if (fileLimit > 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = rlim_t(fileLimit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

    DownLoad manager;
    manager.setStallTimeout(1000);
    Outcome outcome(&manager);
    const QString partial = resumeWithPartial(manager, url, tag, bytes, 1000);
    const bool ended = outcome.wait();
    if (fileLimit > 0)
        setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(ended);
    // A write that fails says why in the system's words, not as an unknown error.
    QCOMPARE(outcome.writeFailed.count(), fileLimit > 0 ? 1 : 0);
    if (fileLimit > 0) {
        const QString reason = outcome.writeFailed.first().at(2).toString();
        QVERIFY2(!reason.isEmpty() && reason != QLatin1String("Unknown error"), qPrintable(reason));
    }
    const QString finalName = DownloadNames::finalName(partial);
    QCOMPARE(outcome.finished.count(), finishes ? 1 : 0);
    if (!finishes) {
        // Nothing lost: the bytes on disk are those of the file, and the record says so.
        QCOMPARE(DownloadTestHost::readFile(partial), bytes.left(int(keptBytes)));
        QVERIFY(!QFile::exists(finalName));
        QCOMPARE(recordOf(partial).value(KEY_FILE_NAME).toString(), partial);
        QCOMPARE(recordOf(partial).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_START);
        // and the download goes on from them once the server behaves.
        m_host.demo().server().clearFaults();
        QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.finished.count(), 1, kWait);
    }
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    QCOMPARE(recordOf(finalName).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
}

void tst_Download::contentChangedWhilePaused()
{
    QByteArray bytes = DownloadTestHost::randomBytes(300000);
    const QString url = m_host.serveThrottled("changed", bytes);
    DownLoad manager;
    Outcome outcome(&manager);
    const QString partial = manager.addTask(QUrl(url), "changed");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 8192, kWait);
    manager.pauseTask(QUrl(url));

    demo::Fault changed;
    changed.kind = demo::Fault::ContentChanged;
    m_host.demo().server().setFault(m_host.pathOf("changed"), changed);
    QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    // The server's other version as a whole, never a mix of both.
    for (int i = 0; i < 4096; ++i)
        bytes[i] = char(~bytes.at(i));
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
}

QString tst_Download::cutShort(const QString& url, const QString& tag, qint64 cutAfter)
{
    demo::Fault cut;
    cut.kind = demo::Fault::CutShort;
    cut.cutAfter = cutAfter;
    cut.times = 1;
    m_host.demo().server().setFault(m_host.pathOf(tag), cut);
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

void tst_Download::changedAfterRestart_data()
{
    QTest::addColumn<int>("newSize");
    QTest::addColumn<bool>("validatorKept"); // false: a record (and file) from before validators were kept
    QTest::newRow("same size") << 200000 << true;
    QTest::newRow("larger") << 300000 << true;
    QTest::newRow("smaller") << 60000 << true;
    QTest::newRow("smaller than on disk") << 50000 << true;
    QTest::newRow("no validator, larger") << 300000 << false;
    QTest::newRow("no validator, smaller than on disk") << 50000 << false;
}

void tst_Download::changedAfterRestart()
{
    // A download ends short, the program ends, the served file is replaced, and the next run
    // resumes it from its record: the result is the new file, never the old head with its tail.
    QFETCH(int, newSize);
    QFETCH(bool, validatorKept);
    const QString tag = QStringLiteral("changed%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^a-z]"));
    const QByteArray oldBytes = DownloadTestHost::randomBytes(200000);
    const QString url = m_host.serve(tag, oldBytes);
    const QString partial = cutShort(url, tag, 100000);
    QVERIFY(!partial.isEmpty());
    QVERIFY(!recordOf(partial).value(KEY_FILE_VALIDATOR).toString().isEmpty());
    if (!validatorKept) {
        QJsonObject record = recordOf(partial);
        record.remove(KEY_FILE_VALIDATOR);
        ConfigData::getInstance()->addConfigData(record);
        PartialFileTag::write(partial, {});
    }
    const QByteArray newBytes = DownloadTestHost::randomBytes(newSize);
    QVERIFY(replaceServed(m_host.servedPath(tag), newBytes));

    DownLoad second;
    Outcome outcome(&second);
    QCOMPARE(second.resumeTask(QUrl(url), partial), 0);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.finished.count() + outcome.interrupted.count() > 0, kWait);
    QCOMPARE(outcome.finished.count(), 1);
    const QString finalName = DownloadNames::finalName(partial);
    QCOMPARE(DownloadTestHost::readFile(finalName), newBytes);
    QCOMPARE(recordOf(finalName).value(KEY_FILE_TOTAL_BYTE).toString(), QString::number(newSize));
    QCOMPARE(DownloadTestHost::records().size(), 1);
    const auto requests = m_host.demo().server().requests(m_host.pathOf(tag));
    // The resume asked for the rest of the bytes on disk, of their version when it was known.
    const auto resume = std::find_if(requests.cbegin(), requests.cend(), [](const auto& request) {
        return request.headers.value("range") == QStringLiteral("bytes=100000-");
    });
    QVERIFY(resume != requests.cend());
    QCOMPARE(resume->headers.value("if-range").isEmpty(), !validatorKept);
}

void tst_Download::wholeFileCutAfterChange_data()
{
    QTest::addColumn<int>("newSize");
    QTest::addColumn<qint64>("cutAfter"); // bytes of the new version sent before the cut
    QTest::newRow("same size, cut after the headers") << 400000 << qint64(0);
    QTest::newRow("larger, cut after the headers") << 500000 << qint64(0);
    QTest::newRow("same size, cut after 1000 bytes") << 400000 << qint64(1000);
}

void tst_Download::wholeFileCutAfterChange()
{
    // A download ends short, the served file changes, the resume gets the whole new version
    // (200) and is cut short as well: the bytes on disk, the record and the partial file's
    // attributes all speak of one version, so the next resume gives the new file, never the
    // old head with the new tail.
    QFETCH(int, newSize);
    QFETCH(qint64, cutAfter);
    const QString tag = QStringLiteral("cut%1x%2").arg(newSize).arg(cutAfter);
    const QByteArray oldBytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serve(tag, oldBytes);
    const QString partial = cutShort(url, tag, 180000);
    QVERIFY(!partial.isEmpty());
    const QString oldValidator = recordOf(partial).value(KEY_FILE_VALIDATOR).toString();
    const QByteArray newBytes = DownloadTestHost::randomBytes(newSize);
    QVERIFY(replaceServed(m_host.servedPath(tag), newBytes));
    demo::Fault cut;
    cut.kind = demo::Fault::CutShort;
    cut.cutAfter = cutAfter;
    cut.times = 1;
    // A request of the earlier transfer that the network layer sent again may still arrive:
    // only the resume's request is cut.
    cut.range = QStringLiteral("bytes=180000-");
    m_host.demo().server().setFault(m_host.pathOf(tag), cut);
    {
        DownLoad second;
        Outcome outcome(&second);
        QCOMPARE(second.resumeTask(QUrl(url), partial), 0);
        QVERIFY(outcome.wait());
        QCOMPARE(outcome.interrupted.count(), 1);
    }
    // The bytes on disk are of one version, and the record says which: the old head with the old
    // validator while no byte of the new version came, else the new version's first bytes.
    const QByteArray onDisk = DownloadTestHost::readFile(partial);
    const QString validator = recordOf(partial).value(KEY_FILE_VALIDATOR).toString();
    if (cutAfter > 0)
        QCOMPARE(onDisk, newBytes.left(int(cutAfter)));
    if (onDisk == oldBytes.left(180000))
        QCOMPARE(validator, oldValidator);
    else
        QVERIFY(newBytes.startsWith(onDisk) && validator != oldValidator);

    DownLoad third;
    Outcome outcome(&third);
    QCOMPARE(third.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), newBytes);
    // The last resume asked for the rest of the bytes on disk.
    QVERIFY(rangesAsked(m_host, tag).endsWith(QStringLiteral("bytes=%1-").arg(onDisk.size())));
}

void tst_Download::completeOnDisk_data()
{
    QTest::addColumn<bool>("changed"); // the served file was replaced by another of its size
    QTest::newRow("same version: complete") << false;
    QTest::newRow("same size, other version: fetched again") << true;
}

void tst_Download::completeOnDisk()
{
    // Every byte is on disk under the partial name (the program ended before the rename) and
    // the server ignores If-Range, answering the rest with 416: the bytes on disk are the
    // whole file only when they are of the version the server has now.
    QFETCH(bool, changed);
    const QString tag = changed ? QStringLiteral("completechanged") : QStringLiteral("completesame");
    const QByteArray oldBytes = DownloadTestHost::randomBytes(100000);
    const QString url = m_host.serve(tag, oldBytes);
    const QString partial = cutShort(url, tag, 40000);
    QVERIFY(!partial.isEmpty());
    QFile file(partial);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(oldBytes.mid(40000)), qint64(60000));
    file.close();
    const QByteArray served = changed ? DownloadTestHost::randomBytes(oldBytes.size()) : oldBytes;
    if (changed)
        QVERIFY(replaceServed(m_host.servedPath(tag), served));
    demo::Fault refusing;
    refusing.kind = demo::Fault::RangeNotSatisfiable;
    refusing.times = 1;
    // Only the resume's request is refused: a request of the earlier transfer that the network
    // layer sent again (its connection closed under it) may reach the server after this point.
    refusing.range = QStringLiteral("bytes=100000-");
    m_host.demo().server().setFault(m_host.pathOf(tag), refusing);

    DownLoad second;
    Outcome outcome(&second);
    QCOMPARE(second.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), served);
    const QString asked = rangesAsked(m_host, tag);
    QVERIFY2(asked.endsWith(changed ? QStringLiteral("bytes=100000- bytes=0-") : QStringLiteral("bytes=0- bytes=100000-")),
             qPrintable(asked));
}

void tst_Download::orphanPartial_data()
{
    QTest::addColumn<QString>("source"); // the address the partial file's attributes name
    QTest::addColumn<bool>("resumed");   // else it is left alone and the next name is taken
    QTest::newRow("this address: resumed") << "this" << true;
    QTest::newRow("no attributes: left alone") << "" << false;
    QTest::newRow("another address: left alone") << "other" << false;
}

void tst_Download::orphanPartial()
{
    // The records were lost (a damaged record file is kept aside and the list starts empty):
    // downloading the same video again takes up the partial file of its name only when the
    // file says it is a part of that very address.
    QFETCH(QString, source);
    QFETCH(bool, resumed);
    const QString tag = QStringLiteral("orphan%1").arg(source);
    const QByteArray bytes = DownloadTestHost::randomBytes(200000);
    const QString url = m_host.serve(tag, bytes);
    const QString partial = cutShort(url, tag, 70000);
    QVERIFY(!partial.isEmpty());
    ConfigData::getInstance()->removeConfigData(partial);
    const PartialFileTag ours = PartialFileTag::read(partial);
    QCOMPARE(ours.url, url);
    if (source.isEmpty())
        QVERIFY(PartialFileTag::write(partial, {}));
    else if (source == QLatin1String("other"))
        QVERIFY(PartialFileTag::write(partial, {m_host.urlOf("elsewhere"), ours.validator}));
    const QByteArray before = DownloadTestHost::readFile(partial);

    DownLoad second;
    Outcome outcome(&second);
    const QString chosen = second.addTask(QUrl(url), tag);
    const QString next = DOWNLOAD_DIR + QStringLiteral("/%1(1).mp4").arg(tag) + kPartial;
    QCOMPARE(chosen, resumed ? partial : next);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    const QString finalName = DownloadNames::finalName(chosen);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    QCOMPARE(recordOf(finalName).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
    QCOMPARE(DownloadTestHost::records().size(), 1);
    const auto requests = m_host.demo().server().requests(m_host.pathOf(tag));
    QVERIFY(requests.size() >= 2);
    QCOMPARE(requests.last().headers.value("range"), resumed ? QStringLiteral("bytes=70000-") : QStringLiteral("bytes=0-"));
    QCOMPARE(requests.last().headers.value("if-range").isEmpty(), !resumed);
    // A file that is not known to be ours keeps every byte.
    if (!resumed)
        QCOMPARE(DownloadTestHost::readFile(partial), before);
}

void tst_Download::twoClientsOnePartial()
{
    // Two clients restored one record. While one writes the partial file, the other neither
    // writes it nor takes it up as an orphan; once the first has paused, the second goes on and
    // the first is the one kept out.
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serveThrottled("twice", bytes);
    DownLoad first;
    Outcome firstOutcome(&first);
    const QString partial = first.addTask(QUrl(url), "twice");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 20000, kWait);

    DownLoad second;
    Outcome secondOutcome(&second);
    QCOMPARE(second.resumeTask(QUrl(url), partial), int(HttpReply::Busy));
    {
        // A client whose records do not name the file sees an orphan of this address, but a
        // busy one: it takes the next name.
        const QJsonObject record = recordOf(partial);
        ConfigData::getInstance()->removeConfigData(partial);
        DownLoad other;
        const QString next = other.addTask(QUrl(url), "twice");
        QCOMPARE(next, DOWNLOAD_DIR + QStringLiteral("/twice(1).mp4") + kPartial);
        other.pauseTask(QUrl(url));
        ConfigData::getInstance()->removeConfigData(next);
        QFile::remove(next);
        ConfigData::getInstance()->addConfigData(record);
    }

    first.pauseTask(QUrl(url));
    m_host.demo().server().clearFaults();
    // The first lets go of the file once what it received is written.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(partial + QStringLiteral(".lock")), kWait);
    QCOMPARE(second.resumeTask(QUrl(url), partial), 0);
    QCOMPARE(first.resumeTask(QUrl(url), partial), int(HttpReply::Busy));
    QVERIFY(secondOutcome.wait());
    QCOMPARE(secondOutcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    QCOMPARE(firstOutcome.finished.count() + firstOutcome.interrupted.count(), 0);
    QVERIFY(!QFile::exists(partial + QStringLiteral(".lock")));
    QCOMPARE(DownloadTestHost::records().size(), 1);
}

void tst_Download::twoProcessesOnePartial()
{
    // Two windows of the program restored one record. The second is refused while the first
    // writes the partial file; once the first has finished, the second's start finds the
    // finished file and its record and takes them, fetching nothing and writing nothing new.
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serve("peer", bytes);
    const QString partial = cutShort(url, "peer", 20000);
    QVERIFY(!partial.isEmpty());
    QVERIFY(ConfigData::getInstance()->flush()); // the other client reads the record
    demo::Fault slow;
    slow.kind = demo::Fault::Throttle;
    slow.bytesPerSecond = 50 * 1024;
    m_host.demo().server().setFault(m_host.pathOf("peer"), slow);

    QProcess peer;
    const auto end = qScopeGuard([&peer] {
        peer.kill();
        peer.waitForFinished(kWait);
    });
    peer.start(QStringLiteral(DOWNLOAD_PEER), {url, partial});
    QVERIFY2(peer.waitForStarted(kWait), qPrintable(peer.errorString()));
    QByteArray told;
    QTRY_VERIFY_WITH_TIMEOUT((told += peer.readAllStandardOutput()).contains("writing") || peer.state() != QProcess::Running,
                             kWait);
    QVERIFY2(peer.state() == QProcess::Running, told + peer.readAllStandardError().right(3000));

    DownLoad second;
    Outcome outcome(&second);
    QCOMPARE(second.resumeTask(QUrl(url), partial), int(HttpReply::Busy));
    m_host.demo().server().clearFaults();
    QVERIFY(peer.waitForFinished(kWait));
    QCOMPARE(peer.exitCode(), 0);
    const QString finalName = DownloadNames::finalName(partial);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    const int requests = m_host.demo().server().requests(m_host.pathOf("peer")).size();

    QCOMPARE(second.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(outcome.finished.first().first().toString(), finalName);
    QCOMPARE(m_host.demo().server().requests(m_host.pathOf("peer")).size(), requests);
    QVERIFY(!QFile::exists(partial));
    QCOMPARE(QDir(DOWNLOAD_DIR).entryList(QDir::Files), QStringList{QFileInfo(finalName).fileName()});
    QVERIFY(ConfigData::getInstance()->flush());
    ConfigData reread;
    reread.loadConfig();
    const QJsonArray records = reread.getConfigData();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().toObject().value(KEY_FILE_NAME).toString(), finalName);
    QCOMPARE(records.first().toObject().value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
}

void tst_Download::lockOfAnEarlierProcess()
{
    // The client was killed while it wrote the partial file, and the next one started under
    // the same process id (as in a sandbox of its own): the lock it left is no one's.
    const QByteArray bytes = DownloadTestHost::randomBytes(200000);
    const QString url = m_host.serve("earlier", bytes);
    const QString partial = cutShort(url, "earlier", 50000);
    QVERIFY(!partial.isEmpty());
    QFile lock(partial + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                            + QCoreApplication::applicationName().toUtf8() + '\n' + QHostInfo::localHostName().toUtf8()
                            + '\n';
    QCOMPARE(lock.write(text), qint64(text.size()));
    lock.close();

    DownLoad manager;
    Outcome outcome(&manager);
    QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    QVERIFY(!lock.exists());
}

void tst_Download::folderFails_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("folder removed while writing") << "removed";
    QTest::newRow("folder replaced by a file while writing") << "replaced";
}

void tst_Download::folderFails()
{
    // A folder that cannot be written is told as a write failure with the system's reason, not
    // as a file another client writes; a partial file that went while it was written ends the
    // transfer interrupted, and the next start fetches the file again.
    QFETCH(QString, how);
    const QString dir = DOWNLOAD_DIR;
    const QByteArray bytes = DownloadTestHost::randomBytes(300000);
    if (how == QLatin1String("read-only")) {
        SmallFileSystem disk(4096, dir);
        if (!disk.mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1").arg(disk.error())));
        const QString url = m_host.serve("readonly", bytes);
        const QString partial = cutShort(url, "readonly", 30000);
        QVERIFY(!partial.isEmpty());
        QVERIFY(disk.remountReadOnly());
        DownLoad manager;
        Outcome outcome(&manager);
        QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
        QVERIFY(outcome.wait());
        QCOMPARE(outcome.interrupted.count(), 1);
        QCOMPARE(outcome.writeFailed.count(), 1);
        QCOMPARE(outcome.writeFailed.first().at(1).toBool(), false);
        QCOMPARE(outcome.writeFailed.first().at(2).toString(), QString::fromLocal8Bit(strerror(EROFS)));
        QCOMPARE(QFileInfo(partial).size(), qint64(30000));
        return;
    }
    const QString url = m_host.serveThrottled(how, bytes);
    DownLoad manager;
    Outcome outcome(&manager);
    const QString partial = manager.addTask(QUrl(url), how);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 20000, kWait);
    QVERIFY(QDir(dir).removeRecursively());
    if (how == QLatin1String("replaced")) {
        QFile file(dir);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_host.demo().server().clearFaults();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 0);
    QCOMPARE(outcome.interrupted.count(), 1);
    if (how == QLatin1String("replaced")) {
        // Still a file: the next start is told why it cannot write.
        QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.interrupted.count(), 2, kWait);
        QCOMPARE(outcome.writeFailed.count(), 1);
        QVERIFY(!outcome.writeFailed.first().at(2).toString().isEmpty());
        QVERIFY(QFile::remove(dir));
    }
    QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.finished.count() + outcome.interrupted.count(), how == "replaced" ? 3 : 2,
                              kWait);
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    QCOMPARE(DownloadTestHost::records().size(), 1);
}

void tst_Download::resumedReplies_data()
{
    // A partial file with its record, and what a server answers to the requests for the rest,
    // in order (the last one for every further request).
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<QString>("total");     // the record's
    QTest::addColumn<QString>("validator"); // the record's
    QTest::addColumn<QList<QByteArray>>("responses");
    QTest::addColumn<QByteArray>("file"); // the finished file; empty: it ends interrupted
    QTest::addColumn<bool>("kept");       // ... with the partial file as it was
    const QByteArray whole = DownloadTestHost::randomBytes(100000);
    const QByteArray part = whole.left(1000);
    const QByteArray length = "Content-Length: ";
    const QByteArray more = DownloadTestHost::randomBytes(5000);
    QTest::newRow("200 without a length") << part << QString() << QString()
                                          << QList<QByteArray>{"HTTP/1.1 200 OK\r\n\r\n" + whole} << QByteArray() << true;
    // The file is whole once its size is on disk, whatever follows in the body.
    QTest::newRow("206 longer than its total")
        << part << QString() << QString()
        << QList<QByteArray>{"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1999/2000\r\n" + length
                             + "5000\r\n\r\n" + more}
        << part + more.left(1000) << false;
    // Nothing left to send, and nothing to compare but the size: the record's, which the
    // partial file has.
    const QByteArray rangeDone = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */100000\r\n";
    QTest::newRow("416 without a validator, the partial of the recorded size")
        << whole << QStringLiteral("100000") << QString() << QList<QByteArray>{rangeDone + length + "0\r\n\r\n"}
        << whole << false;
    QTest::newRow("416 without a validator, a validator recorded")
        << whole << QStringLiteral("100000") << QStringLiteral("\"v1\"")
        << QList<QByteArray>{rangeDone + length + "0\r\n\r\n"} << whole << false;
    // The rest without the validator the first bytes had may be of another version: the file
    // is fetched again from its first byte.
    const QByteArray changed = DownloadTestHost::randomBytes(100000);
    for (const QString& recorded : {QStringLiteral("\"v1\""), QStringLiteral("Mon, 07 Dec 2026 10:00:00 GMT")}) {
        QTest::addRow("206 without the recorded %s", recorded.startsWith('"') ? "ETag" : "date")
            << part << QStringLiteral("100000") << recorded
            << QList<QByteArray>{"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-99999/100000\r\n" + length
                                     + "99000\r\n\r\n" + changed.mid(1000),
                                 "HTTP/1.1 200 OK\r\n" + length + "100000\r\n\r\n" + changed}
            << changed << false;
    }
    QTest::newRow("416, the partial longer than the file")
        << whole + DownloadTestHost::randomBytes(20000) << QStringLiteral("100000") << QStringLiteral("\"v1\"")
        << QList<QByteArray>{"HTTP/1.1 416 Range Not Satisfiable\r\nETag: \"v1\"\r\nContent-Range: bytes */100000\r\n"
                             + length + "0\r\n\r\n",
                             "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n" + length + "100000\r\n\r\n" + whole}
        << whole << false;
}

void tst_Download::resumedReplies()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(QString, total);
    QFETCH(QString, validator);
    QFETCH(QList<QByteArray>, responses);
    QFETCH(QByteArray, file);
    QFETCH(bool, kept);
    CannedServer server;
    answerInTurn(server, responses);
    const QString url = server.baseUrl() + QStringLiteral("/media/resumed.mp4");
    const QString partial = DOWNLOAD_DIR + QStringLiteral("/resumed.mp4") + kPartial;
    QFile partialFile(partial);
    QVERIFY(partialFile.open(QIODevice::WriteOnly));
    QCOMPARE(partialFile.write(onDisk), qint64(onDisk.size()));
    partialFile.close();
    QJsonObject record{{KEY_FILE_NAME, partial},
                       {KEY_FILE_URL, url},
                       {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                       {KEY_FILE_TOTAL_BYTE, total}};
    if (!validator.isEmpty())
        record.insert(KEY_FILE_VALIDATOR, validator);
    ConfigData::getInstance()->addConfigData(record);

    DownLoad manager;
    Outcome outcome(&manager);
    QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    expectEnd(outcome, partial, file);
    if (kept && !QTest::currentTestFailed())
        QCOMPARE(DownloadTestHost::readFile(partial), onDisk);
}

void tst_Download::expectEnd(Outcome& outcome, const QString& partial, const QByteArray& file)
{
    QVERIFY(outcome.wait());
    const QString finalName = DownloadNames::finalName(partial);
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

void tst_Download::diskWithoutAttributes()
{
    // A download folder whose file system keeps no user attributes (a ramfs here, as FAT): the
    // tag goes beside the file, with it to its final name, so that a finished file whose record
    // was lost is found again; no tag of the partial file stays behind.
    SmallFileSystem disk(0, DOWNLOAD_DIR, "ramfs");
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a ramfs: %1").arg(disk.error())));
    const QByteArray bytes = DownloadTestHost::randomBytes(100000);
    const QString url = m_host.serve("untagged", bytes);
    const QString partial = cutShort(url, "untagged", 40000);
    QVERIFY(!partial.isEmpty());
    QCOMPARE(PartialFileTag::read(partial).url, url);
    // Its record lost: the partial file is still known as this address's.
    ConfigData::getInstance()->removeConfigData(partial);
    DownLoad manager;
    Outcome outcome(&manager);
    QCOMPARE(manager.addTask(QUrl(url), "untagged"), partial);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    const QString finalName = DownloadNames::finalName(partial);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    // (The cut request may have been sent once more by the network layer.)
    QVERIFY(rangesAsked(m_host, "untagged").contains(QStringLiteral("bytes=40000-")));

    ConfigData::getInstance()->removeConfigData(finalName);
    const QList<QJsonObject> found = UnrecordedDownloads::find(DOWNLOAD_DIR, *ConfigData::getInstance());
    QCOMPARE(found.size(), 1);
    QCOMPARE(found.first().value(KEY_FILE_NAME).toString(), finalName);
    QCOMPARE(found.first().value(KEY_FILE_URL).toString(), url);
    QCOMPARE(QDir(DOWNLOAD_DIR).entryList(QDir::Files | QDir::Hidden).size(), 2); // the file and its tag
}

void tst_Download::killsWithoutAttributes_data()
{
    // A client killed at a system call on a file of a download in a folder whose file system
    // keeps no user attributes (a ramfs here, as FAT): the tag is a file beside the partial one.
    QTest::addColumn<QString>("killedAt"); // xattr, rename or unlink: see below
    QTest::addColumn<bool>("fresh");       // the killed client started the download; else it resumed one
    QTest::newRow("before the first tag") << "xattr" << true;
    QTest::newRow("while the first tag is put in place") << "rename" << true;
    QTest::newRow("before the partial file's tag goes") << "unlink" << false;
}

void tst_Download::killsWithoutAttributes()
{
    // Whatever the kill left, the next start ends with the one finished file and its tag, under
    // the download's own name: no "(1)", no tag of the partial file, no new tag left unplaced.
    QFETCH(QString, killedAt);
    QFETCH(bool, fresh);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is needed to kill the client at a system call");
    SmallFileSystem disk(0, DOWNLOAD_DIR, "ramfs");
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a ramfs: %1").arg(disk.error())));
    const QString tag = QStringLiteral("bare%1").arg(killedAt);
    const QByteArray bytes = DownloadTestHost::randomBytes(200000);
    const QString url = m_host.serve(tag, bytes);
    const QString partial = DOWNLOAD_DIR + QLatin1Char('/') + tag + QStringLiteral(".mp4") + kPartial;
    const QString finalName = DownloadNames::finalName(partial);
    const QString partialTag = DOWNLOAD_DIR + QStringLiteral("/.") + QFileInfo(partial).fileName() + ".orvanto-tag";
    if (!fresh) {
        QCOMPARE(cutShort(url, tag, 50000), partial);
        QVERIFY(ConfigData::getInstance()->flush());
    }
    QStringList kill;
    if (killedAt == QLatin1String("xattr")) // the first tag, tried as attributes of the new file
        kill = QStringList{"-P", partial, "-e", "trace=setxattr,lsetxattr", "-e", "inject=setxattr,lsetxattr:signal=KILL"};
    else if (killedAt == QLatin1String("rename")) // the first tag beside the file, put in place
        kill = QStringList{"-P", partialTag + ".new", "-e", "trace=rename,renameat,renameat2",
                           "-e", "inject=rename,renameat,renameat2:signal=KILL"};
    else // the partial file's tag, removed once the file has its final name
        kill = QStringList{"-P", partialTag, "-e", "trace=unlink,unlinkat", "-e", "inject=unlink,unlinkat:signal=KILL"};
    QString told;
    QVERIFY2(killedPeer(kill, fresh ? QStringList{"--new", url, tag} : QStringList{url, partial}, &told), qPrintable(told));
    QVERIFY2(fresh ? QFileInfo(partial).size() == 0 : QFile::exists(finalName), qPrintable(folderEntries().join(' ')));

    // The next start. A record of the new download, had it reached the disk, would name the
    // partial file; this one never did.
    DownLoad manager;
    Outcome outcome(&manager);
    if (fresh)
        QCOMPARE(manager.addTask(QUrl(url), tag), partial);
    else
        QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(outcome.finished.first().first().toString(), finalName);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    QCOMPARE(folderEntries(), (QStringList{"." + QFileInfo(finalName).fileName() + ".orvanto-tag", QFileInfo(finalName).fileName()}));
    QVERIFY2(DownloadTestHost::records().size() == 1, QJsonDocument(DownloadTestHost::records()).toJson().constData());
    QCOMPARE(recordOf(finalName).value(KEY_FILE_NAME).toString(), finalName);
    QCOMPARE(recordOf(finalName).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
}

void tst_Download::plantedLinks_data()
{
    QTest::addColumn<QString>("disk");      // "ramfs": a file system without user attributes
    QTest::addColumn<QString>("link");      // its name in the download folder
    QTest::addColumn<QString>("when");      // put there before the download, right after its start, or while it is paused
    QTest::addColumn<bool>("targetExists"); // it points to a file outside the folder, else to no file
    QTest::addColumn<QString>("finished");  // the file the download ends as; empty: interrupted, as a write failure
    QTest::newRow("dangling link at the partial name") << "" << "links.mp4.kestrune" << "before" << false << "links(1).mp4";
    QTest::newRow("dangling link at the final name") << "" << "links.mp4" << "started" << false << "links(1).mp4";
    QTest::newRow("link at the final name") << "" << "links.mp4" << "started" << true << "links(1).mp4";
    QTest::newRow("link at the partial name while paused") << "" << "links.mp4.kestrune" << "paused" << true << "";
    QTest::newRow("link at the partial file's tag") << "ramfs" << ".links.mp4.kestrune.orvanto-tag" << "before" << true
                                                    << "links.mp4";
    QTest::newRow("link at the final file's tag") << "ramfs" << ".links.mp4.orvanto-tag" << "before" << true << "links.mp4";
    QTest::newRow("link at the new tag") << "ramfs" << ".links.mp4.kestrune.orvanto-tag.new" << "before" << true
                                         << "links.mp4";
}

void tst_Download::plantedLinks()
{
    // A symbolic link put in the download folder at a name that a download uses leads no byte
    // out of the folder: it is refused (another name is taken, or the transfer ends as a write
    // failure with the reason), never followed and never replaced.
    QFETCH(QString, disk);
    QFETCH(QString, link);
    QFETCH(QString, when);
    QFETCH(bool, targetExists);
    QFETCH(QString, finished);
    std::unique_ptr<SmallFileSystem> bare;
    if (!disk.isEmpty()) {
        bare = std::make_unique<SmallFileSystem>(0, DOWNLOAD_DIR, "ramfs");
        if (!bare->mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a ramfs: %1").arg(bare->error())));
    }
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target"));
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
    }
    const QString linkPath = DOWNLOAD_DIR + QLatin1Char('/') + link;
    const QString tag = QStringLiteral("links%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
    const QByteArray bytes = DownloadTestHost::randomBytes(300000);
    const bool paused = when == QLatin1String("paused");
    const QString url = paused ? m_host.serveThrottled(tag, bytes) : m_host.serve(tag, bytes);
    if (when == QLatin1String("before"))
        QVERIFY(QFile::link(target, linkPath));

    DownLoad manager;
    Outcome outcome(&manager);
    const QString partial = manager.addTask(QUrl(url), QStringLiteral("links"));
    QVERIFY(!partial.isEmpty());
    if (when == QLatin1String("started"))
        QVERIFY(QFile::link(target, linkPath));
    if (paused) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 20000, kWait);
        manager.pauseTask(QUrl(url));
        m_host.demo().server().clearFaults();
        QVERIFY(QFile::remove(partial));
        QVERIFY(QFile::link(target, linkPath));
        QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    }
    QVERIFY(outcome.wait());
    if (finished.isEmpty()) {
        QCOMPARE(outcome.finished.count(), 0);
        QCOMPARE(outcome.interrupted.count(), 1);
        QCOMPARE(outcome.writeFailed.count(), 1);
        const QString reason = outcome.writeFailed.first().at(2).toString();
        QVERIFY2(reason.contains(QLatin1String("symbolic link")), qPrintable(reason));
    } else {
        QCOMPARE(outcome.interrupted.count(), 0);
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(outcome.finished.first().first().toString(), DOWNLOAD_DIR + QLatin1Char('/') + finished);
        QCOMPARE(DownloadTestHost::readFile(DOWNLOAD_DIR + QLatin1Char('/') + finished), bytes);
    }
    // Nothing was made or written outside, and the link is as it was put.
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             targetExists ? QStringList{"target"} : QStringList());
    if (targetExists)
        QCOMPARE(DownloadTestHost::readFile(target), QByteArray("kept"));
    QCOMPARE(QFile::symLinkTarget(linkPath), target);
}

void tst_Download::cutRename_data()
{
    QTest::addColumn<QString>("disk");  // "ramfs": a file system without user attributes
    QTest::addColumn<bool>("changed");  // the served file changed before the next start
    QTest::newRow("served file unchanged") << "" << false;
    QTest::newRow("served file changed") << "" << true;
    QTest::newRow("no attributes, served file changed") << "ramfs" << true;
}

void tst_Download::cutRename()
{
    // A folder whose file system renames only by replacing (some FUSE folders): the rename to
    // the final name is a second name and then the removal of the first, and a client killed
    // between the two leaves one file under both names. The next start has one finished
    // download of it, with one record, and neither fetches nor writes it again, whatever the
    // server has now.
    QFETCH(QString, disk);
    QFETCH(bool, changed);
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is needed to kill the client at a system call");
    std::unique_ptr<SmallFileSystem> bare;
    if (!disk.isEmpty()) {
        bare = std::make_unique<SmallFileSystem>(0, DOWNLOAD_DIR, "ramfs");
        if (!bare->mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a ramfs: %1").arg(bare->error())));
    }
    const QString tag = QStringLiteral("cut%1%2").arg(disk).arg(changed);
    const QByteArray bytes = DownloadTestHost::randomBytes(200000);
    const QString url = m_host.serve(tag, bytes);
    const QString partial = cutShort(url, tag, 50000);
    QVERIFY(!partial.isEmpty());
    QVERIFY(ConfigData::getInstance()->flush());
    const QString finalName = DownloadNames::finalName(partial);
    QString told;
    const QStringList kill{"-P", partial, "-e", "trace=renameat2,unlink,unlinkat", "-e", "inject=renameat2:error=EINVAL",
                           "-e", "inject=unlink,unlinkat:signal=KILL"};
    QVERIFY2(killedPeer(kill, {url, partial}, &told), qPrintable(told));
    QVERIFY2(DownloadFile::isSameFile(partial, finalName), qPrintable(folderEntries().join(' ')));
    if (changed)
        QVERIFY(replaceServed(m_host.servedPath(tag), DownloadTestHost::randomBytes(200000)));
    const int requests = m_host.demo().server().requests(m_host.pathOf(tag)).size();

    // The start looks for finished files without a record: this one is the record's.
    QCOMPARE(UnrecordedDownloads::find(DOWNLOAD_DIR, *ConfigData::getInstance()).size(), 0);
    DownLoad manager;
    Outcome outcome(&manager);
    QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(outcome.finished.first().first().toString(), finalName);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    QCOMPARE(m_host.demo().server().requests(m_host.pathOf(tag)).size(), requests);
    QStringList left{QFileInfo(finalName).fileName()};
    if (!disk.isEmpty())
        left.prepend("." + left.first() + ".orvanto-tag");
    QCOMPARE(folderEntries(), left);
    QCOMPARE(DownloadTestHost::records().size(), 1);
    QCOMPARE(recordOf(finalName).value(KEY_FILE_NAME).toString(), finalName);
    QCOMPARE(recordOf(finalName).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
}

void tst_Download::leftoverLocks()
{
    // A client killed while it wrote a partial file leaves that file's lock file: the next
    // start removes it, and keeps the lock file of a download being written and other files.
    const QString dir = DOWNLOAD_DIR;
    const QString left = dir + QStringLiteral("/left.mp4.kestrune.lock");
    const QString other = dir + QStringLiteral("/notes.lock");
    QVERIFY(QFile(left).open(QIODevice::WriteOnly));
    QVERIFY(QFile(other).open(QIODevice::WriteOnly));
    platform::FileLock held(dir + QStringLiteral("/held.mp4.kestrune.lock"), platform::FileLock::RemovedOnUnlock);
    QVERIFY(held.tryLock());
    QVERIFY(UnrecordedDownloads::find(dir, *ConfigData::getInstance()).isEmpty());
    QVERIFY(!QFile::exists(left));
    QVERIFY(QFile::exists(held.path()));
    QVERIFY(QFile::exists(other));
}

void tst_Download::unfinishedReplies_data()
{
    // Whole responses of a server, each followed by the end of the connection.
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QByteArray>("file"); // what the finished download holds; empty: never finished
    const QByteArray body = DownloadTestHost::randomBytes(5000);
    const QByteArray packed = qCompress(QByteArray(1 << 20, 'z')).mid(4); // a zlib stream
    const QByteArray mb = DownloadTestHost::randomBytes(1 << 20);
    const QByteArray length = "Content-Length: ";
    const QByteArray range = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4999/5000\r\n";
    const QByteArray inChunks = "Transfer-Encoding: chunked\r\n\r\n";
    QTest::newRow("whole") << "HTTP/1.1 200 OK\r\n" + length + "5000\r\n\r\n" + body << body;
    // However the body is framed, the size comes from the range's total or the whole file's
    // length, and the bytes must be that many.
    QTest::newRow("whole, in chunks, total in the range")
        << range + inChunks + "1000\r\n" + body.left(4096) + "\r\n388\r\n" + body.mid(4096) + "\r\n0\r\n\r\n" << body;
    QTest::newRow("whole, in chunks, the file's length beside")
        << "HTTP/1.1 200 OK\r\n" + length + "5000\r\n" + inChunks + "1388\r\n" + body + "\r\n0\r\n\r\n" << body;
    QTest::newRow("whole, until the close, total in the range") << range + "\r\n" + body << body;
    // A body longer than the file is cut at its size: the file is whole.
    QTest::newRow("in chunks, longer than the total")
        << range + inChunks + "1388\r\n" + body + "\r\n10\r\n" + body.left(16) + "\r\n0\r\n\r\n" << body;
    QTest::newRow("in chunks, shorter than the total")
        << range + inChunks + "1387\r\n" + body.left(4999) + "\r\n0\r\n\r\n" << QByteArray();
    QTest::newRow("in chunks, no size") << "HTTP/1.1 200 OK\r\n" + inChunks + "1388\r\n" + body + "\r\n0\r\n\r\n"
                                        << QByteArray();
    QTest::newRow("until the close, longer than the total") << range + "\r\n" + body + "more" << body;
    QTest::newRow("gzip body") << "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n" + length
                                      + QByteArray::number(packed.size()) + "\r\n\r\n" + packed << QByteArray();
    QTest::newRow("deflate body") << "HTTP/1.1 200 OK\r\nContent-Encoding: Deflate\r\n" + length
                                         + QByteArray::number(packed.size()) + "\r\n\r\n" + packed << QByteArray();
    QTest::newRow("gzip transfer coding")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + QByteArray::number(packed.size(), 16)
               + "\r\n" + packed + "\r\n0\r\n\r\n" << QByteArray();
    QTest::newRow("chunk of ffffffffffffffff bytes")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n" + body << QByteArray();
    QTest::newRow("chunk of 10000000000000001 bytes")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000001\r\n" + body << QByteArray();
    QTest::newRow("chunk of 10000000000000001 bytes, a length beside")
        << "HTTP/1.1 200 OK\r\n" + length + "1\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000001\r\n" + body
        << QByteArray();
    QTest::newRow("416 of an empty file") << QByteArray("HTTP/1.1 416 Range Not Satisfiable\r\n"
                                                       "Content-Range: bytes */0\r\nContent-Length: 0\r\n\r\n")
                                          << QByteArray();
    QTest::newRow("no length, cut after 1 MB") << "HTTP/1.1 200 OK\r\n\r\n" + mb << QByteArray();
    QTest::newRow("total in the range, no length, cut after 1 MB")
        << "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-2097151/2097152\r\n\r\n" + mb << QByteArray();
    QTest::newRow("length of 2 MB, cut after 1 MB") << "HTTP/1.1 200 OK\r\n" + length + "2097152\r\n\r\n" + mb
                                                    << QByteArray();
}

void tst_Download::unfinishedReplies()
{
    // A download is finished only with every byte the server announced on disk, of the file
    // itself: a body that comes encoded is never written, and one that ends short or without a
    // size is an interruption.
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, file);
    CannedServer server;
    answerInTurn(server, {response});
    DownLoad manager;
    Outcome outcome(&manager);
    const QString url = server.baseUrl() + QStringLiteral("/media/canned.mp4");
    const QString partial = manager.addTask(QUrl(url), "canned");
    QVERIFY(!partial.isEmpty());
    expectEnd(outcome, partial, file);
    if (file.isEmpty() && (response.contains("Encoding: gzip") || response.contains("Encoding: Deflate")))
        QCOMPARE(QFileInfo(partial).size(), qint64(0));
}

void tst_Download::recordFolderFull()
{
    // The records' file system fills up while a download runs: the download still ends, the
    // record file keeps the earlier records whole, and the user is told once.
    SmallFileSystem disk(256);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1").arg(disk.error())));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", disk.path().toUtf8());
    ConfigData* store = ConfigData::getInstance();
    store->loadConfig();
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", dataHome);
        ConfigData::getInstance()->loadConfig();
    });
    for (int i = 0; i < 30; ++i)
        store->addConfigData({{KEY_FILE_NAME, DOWNLOAD_DIR + QStringLiteral("/earlier %1.mp4").arg(i)},
                              {KEY_FILE_URL, QStringLiteral("http://127.0.0.1/%1.mp4").arg(i)},
                              {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
                              {KEY_FILE_TOTAL_BYTE, QStringLiteral("1000")}});
    QVERIFY(store->flush());
    const QByteArray before = DownloadTestHost::readFile(store->filePath());
    QVERIFY(before.contains("earlier 29.mp4"));
    QSignalSpy failed(store, &ConfigData::writeFailed);

    const QByteArray bytes = DownloadTestHost::randomBytes(100000);
    const QString url = m_host.serve("full", bytes);
    QVERIFY(disk.fill());
    DownLoad manager;
    Outcome outcome(&manager);
    const QString partial = manager.addTask(QUrl(url), "full");
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    QVERIFY(!store->flush());
    QCOMPARE(DownloadTestHost::readFile(store->filePath()), before);
    QCOMPARE(failed.count(), 1);
    // The records are all still held, and reach the disk once there is room again.
    QCOMPARE(recordOf(partial).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
    QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
    store->addConfigData(recordOf(partial));
    QVERIFY(store->flush());
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(reread.getConfigData().size(), 31);
}

void tst_Download::readBufferBounded_data()
{
    QTest::addColumn<bool>("oneChunk");
    // 16 GiB, sparse on the demo platform.
    QTest::newRow("length announced") << false;
    // A single chunk of 7fffffffffffffff bytes of a file of 16 GiB, sent as fast as the client
    // takes it.
    QTest::newRow("one endless chunk") << true;
}

void tst_Download::readBufferBounded()
{
    // A body far larger than memory while the writer is held up now and then: the bytes held
    // ahead of the file stay within the read buffer.
    QFETCH(bool, oneChunk);
    CannedServer server;
    sendEndlessChunk(server, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-17179869183/17179869184\r\n");
    const QString url = oneChunk ? server.baseUrl() + QStringLiteral("/media/chunk.mp4")
                                 : m_host.serveSparse("endless", qint64(16) << 30, QByteArray(4096, 'e'));
    QVERIFY(!url.isEmpty());
    DownLoad manager;
    Outcome outcome(&manager);
    const qint64 before = residentKb();
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = qMax(peak, residentKb()); });
    sampler.start(10);
    const QString partial = manager.addTask(QUrl(url), "endless");
    // Written as it comes, in chunks or not.
    for (qint64 next = 16 << 20; next <= qint64(192) << 20; next += 32 << 20) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= next || outcome.interrupted.count() > 0, 60000);
        QCOMPARE(outcome.interrupted.count(), 0);
        // The reader does nothing for a moment while the network goes on.
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 300) {
        }
        peak = qMax(peak, residentKb());
    }
    manager.pauseTask(QUrl(url));
    sampler.stop();
    const qint64 growthMb = (peak - before) / 1024;
    qInfo() << "peak resident growth" << growthMb << "MB over" << QFileInfo(partial).size() / (1 << 20) << "MB";
    QVERIFY2(growthMb <= 96, qPrintable(QStringLiteral("%1 MB").arg(growthMb)));
    QFile::remove(partial);
}

void tst_Download::endlessBodyStopsAtItsSize()
{
    // One chunk without end for a file of 5000 bytes: the transfer ends at the size announced,
    // instead of filling the disk, nothing past that size is written, and the file is whole.
    CannedServer server;
    sendEndlessChunk(server, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4999/5000\r\n");
    DownLoad manager;
    Outcome outcome(&manager);
    const QString partial = manager.addTask(QUrl(server.baseUrl() + QStringLiteral("/media/endless.mp4")), "endless");
    expectEnd(outcome, partial, QByteArray(5000, 'c'));
}

void tst_Download::writesThatWait_data()
{
    // Where the download is when its disk stops taking writes.
    QTest::addColumn<bool>("atTheEnd");
    QTest::newRow("writing the body") << false;
    // Every byte on disk already: what is left is the final name.
    QTest::newRow("finishing the file") << true;
}

void tst_Download::writesThatWait()
{
    // The download folder's disk takes no writes for a while (its file system frozen): the
    // download waits for it, this thread does not, and once the disk takes writes again the
    // file is finished whole.
    QFETCH(bool, atTheEnd);
    FreezableFileSystem disk(DOWNLOAD_DIR, 64);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no file system to freeze: %1").arg(disk.error())));
    const QByteArray bytes = DownloadTestHost::randomBytes(atTheEnd ? 100000 : 12 << 20);
    CannedServer server;
    DownLoad manager;
    Outcome outcome(&manager);
    QString partial;
    if (atTheEnd) {
        // A partial of the recorded size, which the server says is all there is; the disk
        // freezes as the server answers, after the file was opened.
        const QString url = server.baseUrl() + QStringLiteral("/media/frozen.mp4");
        partial = DOWNLOAD_DIR + QStringLiteral("/frozen.mp4") + kPartial;
        QFile file(partial);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();
        ConfigData::getInstance()->addConfigData({{KEY_FILE_NAME, partial},
                                                  {KEY_FILE_URL, url},
                                                  {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                                                  {KEY_FILE_TOTAL_BYTE, QString::number(bytes.size())}});
        server.setHandler([&disk, &bytes](QTcpSocket* socket, const CannedServer::Request&) {
            if (!disk.isFrozen())
                disk.freeze(20000);
            socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */"
                          + QByteArray::number(bytes.size()) + "\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
        });
        QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
        QTRY_VERIFY_WITH_TIMEOUT(disk.isFrozen() || outcome.interrupted.count() > 0, kWait);
    } else {
        const QString url = m_host.serveThrottled("frozen", bytes, 4 << 20);
        partial = manager.addTask(QUrl(url), "frozen");
        QVERIFY(!partial.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= (1 << 20) || outcome.interrupted.count() > 0, kWait);
        QVERIFY(disk.freeze(20000));
    }
    // A write waits in the kernel while this thread goes on: were it this thread's, nothing
    // here would run until the bound thawed the disk, and no write would wait then.
    QTRY_VERIFY_WITH_TIMEOUT(FreezableFileSystem::otherThreadWaits() && disk.isFrozen(), 10000);
    QCOMPARE(outcome.interrupted.count(), 0);
    QCOMPARE(outcome.finished.count(), 0);
    const qint64 heldAt = QFileInfo(partial).size();
    QVERIFY(disk.thaw());
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.interrupted.count(), 0);
    QVERIFY(atTheEnd || heldAt < bytes.size());
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    QCOMPARE(recordOf(DownloadNames::finalName(partial)).value(KEY_DOWNLOAD_STATE).toString(),
             STATE_DOWNLOAD_FINISHED);
}

void tst_Download::refused_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fileName"); // resumed; empty: a new download
    QTest::addColumn<bool>("link");        // fileName is a link in the folder to a file outside it
    QTest::newRow("file address") << "file:///etc/passwd" << QString() << false;
    QTest::newRow("ftp address") << "ftp://127.0.0.1/a.mp4" << QString() << false;
    QTest::newRow("resume outside the folder") << "http://127.0.0.1:1/a.mp4" << "/tmp/elsewhere.mp4.kestrune" << false;
    QTest::newRow("resume into a sub-folder") << "http://127.0.0.1:1/a.mp4" << "sub/a.mp4.kestrune" << false;
    QTest::newRow("resume a link in the folder") << "http://127.0.0.1:1/a.mp4" << "a.mp4.kestrune" << true;
}

void tst_Download::refused()
{
    QFETCH(QString, url);
    QFETCH(QString, fileName);
    QFETCH(bool, link);
    DownLoad manager;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target"));
    if (fileName.isEmpty()) {
        QCOMPARE(manager.addTask(QUrl(url), "title"), QString());
    } else {
        const QString path = fileName.startsWith('/') ? fileName : DOWNLOAD_DIR + QLatin1Char('/') + fileName;
        if (link) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
            file.close();
            QVERIFY(QFile::link(target, path));
        }
        QCOMPARE(manager.resumeTask(QUrl(url), path), int(HttpReply::NotDownloadable));
        if (link)
            QVERIFY(QFile::remove(path));
        QVERIFY(!QFile::exists(path));
    }
    if (link)
        QCOMPARE(DownloadTestHost::readFile(target), QByteArray("kept"));
    QVERIFY(DownloadTestHost::records().isEmpty());
    QVERIFY(QDir(DOWNLOAD_DIR).isEmpty());
}

void tst_Download::pauseCodes()
{
    const QByteArray bytes = DownloadTestHost::randomBytes(1000);
    const QString url = m_host.serve("codes", bytes);
    HttpReply reply{QUrl(url)};
    QCOMPARE(reply.pause(), int(HttpReply::NotStarted));
    QCOMPARE(reply.state(), int(HttpReply::StateNew));
    QSignalSpy finished(&reply, &HttpReply::sendFinished);
    QCOMPARE(reply.downLoad("codes"), 0);
    QCOMPARE(reply.downLoad("codes"), int(HttpReply::AlreadyDownloading));
    QCOMPARE(reply.pause(), 0);
    QCOMPARE(reply.pause(), int(HttpReply::AlreadyPaused));
    QCOMPARE(reply.state(), int(HttpReply::StatePaused));
    QCOMPARE(reply.downLoad(QString()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);
    QCOMPARE(reply.pause(), 0);
    QCOMPARE(reply.restart(reply.getFileName()), 0);
    QCOMPARE(reply.downLoad("codes"), 0);
    QCOMPARE(reply.state(), int(HttpReply::StateFinished));
    QCOMPARE(DownloadTestHost::readFile(reply.getFileName()), bytes);
}

void tst_Download::deleteManagerMidTransfer()
{
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serveThrottled("gone", bytes, 64 * 1024);
    auto* manager = new DownLoad;
    const QString partial = manager->addTask(QUrl(url), "gone");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, kWait);
    delete manager;
    // The bytes written stay for a later resume; the record still names them.
    const qint64 kept = QFileInfo(partial).size();
    QCOMPARE(DownloadTestHost::readFile(partial), bytes.left(int(kept)));
    QCOMPARE(recordOf(partial).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_START);
}

void tst_Download::partialNames_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList() << "t.mp4.kestrune";
    QTest::newRow("partial taken") << QStringList{"t.mp4.kestrune"} << "t(1).mp4.kestrune";
    QTest::newRow("two partials taken") << QStringList{"t.mp4.kestrune", "t(1).mp4.kestrune"}
                                        << "t(2).mp4.kestrune";
    QTest::newRow("final taken") << QStringList{"t.mp4"} << "t(1).mp4.kestrune";
    QTest::newRow("final and next partial taken") << QStringList{"t.mp4", "t(1).mp4.kestrune"}
                                                  << "t(2).mp4.kestrune";
    QTest::newRow("other titles do not count") << QStringList{"tt.mp4", "t(1).mp4"} << "t.mp4.kestrune";
}

void tst_Download::partialNames()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString& name : existing) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(DownloadNames::choosePartialName(dir.path(), "t"), dir.filePath(expected));
}

void tst_Download::finalNameTakenAtTheEnd()
{
    // A file of the final name that appears during the download keeps its bytes, and so does
    // the download.
    const QByteArray bytes = DownloadTestHost::randomBytes(50000);
    const QString url = m_host.serve("taken", bytes);
    DownLoad manager;
    Outcome outcome(&manager);
    const QString partial = manager.addTask(QUrl(url), "taken");
    QFile other(DownloadNames::finalName(partial));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("mine");
    other.close();
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    const QString finalName = outcome.finished.first().first().toString();
    QCOMPARE(finalName, DOWNLOAD_DIR + QStringLiteral("/taken(1).mp4"));
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    QCOMPARE(DownloadTestHost::readFile(other.fileName()), QByteArray("mine"));
    QCOMPARE(recordOf(finalName).value(KEY_FILE_NAME).toString(), finalName);
    // One download, one record: the one of the partial name became the one of taken(1).
    QCOMPARE(DownloadTestHost::records().size(), 1);
}

void tst_Download::hostileTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Lesson 1" << "Lesson 1";
    QTest::newRow("chinese with dots") << "第1.2课 a.b" << "第1.2课 a.b";
    QTest::newRow("slash") << "a/b" << "a_b";
    QTest::newRow("backslash") << "a\\b" << "a_b";
    QTest::newRow("parent folders") << "../../etc/passwd" << "_._etc_passwd";
    QTest::newRow("dots only") << ".." << "_";
    QTest::newRow("leading dot") << ".hidden" << "hidden";
    QTest::newRow("dot dot inside") << "a..b" << "a.b";
    QTest::newRow("control characters") << QString("a\nb\tc") + QChar(0) << "a_b_c_";
    QTest::newRow("empty") << "" << "_";
    QTest::newRow("characters FAT refuses") << "a<b>c:d\"e|f?g*h" << "a_b_c_d_e_f_g_h";
    // The name goes on with ".mp4": a dot or blank at the title's end is none at the name's.
    QTest::newRow("trailing dots and blanks kept") << "abc. ." << "abc. .";
    QTest::newRow("title of a stored abc..mp4") << DownloadNames::titleOf("/d/abc..mp4") << "abc.";
    QTest::newRow("inner blanks and dots kept") << "a . b" << "a . b";
}

void tst_Download::hostileTitles()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(DownloadNames::safeTitle(title), expected);
    QTemporaryDir dir;
    QVERIFY(DownloadNames::isInside(dir.path(), DownloadNames::choosePartialName(dir.path(), title)));
}

void tst_Download::formatTime_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0s";
    QTest::newRow("negative") << -5 << "0s";
    QTest::newRow("59") << 59 << "59s";
    QTest::newRow("60") << 60 << "1m";
    QTest::newRow("61") << 61 << "1m 1s";
    QTest::newRow("125") << 125 << "2m 5s";
    QTest::newRow("3600") << 3600 << "1h";
    QTest::newRow("3601") << 3601 << "1h 1s";
    QTest::newRow("3725") << 3725 << "1h 2m 5s";
    QTest::newRow("86399") << 86399 << "23h 59m 59s";
    QTest::newRow("86400") << 86400 << "1d";
    QTest::newRow("90061") << 90061 << "1d 1h 1m 1s";
}

void tst_Download::formatTime()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(DownLoad::formatTime(seconds), text);
}

void tst_Download::formatSpeed_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << 512.0 << "512.00 Bytes/S";
    QTest::newRow("just below KB") << 1023.99 << "1023.99 Bytes/S";
    QTest::newRow("1 KB") << 1024.0 << "1.00 KB/S";
    QTest::newRow("12.5 KB") << 12800.0 << "12.50 KB/S";
    QTest::newRow("1 MB") << 1048576.0 << "1.00 MB/S";
    QTest::newRow("1 GB") << 1073741824.0 << "1.00 GB/S";
}

void tst_Download::formatSpeed()
{
    QFETCH(double, speed);
    QFETCH(QString, text);
    QCOMPARE(DownLoad::formatSpeed(speed), text);
}

ORVANTO_TEST_MAIN(tst_Download)
#include "tst_download.moc"
