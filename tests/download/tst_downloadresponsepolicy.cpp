// What a transfer does with a response, decided from its headers and what is known of the bytes
// on disk, before a byte of its body is written: write the rest, write the whole file again,
// take the bytes on disk as the whole file, start over from byte 0, or refuse; and the headers
// it is decided from, as they are read.

#include "download/downloadresponse.h"
#include "download/downloadresponsepolicy.h"
#include "testsupport.h"

#include <QTest>

// Registering the enum lets it be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(DownloadResponsePolicy::Action)

class tst_DownloadResponsePolicy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { orvanto::test::installGuard(); }

    void decide_data();
    void decide();
    void contentRange_data();
    void contentRange();
    void validator_data();
    void validator();
};

void tst_DownloadResponsePolicy::decide_data()
{
    // The response.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("range");     // Content-Range
    QTest::addColumn<qint64>("length");        // Content-Length, -1 for none
    QTest::addColumn<QByteArray>("validator"); // of the response, empty for none
    QTest::addColumn<QByteArray>("encoding");  // a Content-Encoding other than identity
    // The bytes on disk.
    QTest::addColumn<qint64>("offset");  // asked from
    QTest::addColumn<qint64>("size");    // of the partial file, -1 for no file
    QTest::addColumn<qint64>("total");   // recorded, 0 for unknown
    QTest::addColumn<QByteArray>("known"); // their validator
    // The decision.
    QTest::addColumn<DownloadResponsePolicy::Action>("action");
    QTest::addColumn<qint64>("announced"); // the file's whole size as the response announces it
    QTest::addColumn<QString>("reason");   // a part of it; empty: none expected

    using P = DownloadResponsePolicy;
    // Both are quoted, strong-ETag-style validators, and a row uses them just to tell two versions
    // apart.
    const QByteArray v1 = "\"v1\"", v2 = "\"v2\"";
    // A new file.
    QTest::newRow("new: 200 with its length") << 200 << QByteArray() << qint64(5000) << v1 << QByteArray() << qint64(0)
                                              << qint64(0) << qint64(0) << QByteArray() << P::Write << qint64(5000)
                                              << "";
    // A 200 with neither a length nor a range total gives no size to check the file against, so it
    // is refused.
    QTest::newRow("new: 200 without a length") << 200 << QByteArray() << qint64(-1) << v1 << QByteArray() << qint64(0)
                                               << qint64(0) << qint64(0) << QByteArray() << P::Refuse << qint64(-1)
                                               << "no size announced";
    QTest::newRow("new: 206 of the whole file") << 206 << QByteArray("bytes 0-4999/5000") << qint64(5000) << v1
                                                << QByteArray() << qint64(0) << qint64(0) << qint64(0) << QByteArray()
                                                << P::Write << qint64(5000) << "";
    // With "*" as the total, the size comes from the first byte plus the length: 0 + 5000 = 5000.
    QTest::newRow("new: 206 of an unknown total, with a length")
        << 206 << QByteArray("bytes 0-4999/*") << qint64(5000) << QByteArray() << QByteArray() << qint64(0)
        << qint64(0) << qint64(0) << QByteArray() << P::Write << qint64(5000) << "";
    QTest::newRow("new: 206 of an unknown total, no length")
        << 206 << QByteArray("bytes 0-4999/*") << qint64(-1) << QByteArray() << QByteArray() << qint64(0) << qint64(0)
        << qint64(0) << QByteArray() << P::Refuse << qint64(-1) << "no size announced";
    // At byte 0 nothing on disk is kept, so a validator other than the recorded one ("v2" against
    // "v1") is no reason to start over, and the recorded total of 6000 gives way to the 5000
    // announced.
    QTest::newRow("new: a validator other than a recorded one does not count at byte 0")
        << 206 << QByteArray("bytes 0-4999/5000") << qint64(5000) << v2 << QByteArray() << qint64(0) << qint64(0)
        << qint64(6000) << v1 << P::Write << qint64(5000) << "";
    // An encoded body is refused even for a new file, and the reason names the encoding.
    QTest::newRow("new: gzip body") << 200 << QByteArray() << qint64(300) << v1 << QByteArray("gzip") << qint64(0)
                                    << qint64(0) << qint64(0) << QByteArray() << P::Refuse << qint64(-1)
                                    << "the body is encoded (gzip)";
    // The rest of a file.
    QTest::newRow("rest of the same version") << 206 << QByteArray("bytes 1000-4999/5000") << qint64(4000) << v1
                                              << QByteArray() << qint64(1000) << qint64(1000) << qint64(5000) << v1
                                              << P::Write << qint64(5000) << "";
    // From offset 1000 with a length of 4000 and a "*" total, the whole size is 1000 + 4000 =
    // 5000.
    QTest::newRow("rest, total from its length") << 206 << QByteArray("bytes 1000-4999/*") << qint64(4000) << v1
                                                 << QByteArray() << qint64(1000) << qint64(1000) << qint64(0) << v1
                                                 << P::Write << qint64(5000) << "";
    // With no recorded total and no recorded validator, there is nothing to contradict the range,
    // so the rest is written.
    QTest::newRow("rest, nothing known of the bytes on disk")
        << 206 << QByteArray("bytes 1000-4999/5000") << qint64(4000) << QByteArray() << QByteArray() << qint64(1000)
        << qint64(1000) << qint64(0) << QByteArray() << P::Write << qint64(5000) << "";
    // A different validator for the rest means the file changed, so the bytes on disk are dropped.
    // The total announced for the new version is still reported.
    QTest::newRow("rest of another version") << 206 << QByteArray("bytes 1000-4999/5000") << qint64(4000) << v2
                                             << QByteArray() << qint64(1000) << qint64(1000) << qint64(5000) << v1
                                             << P::StartOver << qint64(5000) << "the file changed";
    // A validator recorded for the bytes on disk, with none in the response, counts as a change,
    // just like a different one.
    QTest::newRow("rest without the validator of the bytes on disk")
        << 206 << QByteArray("bytes 1000-4999/5000") << qint64(4000) << QByteArray() << QByteArray() << qint64(1000)
        << qint64(1000) << qint64(5000) << v1 << P::StartOver << qint64(5000) << "the file changed";
    // The range total of 6000 differs from the recorded 5000, so the action is StartOver, and the
    // reason gives both sizes.
    QTest::newRow("rest of a file of another size") << 206 << QByteArray("bytes 1000-5999/6000") << qint64(5000)
                                                    << QByteArray() << QByteArray() << qint64(1000) << qint64(1000)
                                                    << qint64(5000) << QByteArray() << P::StartOver << qint64(6000)
                                                    << "6000 bytes, was 5000";
    // A range that starts at byte 0 when byte 1000 was asked for is refused, even when version and
    // size match.
    QTest::newRow("a range from another offset") << 206 << QByteArray("bytes 0-4999/5000") << qint64(5000) << v1
                                                 << QByteArray() << qint64(1000) << qint64(1000) << qint64(5000) << v1
                                                 << P::Refuse << qint64(-1) << "";
    QTest::newRow("206 without a range") << 206 << QByteArray() << qint64(4000) << v1 << QByteArray() << qint64(1000)
                                         << qint64(1000) << qint64(5000) << v1 << P::Refuse << qint64(-1) << "";
    // "bytes=" is the request's syntax, not the response's, so the parser rejects it and the 206
    // counts as having no range.
    QTest::newRow("206 with a range not read as one") << 206 << QByteArray("bytes=1000-4999/5000") << qint64(4000)
                                                      << v1 << QByteArray() << qint64(1000) << qint64(1000)
                                                      << qint64(5000) << v1 << P::Refuse << qint64(-1) << "";
    QTest::newRow("rest, deflate body") << 206 << QByteArray("bytes 1000-4999/5000") << qint64(4000) << v1
                                        << QByteArray("deflate") << qint64(1000) << qint64(1000) << qint64(5000) << v1
                                        << P::Refuse << qint64(-1) << "encoded";
    // The whole file for an offset.
    QTest::newRow("200 for an offset") << 200 << QByteArray() << qint64(5000) << v2 << QByteArray() << qint64(1000)
                                       << qint64(1000) << qint64(5000) << v1 << P::WriteWhole << qint64(5000) << "";
    // A whole file sent for an offset still needs a length, or it is refused like a new file would
    // be.
    QTest::newRow("200 for an offset, without a length") << 200 << QByteArray() << qint64(-1) << v1 << QByteArray()
                                                         << qint64(1000) << qint64(1000) << qint64(5000) << v1
                                                         << P::Refuse << qint64(-1) << "no size announced";
    // Nothing left to send.
    QTest::newRow("416, the same version whole on disk") << 416 << QByteArray("bytes */5000") << qint64(0) << v1
                                                         << QByteArray() << qint64(5000) << qint64(5000) << qint64(5000)
                                                         << v1 << P::Complete << qint64(5000) << "";
    // With no validator in the 416, the match is by size: bytes on disk, recorded total and range
    // total are all 5000, so what is on disk is taken as the whole file.
    QTest::newRow("416 without a validator, the recorded size on disk")
        << 416 << QByteArray("bytes */5000") << qint64(0) << QByteArray() << QByteArray() << qint64(5000)
        << qint64(5000) << qint64(5000) << v1 << P::Complete << qint64(5000) << "";
    // Without a recorded total, a size match proves nothing, so the action is StartOver with no
    // total to check (announced is -1).
    QTest::newRow("416 without a validator, no size recorded")
        << 416 << QByteArray("bytes */5000") << qint64(0) << QByteArray() << QByteArray() << qint64(5000)
        << qint64(5000) << qint64(0) << QByteArray() << P::StartOver << qint64(-1) << "another or unknown version";
    // The reason here spells out the offset and the total: byte 5000 of a 5000-byte file.
    QTest::newRow("416 of another version") << 416 << QByteArray("bytes */5000") << qint64(0) << v2 << QByteArray()
                                            << qint64(5000) << qint64(5000) << qint64(5000) << v1 << P::StartOver
                                            << qint64(-1) << "nothing from byte 5000 of a file of 5000 bytes";
    // The same version, but 6000 bytes on disk against a 5000-byte file, so the extra bytes cannot
    // be kept.
    QTest::newRow("416, the partial longer than the file") << 416 << QByteArray("bytes */5000") << qint64(0) << v1
                                                           << QByteArray() << qint64(6000) << qint64(6000)
                                                           << qint64(5000) << v1 << P::StartOver << qint64(-1)
                                                           << "same version";
    // A range total of 8000 against the recorded 5000 shows another version, and the reason quotes
    // the old size.
    QTest::newRow("416 of a file of another size than recorded")
        << 416 << QByteArray("bytes */8000") << qint64(0) << v1 << QByteArray() << qint64(5000) << qint64(5000)
        << qint64(5000) << v1 << P::StartOver << qint64(-1) << "(was 5000";
    // No total is recorded, and 8000 is beyond byte 5000, so a 416 that claims there is nothing
    // left from 5000 contradicts itself and is refused.
    QTest::newRow("416 saying there is more of the same file") << 416 << QByteArray("bytes */8000") << qint64(0) << v1
                                                               << QByteArray() << qint64(5000) << qint64(5000)
                                                               << qint64(0) << v1 << P::Refuse << qint64(-1) << "";
    // An empty file with nothing on disk is neither completed nor started over.
    QTest::newRow("416 at byte 0") << 416 << QByteArray("bytes */0") << qint64(0) << QByteArray() << QByteArray()
                                   << qint64(0) << qint64(0) << qint64(0) << QByteArray() << P::Refuse << qint64(-1)
                                   << "";
    // A size of -1 means no partial file, so there are no bytes to take as complete.
    QTest::newRow("416 without a file open") << 416 << QByteArray("bytes */5000") << qint64(0) << v1 << QByteArray()
                                             << qint64(5000) << qint64(-1) << qint64(5000) << v1 << P::Refuse
                                             << qint64(-1) << "";
    // A 416 without a Content-Range gives no total to compare with, so it is refused.
    QTest::newRow("416 without its total") << 416 << QByteArray() << qint64(0) << v1 << QByteArray() << qint64(5000)
                                           << qint64(5000) << qint64(5000) << v1 << P::Refuse << qint64(-1) << "";
    // Any other status.
    for (const int status : {204, 302, 304, 404, 500})
        QTest::addRow("status %d", status) << status << QByteArray() << qint64(10) << v1 << QByteArray() << qint64(1000)
                                           << qint64(1000) << qint64(5000) << v1 << P::Refuse << qint64(-1) << "";
}

