// Downloads on download folders that misbehave: one that cannot be written, is removed or
// replaced while written, keeps no user attributes (the tag then beside the file, also across
// kills at a system call), holds symbolic links planted at the names a download uses, or
// renames only as a second name and a removal that a kill cuts in two.

#include "download/disk/downloadfile.h"
#include "download/disk/downloadnames.h"
#include "download/disk/partialfiletag.h"
#include "download/disk/unrecordeddownloads.h"
#include "download/download.h"
#include "downloadfixture.h"
#include "smallfilesystem.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <memory>

using namespace downloadtest;

class tst_DownloadDisks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void folderFails_data();
    void folderFails();
    void diskWithoutAttributes();
    void killsWithoutAttributes_data();
    void killsWithoutAttributes();
    void plantedLinks_data();
    void plantedLinks();
    void cutRename_data();
    void cutRename();

private:
    DownloadTestHost m_host;
};

void tst_DownloadDisks::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
}

void tst_DownloadDisks::init()
{
    m_host.reset();
}

void tst_DownloadDisks::folderFails_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only folder") << "read-only";
    QTest::newRow("folder removed while writing") << "removed";
    QTest::newRow("folder replaced by a file while writing") << "replaced";
}

void tst_DownloadDisks::folderFails()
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
        const QString partial = cutShort(m_host, url, "readonly", 30000);
        QVERIFY(!partial.isEmpty());
        // The cut transfer's file is closed by the downloads' own pool; until then the kernel
        // refuses the remount as busy.
        QTRY_VERIFY_WITH_TIMEOUT(disk.remountReadOnly(), kWait);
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

void tst_DownloadDisks::diskWithoutAttributes()
{
    // A download folder whose file system keeps no user attributes (a ramfs here, as FAT): the
    // tag goes beside the file, with it to its final name, so that a finished file whose record
    // was lost is found again; no tag of the partial file stays behind.
    SmallFileSystem disk(0, DOWNLOAD_DIR, "ramfs");
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a ramfs: %1").arg(disk.error())));
    const QByteArray bytes = DownloadTestHost::randomBytes(100000);
    const QString url = m_host.serve("untagged", bytes);
    const QString partial = cutShort(m_host, url, "untagged", 40000);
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

void tst_DownloadDisks::killsWithoutAttributes_data()
{
    // A client killed at a system call on a file of a download in a folder whose file system
    // keeps no user attributes (a ramfs here, as FAT): the tag is a file beside the partial one.
    QTest::addColumn<QString>("killedAt"); // xattr, rename or unlink: see below
    QTest::addColumn<bool>("fresh");       // the killed client started the download; else it resumed one
    QTest::newRow("before the first tag") << "xattr" << true;
    QTest::newRow("while the first tag is put in place") << "rename" << true;
    QTest::newRow("before the partial file's tag goes") << "unlink" << false;
}

void tst_DownloadDisks::killsWithoutAttributes()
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
        QCOMPARE(cutShort(m_host, url, tag, 50000), partial);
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

void tst_DownloadDisks::plantedLinks_data()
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

void tst_DownloadDisks::plantedLinks()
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

void tst_DownloadDisks::cutRename_data()
{
    QTest::addColumn<QString>("disk");  // "ramfs": a file system without user attributes
    QTest::addColumn<bool>("changed");  // the served file changed before the next start
    QTest::newRow("served file unchanged") << "" << false;
    QTest::newRow("served file changed") << "" << true;
    QTest::newRow("no attributes, served file changed") << "ramfs" << true;
}

void tst_DownloadDisks::cutRename()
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
    const QString partial = cutShort(m_host, url, tag, 50000);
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

ORVANTO_TEST_MAIN(tst_DownloadDisks)
#include "tst_downloaddisks.moc"
