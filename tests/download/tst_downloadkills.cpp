// What the user did survives a kill -9 of the client: a new download that has bytes on disk has
// a row at the next start, a deleted row stays deleted, its file gone, and a finished download
// whose rename to its final name was cut halfway has one name and one row, on a folder that
// numbers its names itself. A second process (download_rowpeer) does it and is killed; this one
// then starts as the window does, which also sweeps what no download needs any more.

#include "configdata.h"
#include "download/disk/downloaddeletion.h"
#include "download/disk/downloadfile.h"
#include "download/disk/downloadnames.h"
#include "download/disk/downloadrestore.h"
#include "download/disk/partialfiletag.h"
#include "download/downloadwidget.h"
#include "downloadtesthost.h"
#include "platform/filelock.h"
#include "smallfilesystem.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QRegularExpression>
#include <QProcess>
#include <QScopeGuard>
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
    const DownloadRestore::Result restored = DownloadRestore::run(DOWNLOAD_DIR, store);
    QJsonArray rows = restored.stored;
    for (const QJsonObject& record : restored.unrecorded)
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

// The downloads' own files in the download folder: neither hidden nor lock files.
QStringList downloadFiles()
{
    return QDir(DOWNLOAD_DIR).entryList(QDir::Files | QDir::System).filter(QRegularExpression(QStringLiteral("\\.mp4(\\.kestrune)?$")));
}

bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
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
    void cutRenameKilled_data();
    void cutRenameKilled();
    void leftoversSwept();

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

void tst_DownloadKills::cutRenameKilled_data()
{
    QTest::addColumn<QString>("killedAt"); // the system call of the rename the kill comes at
    QTest::addColumn<bool>("tagsBeside");  // a folder without user attributes (a ramfs)
    for (const bool beside : { false, true }) {
        const char* where = beside ? "tags beside the files" : "tags in attributes";
        QTest::addRow("killed as the second name is made, %s", where) << "link,linkat" << beside;
        QTest::addRow("killed between the second name and the removal of the first, %s", where)
            << "unlink,unlinkat" << beside;
    }
}

