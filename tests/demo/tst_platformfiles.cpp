// Pictures, videos and packages of the demo platform: Range, If-Range, ETag, and the download
// faults.

#include "demoplatformfixture.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>

// Each test function here talks to one demo platform server, which initTestCase starts once and
// init resets before every test function.
class tst_PlatformFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void ranges_data();
    void ranges();
    void ifRange_data();
    void ifRange();
    void etagPerVersion_data();
    void etagPerVersion();
    void onlyServedFolders_data();
    void onlyServedFolders();
    void downloadFaults_data();
    void downloadFaults();
    void media();

private:
    // Opens a new client for each request on the loopback port of the fixture's server. A false
    // Result means there was no complete reply, such as when the connection fails or closes early.
    httplib::Result get(const QString& path, const httplib::Headers& headers = {});

    DemoPlatformFixture m_demo;
    // Read once in initTestCase. Every body check compares the reply against slices of this
    // buffer.
    QByteArray m_clip; // the file behind kClip
};

// The URL path of clip-a.mp4, which initTestCase reads straight from the server's media folder.
static const QString kClip = QStringLiteral("/media/clip-a.mp4");

httplib::Result tst_PlatformFiles::get(const QString& path, const httplib::Headers& headers)
{
    httplib::Client client("127.0.0.1", m_demo.server().port());
    // Ten seconds is enough for the throttled reply in media(), yet still fails a reply that
    // stalls.
    client.set_read_timeout(10, 0);
    return client.Get(path.toStdString().c_str(), headers);
}

void tst_PlatformFiles::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    QFile f(m_demo.server().mediaDir() + "/clip-a.mp4");
    QVERIFY(f.open(QIODevice::ReadOnly));
    m_clip = f.readAll();
    // Several rows use offset 1000 (bytes=1000- and the fault rows). With a file of 1000 bytes or
    // less, those requests would start at or past the end and get 416.
    QVERIFY(m_clip.size() > 1000);
}

void tst_PlatformFiles::init()
{
    m_demo.reset();
}

void tst_PlatformFiles::ranges_data()
{
    // Qt runs initTestCase before any _data function, so m_clip is already filled here.
    const qint64 size = m_clip.size();
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("length");
    // Columns first and length give the expected slice of the file. For a 5000-byte file, the row
    // "end past the end" expects 206, the body from 10 to 4999, and "bytes 10-4999/5000".
    QTest::newRow("no range") << QString() << 200 << qint64(0) << size;
    QTest::newRow("bytes=0-") << "bytes=0-" << 206 << qint64(0) << size;
    QTest::newRow("bytes=N-") << "bytes=1000-" << 206 << qint64(1000) << size - 1000;
    QTest::newRow("bytes=N-M") << "bytes=10-19" << 206 << qint64(10) << qint64(10);
    QTest::newRow("end past the end") << "bytes=10-99999999" << 206 << qint64(10) << size - 10;
    QTest::newRow("last byte") << QStringLiteral("bytes=%1-").arg(size - 1) << 206 << size - 1 << qint64(1);
    // A suffix range asks for the last 100 bytes, so it starts at size - 100.
    QTest::newRow("suffix") << "bytes=-100" << 206 << size - 100 << qint64(100);
    // A start at or beyond the size matches no byte, so the reply is 416. Here first and length
    // are never read.
    QTest::newRow("at the end") << QStringLiteral("bytes=%1-").arg(size) << 416 << qint64(0) << qint64(0);
    QTest::newRow("past the end") << QStringLiteral("bytes=%1-").arg(size + 5000) << 416 << qint64(0) << qint64(0);
}

void tst_PlatformFiles::ranges()
{
    QFETCH(QString, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, length);
    httplib::Headers headers;
    // An empty range sends no Range header, which should give a plain 200 with the whole file.
    if (!range.isEmpty())
        headers.emplace("Range", range.toStdString());
    const httplib::Result res = get(kClip, headers);
    QVERIFY(res);
    QCOMPARE(res->status, status);
    // Accept-Ranges, ETag and Last-Modified are expected on every reply, including 416.
    QCOMPARE(res->get_header_value("Accept-Ranges"), std::string("bytes"));
    QVERIFY(res->has_header("ETag"));
    QVERIFY(res->has_header("Last-Modified"));
    const QString contentRange = QString::fromStdString(res->get_header_value("Content-Range"));
    if (status == 416) {
        QCOMPARE(contentRange, QStringLiteral("bytes */%1").arg(m_clip.size()));
        return;
    }
    QCOMPARE(QByteArray::fromStdString(res->body), m_clip.mid(int(first), int(length)));
    // Only partial replies carry Content-Range. A full 200 must have none.
    if (status == 206)
        QCOMPARE(contentRange, QStringLiteral("bytes %1-%2/%3").arg(first).arg(first + length - 1).arg(m_clip.size()));
    else
        QVERIFY(contentRange.isEmpty());
}

