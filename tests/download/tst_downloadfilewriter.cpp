// The writer of a download's file on a thread of its own: every byte in order, the tasks after
// the bytes before them, a file that lost its name told, what it holds bounded (a quarter of
// its room at first, all of it once the disk has taken as much), a write that fails told with
// the system's reason, nothing called once it is gone; and a download whose disk stops taking
// writes, which waits for it without holding the window's thread.

#include "download/disk/downloadfilewriter.h"
#include "download/download.h"
#include "downloadfixture.h"
#include "freezablefilesystem.h"
#include "smallfilesystem.h"
#include "testsupport.h"

#include <QDir>
#include <QVector>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

using namespace downloadtest;

namespace {

// A writer of a file of its own, and what its callbacks were told.
struct WriterUnderTest {
    WriterUnderTest(const QString& path, qint64 capacity, QIODevice::OpenMode mode = QIODevice::WriteOnly)
        : file(path)
    {
        if (file.open(mode | QIODevice::Unbuffered))
            writer = std::make_unique<DownloadFileWriter>(
                file.handle(), capacity, &context, [this] { ++roomFreed; },
                [this](const DownloadFileWriter::Result& result) {
                    ended.push_back(result);
                });
    }
    // Ends it and waits for it to have written what it holds.
    bool finish()
    {
        writer->finish();
        return QTest::qWaitFor([this] { return !ended.empty(); }, kWait);
    }
    QFile file;
    QObject context;
    int roomFreed = 0;
    std::vector<DownloadFileWriter::Result> ended;
    std::unique_ptr<DownloadFileWriter> writer;
};

} // namespace

class tst_DownloadFileWriter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void writesInOrder_data();
    void writesInOrder();
    void tasksAfterTheBytesBefore();
    void fileThatLostItsName_data();
    void fileThatLostItsName();
    void roomGrowsWithTheDisk();
    void failedWrite_data();
    void failedWrite();
    void noDescriptor();
    void goneWhileWriting();
    void diskStopsWhileWriting();

private:
    DownloadTestHost m_host;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_DownloadFileWriter::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
}

void tst_DownloadFileWriter::init()
{
    m_host.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void tst_DownloadFileWriter::writesInOrder_data()
{
    QTest::addColumn<QByteArray>("before");   // the file's bytes before the writer's, appended to
    QTest::addColumn<QList<int>>("pieces");   // sizes of the pieces written, in order
    QTest::addColumn<qint64>("capacity");
    QTest::newRow("one piece") << QByteArray() << QList<int>{5000} << qint64(4 << 20);
    QTest::newRow("many small pieces") << QByteArray() << QVector<int>(300, 1000).toList() << qint64(4 << 20);
    QTest::newRow("pieces larger than its room") << QByteArray() << QList<int>{300000, 1, 700000} << qint64(64 * 1024);
    QTest::newRow("empty pieces are nothing") << QByteArray() << QList<int>{0, 10, 0, 20} << qint64(1024);
    QTest::newRow("after the bytes on disk") << DownloadTestHost::randomBytes(7777) << QList<int>{100, 200000}
                                             << qint64(4 << 20);
}

void tst_DownloadFileWriter::writesInOrder()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<int>, pieces);
    QFETCH(qint64, capacity);
    const QString path = m_dir->filePath(QStringLiteral("file"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    }
    WriterUnderTest test(path, capacity, QIODevice::Append);
    QVERIFY(test.writer && test.writer->isValid());
    QCOMPARE(test.writer->size(), qint64(before.size()));
    QByteArray expected = before;
    for (const int size : pieces) {
        QByteArray piece = test.writer->buffer(size);
        QCOMPARE(piece.size(), size);
        const QByteArray bytes = DownloadTestHost::randomBytes(size);
        std::memcpy(piece.data(), bytes.constData(), size_t(size));
        test.writer->write(piece);
        expected += bytes;
    }
    QVERIFY(test.finish());
    QCOMPARE(int(test.ended.size()), 1);
    QCOMPARE(test.ended.front().error, 0);
    QCOMPARE(test.ended.front().size, qint64(expected.size()));
    QCOMPARE(test.writer->size(), qint64(expected.size()));
    QCOMPARE(DownloadTestHost::readFile(path), expected);
    // Nothing is taken once it has ended.
    test.writer->write("late");
    QCoreApplication::processEvents();
    QCOMPARE(DownloadTestHost::readFile(path), expected);
    QCOMPARE(int(test.ended.size()), 1);
}