void tst_DownloadResponsePolicy::decide()
{
    QFETCH(int, status);
    QFETCH(QByteArray, range);
    QFETCH(qint64, length);
    QFETCH(QByteArray, validator);
    QFETCH(QByteArray, encoding);
    QFETCH(qint64, offset);
    QFETCH(qint64, size);
    QFETCH(qint64, total);
    QFETCH(QByteArray, known);
    QFETCH(DownloadResponsePolicy::Action, action);
    QFETCH(qint64, announced);
    QFETCH(QString, reason);
    DownloadResponse response;
    response.status = status;
    // The header goes through the same parser as the contentRange rows, so malformed ranges here
    // reach decide() as invalid ranges.
    response.range = DownloadResponse::parseRange(range);
    response.length = length;
    response.validator = validator;
    response.encoding = encoding;
    // The braces fill the disk state in the order offset, size, total, validator, matching the
    // column order.
    const DownloadResponsePolicy::Decision decision = DownloadResponsePolicy::decide(response, {offset, size, total, known});
    QCOMPARE(decision.action, action);
    // A total is only checked for an action that keeps or writes bytes: Refuse never has one, and
    // StartOver is checked below only when a row gives one.
    if (action != DownloadResponsePolicy::Refuse && action != DownloadResponsePolicy::StartOver)
        QCOMPARE(decision.total, announced);
    if (action == DownloadResponsePolicy::StartOver && announced >= 0)
        QCOMPARE(decision.total, announced);
    // The reason is matched as a substring, and an empty expected reason skips the check.
    if (!reason.isEmpty())
        QVERIFY2(decision.reason.contains(reason), qPrintable(decision.reason));
}

