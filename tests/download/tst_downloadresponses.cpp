// What the servers answer a transfer, against the demo platform's faults and canned replies: a
// range ignored or wrong, a request refused, cut short or stalled, a file that changed between
// two requests (while paused, or over a restart of the program), the bytes on disk complete
// already, bodies framed every way, encoded, or shorter than the file or without its size.

#include "cannedserver.h"
#include "download/disk/downloadnames.h"
#include "download/disk/partialfiletag.h"
#include "download/download.h"
#include "downloadfixture.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <csignal>
#include <sys/resource.h>

Q_DECLARE_METATYPE(demo::Fault::Kind)

using namespace downloadtest;

class tst_DownloadResponses : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void faults_data();
    void faults();
    void contentChangedWhilePaused();
    void changedAfterRestart_data();
    void changedAfterRestart();
    void wholeFileCutAfterChange_data();
    void wholeFileCutAfterChange();
    void completeOnDisk_data();
    void completeOnDisk();
    void resumedReplies_data();
    void resumedReplies();
    void unfinishedReplies_data();
    void unfinishedReplies();

private:
    DownloadTestHost m_host;
};

void tst_DownloadResponses::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
}

void tst_DownloadResponses::init()
{
    m_host.reset();
}

void tst_DownloadResponses::faults_data()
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

void tst_DownloadResponses::faults()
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

void tst_DownloadResponses::contentChangedWhilePaused()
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

void tst_DownloadResponses::changedAfterRestart_data()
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

void tst_DownloadResponses::changedAfterRestart()
{
    // A download ends short, the program ends, the served file is replaced, and the next run
    // resumes it from its record: the result is the new file, never the old head with its tail.
    QFETCH(int, newSize);
    QFETCH(bool, validatorKept);
    const QString tag = QStringLiteral("changed%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^a-z]"));
    const QByteArray oldBytes = DownloadTestHost::randomBytes(200000);
    const QString url = m_host.serve(tag, oldBytes);
    const QString partial = cutShort(m_host, url, tag, 100000);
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

void tst_DownloadResponses::wholeFileCutAfterChange_data()
{
    QTest::addColumn<int>("newSize");
    QTest::addColumn<qint64>("cutAfter"); // bytes of the new version sent before the cut
    QTest::newRow("same size, cut after the headers") << 400000 << qint64(0);
    QTest::newRow("larger, cut after the headers") << 500000 << qint64(0);
    QTest::newRow("same size, cut after 1000 bytes") << 400000 << qint64(1000);
}

void tst_DownloadResponses::wholeFileCutAfterChange()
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
    const QString partial = cutShort(m_host, url, tag, 180000);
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

void tst_DownloadResponses::completeOnDisk_data()
{
    QTest::addColumn<bool>("changed"); // the served file was replaced by another of its size
    QTest::newRow("same version: complete") << false;
    QTest::newRow("same size, other version: fetched again") << true;
}

void tst_DownloadResponses::completeOnDisk()
{
    // Every byte is on disk under the partial name (the program ended before the rename) and
    // the server ignores If-Range, answering the rest with 416: the bytes on disk are the
    // whole file only when they are of the version the server has now.
    QFETCH(bool, changed);
    const QString tag = changed ? QStringLiteral("completechanged") : QStringLiteral("completesame");
    const QByteArray oldBytes = DownloadTestHost::randomBytes(100000);
    const QString url = m_host.serve(tag, oldBytes);
    const QString partial = cutShort(m_host, url, tag, 40000);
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

void tst_DownloadResponses::resumedReplies_data()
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

void tst_DownloadResponses::resumedReplies()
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

void tst_DownloadResponses::unfinishedReplies_data()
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

void tst_DownloadResponses::unfinishedReplies()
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

ORVANTO_TEST_MAIN(tst_DownloadResponses)
#include "tst_downloadresponses.moc"