void tst_DownloadFileWriter::tasksAfterTheBytesBefore()
{
    // A task sees the file with every byte written before it and none written after it.
    const QString path = m_dir->filePath(QStringLiteral("file"));
    WriterUnderTest test(path, 1 << 20);
    QVERIFY(test.writer && test.writer->isValid());
    std::vector<qint64> seen;
    std::mutex seenMutex;
    const auto look = [&] {
        const qint64 size = QFileInfo(path).size();
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.push_back(size);
    };
    test.writer->write(QByteArray(100000, 'a'));
    test.writer->run(look);
    test.writer->write(QByteArray(50000, 'b'));
    test.writer->write(QByteArray(1, 'c'));
    test.writer->run(look);
    QVERIFY(test.finish());
    QCOMPARE(seen, (std::vector<qint64>{100000, 150001}));
}

void tst_DownloadFileWriter::fileThatLostItsName_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("told");
    QTest::newRow("still named") << "kept" << false;
    QTest::newRow("removed") << "removed" << true;
    QTest::newRow("another file at its name") << "replaced" << true;
    QTest::newRow("its folder removed") << "folder" << true;
}

void tst_DownloadFileWriter::fileThatLostItsName()
{
    QFETCH(QString, how);
    QFETCH(bool, told);
    const QString folder = m_dir->filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/file");
    WriterUnderTest test(path, 1 << 20);
    QVERIFY(test.writer && test.writer->isValid());
    test.writer->write(QByteArray(1000, 'a'));
    if (how == QLatin1String("removed")) {
        QVERIFY(QFile::remove(path));
    } else if (how == QLatin1String("replaced")) {
        QVERIFY(QFile::remove(path));
        QFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly));
    } else if (how == QLatin1String("folder")) {
        QVERIFY(QDir(folder).removeRecursively());
    }
    int gone = 0;
    test.writer->whenNotNamed(path, [&gone] { ++gone; });
    // What the look posts comes before the end of the writer.
    QVERIFY(test.finish());
    QCOMPARE(gone, told ? 1 : 0);
}

void tst_DownloadFileWriter::roomGrowsWithTheDisk()
{
    // Its disk frozen, the writer holds what it was given: it has no room once a quarter of its
    // capacity waits, at first, and once the disk has taken its capacity, no room only when all
    // of it waits. Room is told once the disk takes writes again.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("disk"))));
    FreezableFileSystem disk(m_dir->filePath(QStringLiteral("disk")), 64);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no file system to freeze: %1").arg(disk.error())));
    constexpr qint64 kCapacity = 4 << 20;
    constexpr int kPiece = 64 * 1024;
    WriterUnderTest test(disk.path() + QStringLiteral("/file"), kCapacity);
    QVERIFY(test.writer && test.writer->isValid());
    QByteArray expected;
    const auto piecesUntilFull = [&] {
        int pieces = 0;
        while (test.writer->hasRoom() && pieces < 1000) {
            const QByteArray piece = DownloadTestHost::randomBytes(kPiece);
            test.writer->write(piece);
            expected += piece;
            ++pieces;
        }
        return pieces;
    };
    QVERIFY(disk.freeze(30000));
    QCOMPARE(piecesUntilFull(), int(kCapacity / 4 / kPiece));
    QCOMPARE(test.roomFreed, 0);
    QVERIFY(disk.thaw());
    QTRY_COMPARE_WITH_TIMEOUT(test.roomFreed, 1, kWait);
    QVERIFY(test.writer->hasRoom());
    // The disk takes as much as the capacity.
    while (expected.size() < 2 * kCapacity) {
        const QByteArray piece = DownloadTestHost::randomBytes(kPiece);
        test.writer->write(piece);
        expected += piece;
    }
    QTRY_COMPARE_WITH_TIMEOUT(test.writer->size(), qint64(expected.size()), kWait);
    QVERIFY(disk.freeze(30000));
    QCOMPARE(piecesUntilFull(), int(kCapacity / kPiece));
    QVERIFY(disk.thaw());
    QVERIFY(test.finish());
    QCOMPARE(test.ended.front().error, 0);
    QCOMPARE(DownloadTestHost::readFile(test.file.fileName()), expected);
}

void tst_DownloadFileWriter::failedWrite_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("error");
    QTest::newRow("disk full") << "full" << ENOSPC;
    QTest::newRow("a descriptor not open for writing") << "read-only" << EBADF;
}

