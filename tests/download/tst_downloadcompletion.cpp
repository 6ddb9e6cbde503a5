// The last steps of a download whose bytes are all written: the partial file takes a free final
// name, never onto or through what has a name there, its lock and tag go with it, and a partial
// file that is gone, replaced or cannot be renamed is told as such with its bytes kept; the steps
// run off the calling thread and tell nothing once their context is gone. Through the manager:
// a final name taken during the download, and a disk that takes no writes while the file is
// finished.

#include "cannedserver.h"
#include "download/disk/downloadcompletion.h"
#include "download/disk/downloadnames.h"
#include "download/disk/partialfilelock.h"
#include "download/disk/partialfiletag.h"
#include "download/download.h"
#include "downloadfixture.h"
#include "freezablefilesystem.h"
#include "platform/filelock.h"
#include "smallfilesystem.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(DownloadCompletion::Outcome)

using namespace downloadtest;

class tst_DownloadCompletion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void lastSteps_data();
    void lastSteps();
    void offTheCallingThread_data();
    void offTheCallingThread();
    void finalNameTakenAtTheEnd();
    void diskStopsWhileFinishing();
    void lockHeldThroughRename();

private:
    DownloadTestHost m_host;
};

void tst_DownloadCompletion::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
}

void tst_DownloadCompletion::init()
{
    m_host.reset();
}

void tst_DownloadCompletion::lastSteps_data()
{
    // What the download folder holds when the last steps run, besides the partial file "c.mp4"
    // with the partial suffix, which they were given open.
    QTest::addColumn<QString>("disk");      // "ramfs": no user attributes; "read-only": no rename
    QTest::addColumn<QStringList>("taken"); // other files there
    QTest::addColumn<QString>("link");      // a symbolic link to a file outside at that name
    QTest::addColumn<QString>("partial");   // what became of the partial name: "", "removed", "replaced", "folder"
    QTest::addColumn<DownloadCompletion::Outcome>("outcome");
    QTest::addColumn<QString>("finalName"); // when renamed
    QTest::newRow("final name free") << "" << QStringList() << "" << "" << DownloadCompletion::Renamed << "c.mp4";
    QTest::newRow("final name taken") << "" << QStringList{"c.mp4"} << "" << "" << DownloadCompletion::Renamed
                                      << "c(1).mp4";
    QTest::newRow("final and first numbered names taken")
        << "" << QStringList{"c.mp4", "c(1).mp4"} << "" << "" << DownloadCompletion::Renamed << "c(2).mp4";
    QTest::newRow("a link at the final name") << "" << QStringList() << "c.mp4" << "" << DownloadCompletion::Renamed
                                              << "c(1).mp4";
    QTest::newRow("a dangling link at the final name")
        << "" << QStringList() << "c.mp4 (dangling)" << "" << DownloadCompletion::Renamed << "c(1).mp4";
    QTest::newRow("no user attributes: the tag goes along")
        << "ramfs" << QStringList() << "" << "" << DownloadCompletion::Renamed << "c.mp4";
    QTest::newRow("partial file removed") << "" << QStringList() << "" << "removed" << DownloadCompletion::Gone << "";
    QTest::newRow("another file at the partial name")
        << "" << QStringList() << "" << "replaced" << DownloadCompletion::Gone << "";
    QTest::newRow("the partial name is no plain file")
        << "" << QStringList() << "" << "folder" << DownloadCompletion::Vanished << "";
    QTest::newRow("a folder that renames nothing")
        << "read-only" << QStringList() << "" << "" << DownloadCompletion::NotRenamed << "";
}

