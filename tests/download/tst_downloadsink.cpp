// The hand-off of a response's body to the writer of the partial file: never a byte past the
// size announced for the file, whatever the body holds; what the network holds ahead of the
// file bounded while the writer is held up; and the end of the writes told once every byte
// handed over is on disk, or when a write failed.

#include "cannedserver.h"
#include "download/disk/downloadsink.h"
#include "download/download.h"
#include "downloadfixture.h"
#include "smallfilesystem.h"
#include "testsupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <vector>

using namespace downloadtest;

namespace {

// A sink of a file of its own, and what it told of its writers' ends.
struct SinkUnderTest {
    SinkUnderTest()
        : sink(&context, [this] { ++roomFreed; },
               [this](const DownloadFileWriter::Result& result, bool awaited) {
                   ended.push_back(result);
                   endAwaited.push_back(awaited);
               })
    {
    }
    QObject context;
    int roomFreed = 0;
    std::vector<DownloadFileWriter::Result> ended;
    std::vector<bool> endAwaited;
    DownloadSink sink;
};

} // namespace

class tst_DownloadSink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void takesUpToTheFileSize_data();
    void takesUpToTheFileSize();
    void writeThatFails();
    void readBufferBounded_data();
    void readBufferBounded();
    void endlessBodyStopsAtItsSize();

private:
    DownloadTestHost m_host;
};

void tst_DownloadSink::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
}

void tst_DownloadSink::init()
{
    m_host.reset();
}

void tst_DownloadSink::takesUpToTheFileSize_data()
{
    QTest::addColumn<int>("onDisk"); // the partial file's bytes before, appended to
    QTest::addColumn<int>("body");   // what the reply holds
    QTest::addColumn<qint64>("size"); // announced for the file, -1 for none
    QTest::addColumn<bool>("whole"); // take() took all: the body did not go past the size
    QTest::newRow("no size: all of it") << 0 << 300000 << qint64(-1) << true;
    QTest::newRow("up to the size") << 0 << 5000 << qint64(5000) << true;
    QTest::newRow("past the size: cut there") << 0 << 6000 << qint64(5000) << false;
    QTest::newRow("after the bytes on disk, up to the size") << 3000 << 2000 << qint64(5000) << true;
    QTest::newRow("after the bytes on disk, past the size") << 3000 << 4000 << qint64(5000) << false;
    QTest::newRow("the bytes on disk are the file already") << 5000 << 10 << qint64(5000) << false;
    QTest::newRow("many pieces") << 0 << (3 << 20) + 17 << qint64((3 << 20) + 17) << true;
}

void tst_DownloadSink::takesUpToTheFileSize()
{
    QFETCH(int, onDisk);
    QFETCH(int, body);
    QFETCH(qint64, size);
    QFETCH(bool, whole);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    const QByteArray before = DownloadTestHost::randomBytes(onDisk);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == onDisk);
    }
    QByteArray bytes = DownloadTestHost::randomBytes(body);
    QBuffer reply(&bytes);
    QVERIFY(reply.open(QIODevice::ReadOnly));
    SinkUnderTest test;
    QString reason;
    int error = 0;
    QVERIFY(test.sink.openFile(path, QIODevice::Append | QIODevice::ExistingOnly, &reason, &error));
    QCOMPARE(test.sink.fileSize(), qint64(onDisk));
    QVERIFY(test.sink.openWriter());
    QCOMPARE(test.sink.take(&reply, size, true), whole);
    const qint64 kept = size < 0 ? body : qMin<qint64>(body, size - onDisk);
    // A body within the size is taken whole.
    if (whole)
        QCOMPARE(reply.bytesAvailable(), qint64(0));
    bool written = false;
    test.sink.whenWritten([&] { written = true; });
    QTRY_VERIFY_WITH_TIMEOUT(written, kWait);
    QCOMPARE(int(test.ended.size()), 1);
    QCOMPARE(test.endAwaited.front(), true);
    QCOMPARE(test.ended.front().error, 0);
    QVERIFY(!test.sink.isWriting());
    QCOMPARE(test.sink.sizeOnDisk(), onDisk + kept);
    QCOMPARE(test.sink.closeFile(), onDisk + kept);
    QVERIFY(!test.sink.hasFile());
    QCOMPARE(DownloadTestHost::readFile(path), before + bytes.left(int(kept)));
}

void tst_DownloadSink::writeThatFails()
{
    // The disk fills: the end of the writer is told with the system's reason, though nothing
    // waited for it; the bytes that fit stay.
    SmallFileSystem disk(256);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1").arg(disk.error())));
    const QString path = disk.path() + QStringLiteral("/file");
    SinkUnderTest test;
    QString reason;
    int error = 0;
    QVERIFY(test.sink.openFile(path, QIODevice::Truncate, &reason, &error));
    QVERIFY(test.sink.openWriter());
    QByteArray bytes = DownloadTestHost::randomBytes(2 << 20);
    QBuffer reply(&bytes);
    QVERIFY(reply.open(QIODevice::ReadOnly));
    QVERIFY(test.sink.take(&reply, -1, true));
    QTRY_COMPARE_WITH_TIMEOUT(int(test.ended.size()), 1, kWait);
    QCOMPARE(test.endAwaited.front(), false);
    QCOMPARE(test.ended.front().error, ENOSPC);
    QCOMPARE(test.sink.result().error, ENOSPC);
    QVERIFY(!test.sink.isWriting());
    const qint64 size = test.sink.closeFile();
    QCOMPARE(size, QFileInfo(path).size());
    QVERIFY(bytes.startsWith(DownloadTestHost::readFile(path)));
}

void tst_DownloadSink::readBufferBounded_data()
{
    QTest::addColumn<bool>("oneChunk");
    // 16 GiB, sparse on the demo platform.
    QTest::newRow("length announced") << false;
    // A single chunk of 7fffffffffffffff bytes of a file of 16 GiB, sent as fast as the client
    // takes it.
    QTest::newRow("one endless chunk") << true;
}

void tst_DownloadSink::readBufferBounded()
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

void tst_DownloadSink::endlessBodyStopsAtItsSize()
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

ORVANTO_TEST_MAIN(tst_DownloadSink)
#include "tst_downloadsink.moc"