void tst_DownloadFileWriter::failedWrite()
{
    // The writer stops at the first write that fails, says why in the system's words, and
    // takes nothing more; the bytes that went before stay.
    QFETCH(QString, how);
    QFETCH(int, error);
    std::unique_ptr<SmallFileSystem> disk;
    QString path = m_dir->filePath(QStringLiteral("file"));
    QIODevice::OpenMode mode = QIODevice::WriteOnly;
    if (how == QLatin1String("full")) {
        disk = std::make_unique<SmallFileSystem>(256);
        if (!disk->mounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1").arg(disk->error())));
        path = disk->path() + QStringLiteral("/file");
    } else {
        QFile(path).open(QIODevice::WriteOnly);
        mode = QIODevice::ReadOnly;
    }
    WriterUnderTest test(path, 4 << 20, mode);
    QVERIFY(test.writer && test.writer->isValid());
    const QByteArray bytes = DownloadTestHost::randomBytes(1 << 20);
    for (int i = 0; i < 4; ++i)
        test.writer->write(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(int(test.ended.size()), 1, kWait);
    const DownloadFileWriter::Result result = test.ended.front();
    QCOMPARE(result.error, error);
    QCOMPARE(result.reason, QString::fromLocal8Bit(std::strerror(error)));
    QCOMPARE(test.writer->result().error, error);
    QCOMPARE(result.size, QFileInfo(path).size());
    QVERIFY(result.size < 4 * bytes.size());
    QVERIFY(bytes.repeated(4).startsWith(DownloadTestHost::readFile(path)));
    test.writer->write(bytes);
    test.writer->finish();
    QCoreApplication::processEvents();
    QCOMPARE(int(test.ended.size()), 1);
    QCOMPARE(QFileInfo(path).size(), result.size);
}

void tst_DownloadFileWriter::noDescriptor()
{
    QObject context;
    bool called = false;
    DownloadFileWriter writer(-1, 1 << 20, &context, [&called] { called = true; },
                              [&called](const DownloadFileWriter::Result&) { called = true; });
    QVERIFY(!writer.isValid());
    QCOMPARE(writer.result().error, EBADF);
    QVERIFY(!writer.result().reason.isEmpty());
    writer.write("bytes");
    writer.finish();
    QCoreApplication::processEvents();
    QVERIFY(!called);
}

void tst_DownloadFileWriter::goneWhileWriting()
{
    // Destroyed with bytes not yet written: its thread writes them and closes its descriptor,
    // and its end is not told, though the callbacks' context lives on.
    const QString path = m_dir->filePath(QStringLiteral("file"));
    const QByteArray bytes = DownloadTestHost::randomBytes(8 << 20);
    QObject context;
    int called = 0;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        DownloadFileWriter writer(file.handle(), 1 << 20, &context, [&called] { ++called; },
                                  [&called](const DownloadFileWriter::Result&) { ++called; });
        QVERIFY(writer.isValid());
        for (int i = 0; i < 8; ++i)
            writer.write(bytes.mid(i << 20, 1 << 20));
    }
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(path).size(), qint64(bytes.size()), kWait);
    QCoreApplication::processEvents();
    QCOMPARE(called, 0);
    QCOMPARE(DownloadTestHost::readFile(path), bytes);
}

void tst_DownloadFileWriter::diskStopsWhileWriting()
{
    // The download folder's disk takes no writes for a while (its file system frozen) while the
    // body is written: the download waits for it, this thread does not, and once the disk
    // takes writes again the file is finished whole.
    FreezableFileSystem disk(DOWNLOAD_DIR, 64);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no file system to freeze: %1").arg(disk.error())));
    const QByteArray bytes = DownloadTestHost::randomBytes(12 << 20);
    DownLoad manager;
    Outcome outcome(&manager);
    const QString url = m_host.serveThrottled("frozen", bytes, 4 << 20);
    const QString partial = manager.addTask(QUrl(url), "frozen");
    QVERIFY(!partial.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= (1 << 20) || outcome.interrupted.count() > 0, kWait);
    QVERIFY(disk.freeze(20000));
    qint64 heldAt = -1;
    expectWaitForDisk(disk, outcome, partial, bytes, &heldAt);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(heldAt < bytes.size());
}

ORVANTO_TEST_MAIN(tst_DownloadFileWriter)
#include "tst_downloadfilewriter.moc"