void tst_DownloadCompletion::lastSteps()
{
    QFETCH(QString, disk);
    QFETCH(QStringList, taken);
    QFETCH(QString, link);
    QFETCH(QString, partial);
    QFETCH(DownloadCompletion::Outcome, outcome);
    QFETCH(QString, finalName);
    QTemporaryDir outside;
    QTemporaryDir folder;
    QVERIFY(folder.isValid() && outside.isValid());
    std::unique_ptr<SmallFileSystem> mounted;
    if (!disk.isEmpty()) {
        mounted = std::make_unique<SmallFileSystem>(disk == QLatin1String("ramfs") ? 0 : 4096, folder.path(),
                                                    disk == QLatin1String("ramfs") ? "ramfs" : "tmpfs");
        if (!mounted->mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a file system: %1").arg(mounted->error())));
    }
    const QString partialName = folder.filePath(QStringLiteral("c.mp4") + kPartial);
    const QByteArray bytes = DownloadTestHost::randomBytes(100000);
    {
        QFile file(partialName);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }
    const PartialFileTag tag{QStringLiteral("http://127.0.0.1/c.mp4"), "\"v1\""};
    QVERIFY(PartialFileTag::write(partialName, tag));
    for (const QString& name : taken) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
    }
    const QString target = outside.filePath(QStringLiteral("target"));
    if (!link.isEmpty()) {
        if (!link.endsWith(QLatin1String("(dangling)"))) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
        }
        QVERIFY(QFile::link(target, folder.filePath(link.section(QLatin1Char(' '), 0, 0))));
    }
    // A folder made read-only holds no file open for writing: the lock is held elsewhere then.
    const QString lockPath = disk == QLatin1String("read-only") ? outside.filePath(QStringLiteral("lock"))
                                                                 : PartialFileLock::pathOf(partialName);
    auto lock = std::make_shared<platform::FileLock>(lockPath, platform::FileLock::RemovedOnUnlock);
    QVERIFY(lock->tryLock());
    const int fd = ::open(QFile::encodeName(partialName).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    if (partial == QLatin1String("removed") || partial == QLatin1String("replaced")) {
        QVERIFY(QFile::remove(partialName));
        if (partial == QLatin1String("replaced")) {
            QFile other(partialName);
            QVERIFY(other.open(QIODevice::WriteOnly) && other.write("other") == 5);
        }
    } else if (partial == QLatin1String("folder")) {
        // The descriptor names what is at the name, which is not a plain file.
        QVERIFY(QFile::remove(partialName));
        QVERIFY(QDir().mkdir(partialName));
        ::close(fd);
    }
    if (disk == QLatin1String("read-only"))
        QVERIFY(mounted->remountReadOnly());
    const int given = partial == QLatin1String("folder")
                          ? ::open(QFile::encodeName(partialName).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : fd;
    const DownloadCompletion::Result result = DownloadCompletion::run(given, partialName, std::move(lock));
    QCOMPARE(result.outcome, outcome);
    // The lock goes in any case, its file with it.
    QVERIFY(!QFileInfo::exists(lockPath));
    if (disk != QLatin1String("read-only"))
        QVERIFY(bool(PartialFileLock::tryHold(partialName)));
    for (const QString& name : taken)
        QCOMPARE(DownloadTestHost::readFile(folder.filePath(name)), QByteArray("mine"));
    if (!link.isEmpty()) {
        QCOMPARE(QFile::symLinkTarget(folder.filePath(link.section(QLatin1Char(' '), 0, 0))), target);
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files), link.endsWith(QLatin1String("(dangling)"))
                                                                  ? QStringList() : QStringList{"target"});
    }
    switch (outcome) {
    case DownloadCompletion::Renamed:
        QCOMPARE(result.finalName, folder.filePath(finalName));
        QCOMPARE(DownloadTestHost::readFile(result.finalName), bytes);
        QVERIFY(!QFileInfo::exists(partialName));
        QCOMPARE(PartialFileTag::read(result.finalName).url, tag.url);
        QCOMPARE(PartialFileTag::read(result.finalName).validator, tag.validator);
        // Nothing of the partial file is left beside the finished one.
        for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.contains(kPartial), qPrintable(name));
        break;
    case DownloadCompletion::NotRenamed:
        QCOMPARE(result.reason, QString::fromLocal8Bit(std::strerror(EROFS)));
        QCOMPARE(result.size, qint64(bytes.size()));
        QCOMPARE(DownloadTestHost::readFile(partialName), bytes);
        break;
    case DownloadCompletion::Gone:
    case DownloadCompletion::Vanished:
        // What is at the partial name now is not touched, and no final name was made.
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("c.mp4"))));
        if (partial == QLatin1String("replaced"))
            QCOMPARE(DownloadTestHost::readFile(partialName), QByteArray("other"));
        break;
    }
}

void tst_DownloadCompletion::offTheCallingThread_data()
{
    QTest::addColumn<bool>("contextGone"); // before the steps are done
    QTest::newRow("told on the context's thread") << false;
    QTest::newRow("context gone: told to no one") << true;
}