void tst_PlatformFiles::ifRange_data()
{
    QTest::addColumn<QString>("validator"); // "etag", "date" or a literal value
    QTest::addColumn<int>("status");
    QTest::newRow("same ETag") << "etag" << 206;
    QTest::newRow("same date") << "date" << 206;
    // A made-up ETag or an epoch date does not match the file. The server must then ignore the
    // Range and send the whole file with 200.
    QTest::newRow("other ETag") << "\"0-0\"" << 200;
    QTest::newRow("other date") << "Thu, 01 Jan 1970 00:00:00 GMT" << 200;
}

void tst_PlatformFiles::ifRange()
{
    QFETCH(QString, validator);
    QFETCH(int, status);
    // A first plain request fetches the file's current ETag and Last-Modified, which the matching
    // rows send back.
    const httplib::Result head = get(kClip);
    QVERIFY(head);
    const std::string value = validator == "etag"   ? head->get_header_value("ETag")
                              : validator == "date" ? head->get_header_value("Last-Modified")
                                                    : validator.toStdString();
    const httplib::Result res = get(kClip, {{"Range", "bytes=500-"}, {"If-Range", value}});
    QVERIFY(res);
    QCOMPARE(res->status, status);
    // A 206 must hold the bytes from 500 on. A 200 must hold the whole file.
    QCOMPARE(QByteArray::fromStdString(res->body), status == 206 ? m_clip.mid(500) : m_clip);
}

void tst_PlatformFiles::etagPerVersion_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("untouched: same ETag") << QString();
    QTest::newRow("rewritten within its second") << "rewrite";
    QTest::newRow("another file of its size and time") << "replace";
}

void tst_PlatformFiles::etagPerVersion()
{
    // Two versions of one size and one modification second (which is all Last-Modified says)
    // still get two ETags: the time counts to the nanosecond, and the inode counts.
    QFETCH(QString, change);
    const QString name = QStringLiteral("etag-check.mp4");
    const QString path = m_demo.server().mediaDir() + QLatin1Char('/') + name;
    // Removes the test file on every exit, including an early return from a failed QVERIFY.
    const auto cleanup = qScopeGuard([&] { QFile::remove(path); });
    // Writes 1000 bytes of one character, then sets the modification time to the fixed second
    // 1700000000 plus the given nanoseconds. The access time is left as it is. Returns false if
    // opening, writing or utimensat fails.
    const auto writeAt = [](const QString& file, char fill, long nanoseconds) {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(QByteArray(1000, fill)) != 1000)
            return false;
        out.close();
        const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, nanoseconds}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0) == 0;
    };
    // The first version is set to 0.1 s past the fixed second.
    QVERIFY(writeAt(path, 'a', 100000000));
    const httplib::Result before = get(QLatin1String("/media/") + name);
    QVERIFY(before);
    if (change == QLatin1String("rewrite")) {
        // Same path and same second, but 0.6 s instead of 0.1 s. Only the nanoseconds differ.
        QVERIFY(writeAt(path, 'b', 600000000));
    } else if (change == QLatin1String("replace")) {
        // Writes a second file with the same size, second and nanoseconds, then renames it over
        // the first. Only the inode differs.
        QVERIFY(writeAt(path + QStringLiteral(".new"), 'b', 100000000));
        QVERIFY(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()) == 0);
    }
    const httplib::Result after = get(QLatin1String("/media/") + name);
    QVERIFY(after);
    // The second is the same in every row, so Last-Modified never changes. Only the ETag can tell
    // the versions apart.
    QCOMPARE(after->get_header_value("Last-Modified"), before->get_header_value("Last-Modified"));
    // The ETags must match in the untouched row and differ in both changed rows.
    QCOMPARE(after->get_header_value("ETag") == before->get_header_value("ETag"), change.isEmpty());
}

void tst_PlatformFiles::onlyServedFolders_data()
{
    QTest::addColumn<QString>("path");
    // Every path here must get 404: escapes from the media folder (plain or with encoded slashes),
    // a hidden dot file, a seed file at the root, and a missing file.
    QTest::newRow("dot dot") << "/media/../pki/ca.key";
    QTest::newRow("encoded dot dot") << "/media/..%2Fpki%2Fca.key";
    QTest::newRow("hidden") << "/media/.prepare.lock";
    // Rejected even though it resolves to the served clip after the dot dot.
    QTest::newRow("sub folder") << "/update/../media/clip-a.mp4";
    QTest::newRow("seed") << "/users.json";
    QTest::newRow("missing") << "/media/none.png";
}

void tst_PlatformFiles::onlyServedFolders()
{
    QFETCH(QString, path);
    httplib::Client client("127.0.0.1", m_demo.server().port());
    const httplib::Result res = client.Get(path.toStdString().c_str());
    QVERIFY(res);
    QCOMPARE(res->status, 404);
}

