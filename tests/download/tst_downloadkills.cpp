// What the user did survives a kill -9 of the client: a new download that has bytes on disk has
// a row at the next start, and a deleted row stays deleted, its file gone. A second process
// (download_rowpeer) does it and is killed; this one then starts as the window does.

#include "configdata.h"
#include "download/disk/downloaddeletion.h"
#include "download/disk/downloadnames.h"
#include "download/disk/partialfiletag.h"
#include "download/disk/unrecordeddownloads.h"
#include "download/downloadwidget.h"
#include "downloadtesthost.h"
#include "platform/filelock.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace {

const int kWait = 30000;

// A client of its own, killed at the end of the test if it still runs.
class Peer
{
public:
    Peer(const QStringList& args, const QStringList& tracer = {})
    {
        const QStringList program = tracer + QStringList{ QStringLiteral(ROW_PEER) } + args;
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program.first(), program.mid(1));
    }
    ~Peer() { kill(); }

    // True once the client has printed line; false when it ended first or took too long.
    bool waitFor(const QByteArray& line)
    {
        return QTest::qWaitFor([&] {
            m_told += m_process.readAllStandardOutput();
            return m_told.contains(line + '\n') || m_process.state() == QProcess::NotRunning;
        }, kWait) && m_told.contains(line + '\n');
    }
    void go() { m_process.write("go\n"); }
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWait);
        }
    }
    // True once the client has ended by a kill.
    bool waitForKill()
    {
        return m_process.waitForFinished(kWait) && m_process.exitStatus() == QProcess::CrashExit;
    }
    QByteArray told() { return m_told + m_process.readAllStandardError().right(3000); }

private:
    QProcess m_process;
    QByteArray m_told;
};

// The records the rows of the next start are built from, as the main window builds them.
QJsonArray startAgain()
{
    ConfigData* store = ConfigData::getInstance();
    store->loadConfig();
    DownloadDeletion::finishPending(DOWNLOAD_DIR, store);
    QJsonArray rows = store->getConfigData();
    const QList<QJsonObject> unrecorded = UnrecordedDownloads::find(DOWNLOAD_DIR, *store);
    store->addConfigData(unrecorded);
    for (const QJsonObject& record : unrecorded)
        rows.append(record);
    return rows;
}

QList<QJsonObject> rowsOf(const QJsonArray& rows, const QString& url)
{
    QList<QJsonObject> found;
    for (const QJsonValue& value : rows) {
        if (value.toObject().value(KEY_FILE_URL).toString() == url)
            found << value.toObject();
    }
    return found;
}

// Everything in the download folder, hidden files included.
QStringList folderContents()
{
    return QDir(DOWNLOAD_DIR).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class tst_DownloadKills : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void newDownloadKilled_data();
    void newDownloadKilled();
    void deletedRowKilled_data();
    void deletedRowKilled();

private:
    // The lock of the record file, taken so that no write of the client reaches the disk.
    std::unique_ptr<platform::FileLock> holdRecords();

    DownloadTestHost m_host;
};

void tst_DownloadKills::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
}

void tst_DownloadKills::init()
{
    m_host.reset();
    QVERIFY(ConfigData::getInstance()->flush());
}

std::unique_ptr<platform::FileLock> tst_DownloadKills::holdRecords()
{
    auto lock = std::make_unique<platform::FileLock>(ConfigData::getInstance()->filePath() + QStringLiteral(".lock"));
    return lock->tryLock(kWait) ? std::move(lock) : nullptr;
}

void tst_DownloadKills::newDownloadKilled_data()
{
    QTest::addColumn<bool>("recordOnDisk");
    QTest::newRow("killed before its first record reached the disk") << false;
    QTest::newRow("killed with its record on disk") << true;
}