void tst_DownloadResponsePolicy::contentRange_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("total");
    QTest::newRow("a range of a total") << QByteArray("bytes 100-199/1000") << true << qint64(100) << qint64(1000);
    // With "*" in place of a range, first is -1 while the total is still read.
    QTest::newRow("nothing of a total") << QByteArray("bytes */1000") << true << qint64(-1) << qint64(1000);
    QTest::newRow("a range of an unknown total") << QByteArray("bytes 0-99/*") << true << qint64(0) << qint64(-1);
    // Blanks before, between and after the parts are skipped.
    QTest::newRow("blanks around it") << QByteArray("  bytes   5-9/10 ") << true << qint64(5) << qint64(10);
    // Both numbers need more than 32 bits, so the parse must stay in 64-bit values.
    QTest::newRow("over 4 GiB") << QByteArray("bytes 4294967396-4294967495/8589934592") << true
                                << qint64(4294967396) << qint64(8589934592);
    // Every invalid header reports -1 for both first and total.
    QTest::newRow("empty") << QByteArray() << false << qint64(-1) << qint64(-1);
    QTest::newRow("another unit") << QByteArray("items 0-9/10") << false << qint64(-1) << qint64(-1);
    QTest::newRow("an equals sign") << QByteArray("bytes=0-9/10") << false << qint64(-1) << qint64(-1);
    QTest::newRow("no total") << QByteArray("bytes 0-9") << false << qint64(-1) << qint64(-1);
    // A leading minus is not a first byte, so the whole header is invalid.
    QTest::newRow("a negative first byte") << QByteArray("bytes -5-9/10") << false << qint64(-1) << qint64(-1);
    QTest::newRow("nothing of an unknown total") << QByteArray("bytes */*") << true << qint64(-1) << qint64(-1);
}