void tst_PlatformFiles::downloadFaults_data()
{
    const qint64 size = m_clip.size();
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("complete"); // the reply arrives in full
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contentRange");
    QTest::addColumn<bool>("sameBytes"); // the body is the file's bytes from 1000 on
    QTest::newRow("ignore range") << int(demo::Fault::IgnoreRange) << true << 200 << QString() << false;
    // The body is the right bytes, but the header is shifted by 100. For a 5000-byte file it reads
    // "bytes 1100-5099/5000".
    QTest::newRow("wrong content range") << int(demo::Fault::WrongContentRange) << true << 206
                                         << QStringLiteral("bytes 1100-%1/%2").arg(size + 99).arg(size) << true;
    QTest::newRow("416") << int(demo::Fault::RangeNotSatisfiable) << true << 416
                         << QStringLiteral("bytes */%1").arg(size) << false;
    // A cut body and a dropped connection give no complete reply, so the other columns are unused.
    QTest::newRow("cut short") << int(demo::Fault::CutShort) << false << 0 << QString() << false;
    // The range header is correct for the size, but the bytes differ from the file.
    QTest::newRow("content changed") << int(demo::Fault::ContentChanged) << true << 206
                                     << QStringLiteral("bytes 1000-%1/%2").arg(size - 1).arg(size) << false;
    // This row expects the 500 reply to carry the file's bytes from 1000 on.
    QTest::newRow("HTTP 500") << int(demo::Fault::Http500) << true << 500 << QString() << true;
    QTest::newRow("dropped") << int(demo::Fault::DropConnection) << false << 0 << QString() << false;
}

void tst_PlatformFiles::downloadFaults()
{
    QFETCH(int, kind);
    QFETCH(bool, complete);
    QFETCH(int, status);
    QFETCH(QString, contentRange);
    QFETCH(bool, sameBytes);
    // Validators taken before the fault is set, for the content-changed check below.
    const httplib::Result before = get(kClip);
    QVERIFY(before);
    demo::Fault fault;
    fault.kind = demo::Fault::Kind(kind);
    // The fault applies to kClip on the requests that follow.
    m_demo.server().setFault(kClip, fault);

    const httplib::Result res = get(kClip, {{"Range", "bytes=1000-"}});
    QCOMPARE(bool(res), complete);
    if (!complete)
        return;
    QCOMPARE(res->status, status);
    QCOMPARE(QString::fromStdString(res->get_header_value("Content-Range")), contentRange);
    const QByteArray body = QByteArray::fromStdString(res->body);
    QCOMPARE(body == m_clip.mid(1000), sameBytes);
    // Ignoring the range means the whole file, not just a body that differs from the slice.
    if (fault.kind == demo::Fault::IgnoreRange)
        QCOMPARE(body, m_clip);
    if (fault.kind == demo::Fault::ContentChanged) {
        QVERIFY(res->get_header_value("ETag") != before->get_header_value("ETag"));
        QVERIFY(res->get_header_value("Last-Modified") != before->get_header_value("Last-Modified"));
        // The changed content keeps the length of the requested range.
        QCOMPARE(body.size(), m_clip.size() - 1000);
    }
}

void tst_PlatformFiles::media()
{
    // Throttled: about a second for 40 KiB at 32 KiB/s, the bytes unchanged.
    demo::Fault throttle;
    throttle.kind = demo::Fault::Throttle;
    // 40960 bytes at 32768 bytes per second should take about 1.25 s. The check only asks for at
    // least 900 ms, so a slow machine cannot fail it.
    throttle.bytesPerSecond = 32 * 1024;
    m_demo.server().setFault(kClip, throttle);
    QElapsedTimer timer;
    timer.start();
    const httplib::Result slow = get(kClip, {{"Range", "bytes=0-40959"}});
    QVERIFY(slow);
    QCOMPARE(QByteArray::fromStdString(slow->body), m_clip.left(40960));
    QVERIFY2(timer.elapsed() >= 900, qPrintable(QString::number(timer.elapsed())));

    // A cut body delivers exactly cutAfter bytes before the connection closes.
    demo::Fault cut;
    cut.kind = demo::Fault::CutShort;
    // The cut comes after 5000 bytes, well inside the file.
    cut.cutAfter = 5000;
    m_demo.server().setFault(kClip, cut);
    QByteArray received;
    httplib::Client client("127.0.0.1", m_demo.server().port());
    // The receiver keeps each chunk as it arrives, so the bytes before the close are kept even
    // though the Result fails. Returning true keeps the download going.
    const httplib::Result res = client.Get(kClip.toStdString().c_str(), [&](const char* data, size_t n) {
        received.append(data, int(n));
        return true;
    });
    QVERIFY(!res);
    QCOMPARE(received, m_clip.left(5000));

    // Pictures are real PNG files.
    m_demo.server().clearFaults();
    for (const char* picture : {"/media/cover-1.png", "/media/avatar-1.png", "/media/advert-4.png"}) {
        const httplib::Result png = get(QLatin1String(picture));
        QVERIFY2(png && png->status == 200, picture);
        QCOMPARE(png->get_header_value("Content-Type"), std::string("image/png"));
        // Checks the first four bytes of the PNG file signature.
        QVERIFY(QByteArray::fromStdString(png->body).startsWith("\x89PNG"));
    }
}

ORVANTO_TEST_MAIN(tst_PlatformFiles)
#include "tst_platformfiles.moc"