void tst_DownloadKills::cutRenameKilled()
{
    // A folder that renames only as a second name and the removal of the first (strace makes
    // the rename refuse, and kills the client at a step of it); at the next start it numbers
    // its names itself, one link each. One file and one row remain, finished or finishing.
    QFETCH(QString, killedAt);
    QFETCH(bool, tagsBeside);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace places the kill inside the rename: not installed");
    std::unique_ptr<SmallFileSystem> disk;
    if (tagsBeside) {
        disk = std::make_unique<SmallFileSystem>(16384, DOWNLOAD_DIR, "ramfs");
        if (!disk->mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a ramfs: %1").arg(disk->error())));
    }
    const QByteArray bytes = DownloadTestHost::randomBytes(300000);
    const QString url = m_host.serve("cut", bytes);
    const QString partial = DOWNLOAD_DIR + QStringLiteral("/lesson.mp4.kestrune");
    const QString finalName = DownloadNames::finalName(partial);
    {
        const QStringList tracer{ strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                                  QStringLiteral("/dev/null"), QStringLiteral("-P"), partial, QStringLiteral("-e"),
                                  QStringLiteral("trace=renameat2,link,linkat,unlink,unlinkat"), QStringLiteral("-e"),
                                  QStringLiteral("inject=renameat2:error=EINVAL"), QStringLiteral("-e"),
                                  QStringLiteral("inject=%1:signal=KILL").arg(killedAt) };
        Peer peer({ QStringLiteral("start"), QStringLiteral("lesson"), url }, tracer);
        QVERIFY2(peer.waitFor("ready"), peer.told());
        peer.go();
        QVERIFY2(peer.waitForKill(), "not killed inside the rename: " + peer.told());
    }
    const bool secondName = killedAt.startsWith(QLatin1String("unlink"));
    QCOMPARE(downloadFiles().size(), secondName ? 2 : 1);

    DownloadFile::Quirks ownNumbers;
    ownNumbers.namesNumberedApart = true;
    DownloadFile::setQuirks(&ownNumbers);
    const auto plain = qScopeGuard([] { DownloadFile::setQuirks(nullptr); });
    const QList<QJsonObject> rows = rowsOf(startAgain(), url);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(downloadFiles().size(), 1);
    DownLoadWidget row(rows.first(), 1);
    if (!secondName) {
        // The rename had not begun: the complete partial file is renamed as the download goes on.
        QCOMPARE(row.state(), int(DownLoadWidget::StatePaused));
        row.findChild<QAbstractButton*>(QStringLiteral("start"))->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(row.state(), int(DownLoadWidget::StateFinished), kWait);
    QCOMPARE(row.fileName(), finalName);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    QCOMPARE(downloadFiles(), QStringList{ QStringLiteral("lesson.mp4") });
    QCOMPARE(rowsOf(DownloadTestHost::records(), url).size(), 1);
    QVERIFY(PartialFileTag::renameMark(finalName).isEmpty());
}

void tst_DownloadKills::leftoversSwept()
{
    // What kills and the user's removals leave beside the downloads goes at the next start;
    // what a record names or a live client holds stays.
    const QString dir = DOWNLOAD_DIR;
    const QByteArray tag = "{\"url\":\"http://127.0.0.1:9/x.mp4\",\"validator\":\"\"}";
    const QStringList gone{ QStringLiteral(".removed.mp4.orvanto-tag"), QStringLiteral(".kept.mp4.orvanto-tag.new"),
                            QStringLiteral(".kept.mp4.orvanto-tag.Ab12Cd"), QStringLiteral("empty.mp4.kestrune") };
    const QStringList stay{ QStringLiteral("kept.mp4"), QStringLiteral(".kept.mp4.orvanto-tag"),
                            QStringLiteral("listed.mp4.kestrune"), QStringLiteral("held.mp4.kestrune"),
                            QStringLiteral(".held(1).mp4.kestrune.orvanto-tag") };
    for (const QString& name : gone + stay) {
        const bool isTag = name.startsWith(QLatin1Char('.'));
        QVERIFY(writeText(dir + QLatin1Char('/') + name, isTag ? tag : QByteArray(name == QLatin1String("kept.mp4") ? "bytes" : "")));
    }
    // A live client has begun the download of "held": its partial file and a tag of a partial
    // name it may take yet.
    platform::FileLock held(dir + QStringLiteral("/held.mp4.kestrune.lock"));
    QVERIFY(held.tryLock());
    platform::FileLock heldNumbered(dir + QStringLiteral("/held(1).mp4.kestrune.lock"));
    QVERIFY(heldNumbered.tryLock());
    ConfigData::getInstance()->addConfigData(
        QJsonObject{ { KEY_FILE_NAME, dir + QStringLiteral("/listed.mp4.kestrune") },
                     { KEY_FILE_URL, QStringLiteral("http://127.0.0.1:9/listed.mp4") },
                     { KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START },
                     { KEY_FILE_TOTAL_BYTE, QString() } });
    ConfigData::getInstance()->addConfigData(
        QJsonObject{ { KEY_FILE_NAME, dir + QStringLiteral("/kept.mp4") },
                     { KEY_FILE_URL, QStringLiteral("http://127.0.0.1:9/x.mp4") },
                     { KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED },
                     { KEY_FILE_TOTAL_BYTE, QStringLiteral("5") } });
    QVERIFY(ConfigData::getInstance()->flush());

    const QStringList removed = DownloadRestore::sweep(dir, *ConfigData::getInstance());
    QStringList removedNames;
    for (const QString& path : removed)
        removedNames << QFileInfo(path).fileName();
    removedNames.sort();
    QStringList expected = gone;
    expected.sort();
    QCOMPARE(removedNames, expected);
    QStringList left = folderContents().filter(QRegularExpression(QStringLiteral("^(?!.*\\.lock$)")));
    QStringList kept = stay;
    left.sort();
    kept.sort();
    QCOMPARE(left, kept);
    // The start sweeps them too, beside the rows it lists.
    QVERIFY(writeText(dir + QStringLiteral("/.removed.mp4.orvanto-tag"), tag));
    QCOMPARE(rowsOf(startAgain(), QStringLiteral("http://127.0.0.1:9/listed.mp4")).size(), 1);
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/.removed.mp4.orvanto-tag")));
}

ORVANTO_TEST_MAIN(tst_DownloadKills)
#include "tst_downloadkills.moc"