void tst_DownloadResponsePolicy::contentRange()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, valid);
    QFETCH(qint64, first);
    QFETCH(qint64, total);
    const DownloadResponse::Range range = DownloadResponse::parseRange(header);
    QCOMPARE(range.valid, valid);
    QCOMPARE(range.first, first);
    QCOMPARE(range.total, total);
}

void tst_DownloadResponsePolicy::validator_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");
    QTest::addColumn<QByteArray>("validator");
    const QByteArray date = "Mon, 07 Dec 2026 10:00:00 GMT";
    // A strong ETag wins over the Last-Modified value and is kept with its quotes.
    QTest::newRow("a strong ETag") << QByteArray("\"abc\"") << date << QByteArray("\"abc\"");
    // A weak ETag ("W/") is not used, so Last-Modified stands in for it.
    QTest::newRow("a weak ETag: the date") << QByteArray("W/\"abc\"") << date << date;
    QTest::newRow("no ETag: the date") << QByteArray() << date << date;
    // With only a weak ETag and no Last-Modified, there is no validator, and the result is an
    // empty array.
    QTest::newRow("a weak ETag and no date: none") << QByteArray("W/\"abc\"") << QByteArray() << QByteArray();
    QTest::newRow("neither") << QByteArray() << QByteArray() << QByteArray();
}

void tst_DownloadResponsePolicy::validator()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);
    QFETCH(QByteArray, validator);
    QCOMPARE(DownloadResponse::validatorOf(etag, lastModified), validator);
}

ORVANTO_TEST_MAIN(tst_DownloadResponsePolicy)
#include "tst_downloadresponsepolicy.moc"