void tst_DownloadKills::newDownloadKilled()
{
    // The row comes back paused, once, with the bytes on disk, and goes on from them to the
    // whole file.
    QFETCH(bool, recordOnDisk);
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serveThrottled("new", bytes, 50 * 1024);
    {
        Peer peer({ QStringLiteral("start"), QStringLiteral("lesson"), url });
        QVERIFY2(peer.waitFor("ready"), peer.told());
        std::unique_ptr<platform::FileLock> held;
        if (!recordOnDisk) {
            held = holdRecords();
            QVERIFY(held);
        }
        peer.go();
        QVERIFY2(peer.waitFor("writing"), peer.told());
        if (recordOnDisk) {
            QTRY_VERIFY_WITH_TIMEOUT(DownloadTestHost::readFile(ConfigData::getInstance()->filePath()).contains(url.toUtf8()),
                                     kWait);
        }
        peer.kill();
    }

    const QList<QJsonObject> rows = rowsOf(startAgain(), url);
    QCOMPARE(rows.size(), 1);
    const QString partial = rows.first().value(KEY_FILE_NAME).toString();
    QVERIFY2(partial.endsWith(DownloadNames::partialSuffix()) && QFileInfo(partial).size() > 0, qPrintable(partial));
    QCOMPARE(rows.first().value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_START);

    DownLoadWidget row(rows.first(), 1);
    QCOMPARE(row.state(), int(DownLoadWidget::StatePaused));
    m_host.demo().server().clearFaults();
    row.findChild<QAbstractButton*>(QStringLiteral("start"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(row.state(), int(DownLoadWidget::StateFinished), kWait);
    QCOMPARE(DownloadTestHost::readFile(row.fileName()), bytes);
    QCOMPARE(rowsOf(DownloadTestHost::records(), url).size(), 1);
}

void tst_DownloadKills::deletedRowKilled_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("removalOnDisk");
    for (const char* row : { "finished", "paused", "downloading", "file missing" }) {
        QTest::addRow("%s, killed before the removal reached the disk", row) << row << false;
        QTest::addRow("%s, killed after the removal reached the disk", row) << row << true;
    }
}

void tst_DownloadKills::deletedRowKilled()
{
    // The next start shows no row of it, and once its records are on disk the folder holds
    // nothing of it.
    QFETCH(QString, row);
    QFETCH(bool, removalOnDisk);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (removalOnDisk && strace.isEmpty())
        QSKIP("strace places the kill at the removal of the file: not installed");
    const QByteArray bytes = DownloadTestHost::randomBytes(300000);
    const bool finished = row == QLatin1String("finished") || row == QLatin1String("file missing");
    const QString url = m_host.serveThrottled("deleted", bytes, 50 * 1024);
    const QString file = QString(DOWNLOAD_DIR) + (finished ? QStringLiteral("/lesson.mp4") : QStringLiteral("/lesson.mp4.kestrune"));
    if (row != QLatin1String("file missing")) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const QByteArray written = finished ? bytes : bytes.left(20000);
        QCOMPARE(out.write(written), qint64(written.size()));
        out.close();
        QVERIFY(PartialFileTag::write(file, { url, QByteArray() }));
    }
    ConfigData::getInstance()->addConfigData(
        QJsonObject{ { KEY_FILE_NAME, file }, { KEY_FILE_URL, url },
                     { KEY_DOWNLOAD_STATE, finished ? STATE_DOWNLOAD_FINISHED : STATE_DOWNLOAD_START },
                     { KEY_FILE_TOTAL_BYTE, QString::number(bytes.size()) } });
    QVERIFY(ConfigData::getInstance()->flush());

    {
        // After the removal is on disk the kill comes as the marked file is removed.
        const QStringList tracer = !removalOnDisk ? QStringList()
            : QStringList{ strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                           QStringLiteral("-P"), DownloadDeletion::markOf(file), QStringLiteral("-e"),
                           QStringLiteral("trace=unlink,unlinkat"), QStringLiteral("-e"),
                           QStringLiteral("inject=unlink,unlinkat:signal=KILL") };
        QStringList args{ QStringLiteral("delete"), file };
        if (row == QLatin1String("downloading"))
            args << QStringLiteral("downloading");
        Peer peer(args, tracer);
        QVERIFY2(peer.waitFor("ready"), peer.told());
        std::unique_ptr<platform::FileLock> held;
        if (!removalOnDisk) {
            held = holdRecords();
            QVERIFY(held);
        }
        peer.go();
        QVERIFY2(peer.waitFor("deleted"), peer.told());
        if (removalOnDisk)
            QVERIFY2(peer.waitForKill(), "not killed as the marked file was removed: " + peer.told());
        peer.kill();
    }

    QCOMPARE(rowsOf(startAgain(), url).size(), 0);
    QVERIFY(ConfigData::getInstance()->flush());
    QCOMPARE(folderContents(), QStringList());
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(rowsOf(reread.getConfigData(), url).size(), 0);
}

ORVANTO_TEST_MAIN(tst_DownloadKills)
#include "tst_downloadkills.moc"