void tst_DownloadCompletion::offTheCallingThread()
{
    QFETCH(bool, contextGone);
    QTemporaryDir folder;
    const QString partialName = folder.filePath(QStringLiteral("t.mp4") + kPartial);
    {
        QFile file(partialName);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("bytes") == 5);
    }
    auto lock = std::make_shared<platform::FileLock>(PartialFileLock::pathOf(partialName),
                                                     platform::FileLock::RemovedOnUnlock);
    QVERIFY(lock->tryLock());
    const int fd = ::open(QFile::encodeName(partialName).constData(), O_RDONLY | O_CLOEXEC);
    auto context = std::make_unique<QObject>();
    QList<DownloadCompletion::Result> told;
    Qt::HANDLE toldOn = nullptr;
    DownloadCompletion::start(fd, partialName, lock, context.get(), [&](const DownloadCompletion::Result& result) {
        told << result;
        toldOn = QThread::currentThreadId();
    });
    lock.reset();
    if (contextGone)
        context.reset();
    // Done either way once the file has its final name and the lock file is gone.
    const QString finalName = folder.filePath(QStringLiteral("t.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(finalName) && !QFileInfo::exists(PartialFileLock::pathOf(partialName)),
                             kWait);
    if (contextGone) {
        QCoreApplication::processEvents();
        QVERIFY(told.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, kWait);
    QCOMPARE(told.first().outcome, DownloadCompletion::Renamed);
    QCOMPARE(told.first().finalName, finalName);
    QCOMPARE(toldOn, QThread::currentThreadId());
}

void tst_DownloadCompletion::finalNameTakenAtTheEnd()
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

void tst_DownloadCompletion::diskStopsWhileFinishing()
{
    // The download folder's disk takes no writes for a while (its file system frozen) once every
    // byte is on disk: what is left is the final name. The download waits for it, this thread
    // does not, and once the disk takes writes again the file is finished whole.
    FreezableFileSystem disk(DOWNLOAD_DIR, 64);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no file system to freeze: %1").arg(disk.error())));
    const QByteArray bytes = DownloadTestHost::randomBytes(100000);
    CannedServer server;
    DownLoad manager;
    Outcome outcome(&manager);
    // A partial of the recorded size, which the server says is all there is; the disk freezes
    // as the server answers, after the file was opened.
    const QString url = server.baseUrl() + QStringLiteral("/media/frozen.mp4");
    const QString partial = DOWNLOAD_DIR + QStringLiteral("/frozen.mp4") + kPartial;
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
    qint64 heldAt = -1;
    expectWaitForDisk(disk, outcome, partial, bytes, &heldAt);
}

// Another client that wants the partial name while the file takes its final name finds it
// still locked: its lock holds until the rename is done, however long the disk keeps the
// rename waiting, and is free once the file has its final name.
void tst_DownloadCompletion::lockHeldThroughRename()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(folder));
    FreezableFileSystem disk(folder, 16);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no file system to freeze: %1").arg(disk.error())));
    const QString partial = folder + QStringLiteral("/lesson.mp4") + DownloadNames::partialSuffix();
    const QByteArray bytes(100000, 'b');
    {
        QFile file(partial);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    const QString lockPath = home.filePath(QStringLiteral("lesson.lock"));
    auto lock = std::make_shared<platform::FileLock>(lockPath);
    QVERIFY(lock->tryLock());
    const int fd = ::open(QFile::encodeName(partial).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);

    QVERIFY(disk.freeze(20000));
    QObject context;
    QList<DownloadCompletion::Result> results;
    DownloadCompletion::start(fd, partial, std::move(lock), &context,
                              [&results](const DownloadCompletion::Result& result) { results << result; });
    // The completion waits on the frozen disk in the middle of its steps.
    QTRY_VERIFY_WITH_TIMEOUT(FreezableFileSystem::otherThreadWaits() && disk.isFrozen(), 10000);
    platform::FileLock other(lockPath);
    QVERIFY2(!other.tryLock(), "the partial's lock was let go before its rename");
    QCOMPARE(other.error(), platform::FileLock::Busy);

    QVERIFY(disk.thaw());
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 20000);
    QCOMPARE(results.first().outcome, DownloadCompletion::Renamed);
    QFile renamedFile(results.first().finalName);
    QVERIFY(renamedFile.open(QIODevice::ReadOnly));
    QCOMPARE(renamedFile.readAll(), bytes);
    QVERIFY(!QFileInfo::exists(partial));
    QVERIFY(other.tryLock());
}

ORVANTO_TEST_MAIN(tst_DownloadCompletion)
#include "tst_downloadcompletion.moc"
