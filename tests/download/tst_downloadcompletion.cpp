#include "download/disk/downloadcompletion.h"
#include "download/disk/downloadnames.h"
#include "freezablefilesystem.h"
#include "platform/filelock.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <fcntl.h>
#include <unistd.h>

class tst_DownloadCompletion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void lockHeldThroughRename();
};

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
