// The platform's replies read by the client's own HTTP reader: every way a body can be
// framed, error statuses with Qt's codes, cut and malformed replies failing instead of
// passing, and a body larger than the read buffer arriving whole as it is read.

#include "boundedhttpreply.h"
#include "boundednetworkmanager.h"
#include "cannedserver.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

namespace {

// Splits the body into pieces of `piece` bytes, each written as its size in hex, CRLF, the bytes,
// CRLF, then closes with a zero-size chunk and an empty trailer. For example, "hello" with piece 3
// gives "3\r\nhel\r\n2\r\nlo\r\n0\r\n\r\n"; an empty body gives only the closing "0\r\n\r\n".
QByteArray chunked(const QByteArray& body, int piece)
{
    QByteArray framed;
    for (int at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        // The size is lower-case hex with no leading zeros: a full piece of 100000 bytes is
        // announced as "186a0".
        framed += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return framed + "0\r\n\r\n";
}

// Decimal counters separated by spaces, so each stretch of the body differs and a lost, doubled or
// moved block changes its hash. The loop stops at the first size reaching 4 MiB, so the body can
// be a few bytes longer than that.
QByteArray largeBody()
{
    QByteArray body;
    for (int i = 0; body.size() < 4 * 1024 * 1024; ++i)
        body += QByteArray::number(i) + ' ';
    return body;
}

} // namespace

class tst_BoundedHttpReply : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        orvanto::test::installGuard();
        // QSignalSpy can only record the finished signal's QNetworkReply* argument once the type
        // is registered, and value<QNetworkReply*>() below reads it back.
        qRegisterMetaType<QNetworkReply*>();
    }
    void replies_data();
    void replies();
    void request();
};

// Each row gives the raw bytes the server writes before closing, the error and status the reply
// must end with, and the body the reader must have handed over by then, even when the reply fails.
void tst_BoundedHttpReply::replies_data()
{
    QTest::addColumn<QByteArray>("reply");  // what the server writes before it closes
    QTest::addColumn<qint64>("readBuffer"); // 0: unbounded
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QByteArray hello = "hello";
    const QByteArray large = largeBody();
    const auto none = QNetworkReply::NoError;
    const auto protocol = QNetworkReply::ProtocolFailure;
    const auto cut = QNetworkReply::RemoteHostClosedError;

    QTest::newRow("length") << ok + "Content-Length: 5\r\n\r\nhello" << qint64(0) << none << 200 << hello;
    QTest::newRow("length, bytes after the body") << ok + "Content-Length: 5\r\n\r\nhello world" << qint64(0) << none
                                                  << 200 << hello;
    QTest::newRow("chunked, extension and trailer")
        << ok + "Transfer-Encoding: chunked\r\n\r\n3;name=value\r\nhel\r\n2\r\nlo\r\n0\r\nX-Trailer: 1\r\n\r\n"
        << qint64(0) << none << 200 << hello;
    // With no length and no chunking the body runs until the server closes, which the handler
    // always does right after writing.
    QTest::newRow("until close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << qint64(0) << none << 200 << hello;
    // The 100 interim reply is passed over: the status reported is the final 200.
    QTest::newRow("interim reply first") << "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 5\r\n\r\nhello"
                                         << qint64(0) << none << 200 << hello;
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << qint64(0) << none << 204
                                << QByteArray();
    // A read buffer of 64 KiB against a body of over 4 MiB: the test also checks that no more than
    // the buffer is ever held at once.
    QTest::newRow("large body, small read buffer")
        << ok + "Content-Length: " + QByteArray::number(large.size()) + "\r\n\r\n" + large << qint64(64 * 1024) << none
        << 200 << large;
    // Each 100000-byte chunk is larger than the read buffer, so a single chunk has to be handed
    // over across several reads.
    QTest::newRow("large chunked body, small read buffer")
        << ok + "Transfer-Encoding: chunked\r\n\r\n" + chunked(large, 100000) << qint64(64 * 1024) << none << 200
        << large;
    QTest::newRow("large body until close, small read buffer")
        << "HTTP/1.1 200 OK\r\n\r\n" + large << qint64(64 * 1024) << none << 200 << large;

    QTest::newRow("not found, with its body") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone")
                                              << qint64(0) << QNetworkReply::ContentNotFoundError << 404
                                              << QByteArray("gone");
    QTest::newRow("service unavailable") << QByteArray("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n") << qint64(0)
                                         << QNetworkReply::ServiceUnavailableError << 503 << QByteArray();
    QTest::newRow("unknown server error") << QByteArray("HTTP/1.1 599 Odd\r\nContent-Length: 0\r\n\r\n") << qint64(0)
                                          << QNetworkReply::UnknownServerError << 599 << QByteArray();

    // In the cut rows the bytes that did arrive are still delivered, and a status already read
    // stays reported.
    QTest::newRow("cut length body") << ok + "Content-Length: 10\r\n\r\nhello" << qint64(0) << cut << 200 << hello;
    QTest::newRow("cut chunked body") << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel" << qint64(0) << cut << 200
                                      << QByteArray("hel");
    QTest::newRow("cut before the last chunk") << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n" << qint64(0)
                                               << cut << 200 << hello;
    // Status 0 means no complete status line was accepted.
    QTest::newRow("cut in the headers") << ok + "Content-Len" << qint64(0) << cut << 0 << QByteArray();
    QTest::newRow("no reply") << QByteArray() << qint64(0) << cut << 0 << QByteArray();

    // Seventeen hex digits cannot fit in 64 bits; the next row fits in 64 bits but is negative as
    // a signed qint64. Neither may be taken as a size.
    QTest::newRow("chunk size past 64 bits") << ok + "Transfer-Encoding: chunked\r\n\r\n10000000000000001\r\n"
                                             << qint64(0) << protocol << 200 << QByteArray();
    QTest::newRow("chunk size negative as 64 bits") << ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n"
                                                    << qint64(0) << protocol << 200 << QByteArray();
    QTest::newRow("chunk size not hex") << ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" << qint64(0) << protocol
                                        << 200 << QByteArray();
    // The chunk announces 2 bytes but five follow before its CRLF: the 2 announced bytes are
    // delivered, then the reply fails.
    QTest::newRow("chunk without its end") << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n"
                                           << qint64(0) << protocol << 200 << QByteArray("he");
    // A clash in the headers fails the reply before its status is reported, so status stays 0 even
    // though the status line was valid.
    QTest::newRow("two lengths") << ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!" << qint64(0)
                                 << protocol << 0 << QByteArray();
    QTest::newRow("length not a number") << ok + "Content-Length: 5x\r\n\r\nhello" << qint64(0) << protocol << 0
                                         << QByteArray();
    QTest::newRow("other transfer coding") << ok + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n" << qint64(0)
                                           << protocol << 0 << QByteArray();
    QTest::newRow("status of four digits") << QByteArray("HTTP/1.1 2000 OK\r\n\r\n") << qint64(0) << protocol << 0
                                           << QByteArray();
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-server\r\n\r\n") << qint64(0) << protocol << 0 << QByteArray();
    QTest::newRow("header without a name") << ok + ": value\r\n\r\n" << qint64(0) << protocol << 0 << QByteArray();
    QTest::newRow("protocol switch") << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << qint64(0)
                                     << protocol << 0 << QByteArray();

    QByteArray manyHeaders = ok;
    // Each filler line adds 22 bytes, so the headers end up past kMaxHeaderBytes by fewer than 22
    // bytes.
    while (manyHeaders.size() <= BoundedHttpReply::kMaxHeaderBytes)
        manyHeaders += "X-Filler: 0123456789\r\n";
    QTest::newRow("headers past their bound") << manyHeaders + "\r\n" << qint64(0) << protocol << 0 << QByteArray();
    // One header line twice the bound that never ends: the reader has to give up without waiting
    // for its line end.
    QTest::newRow("line past the bound") << ok + "X-Long: " + QByteArray(2 * BoundedHttpReply::kMaxHeaderBytes, 'a')
                                         << qint64(0) << protocol << 0 << QByteArray();
    QByteArray trailers = ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n";
    // The headers here are short, so once the whole reply passes twice the bound the trailers
    // alone are past it too; status stays 200 because the headers had already been accepted.
    while (trailers.size() <= 2 * BoundedHttpReply::kMaxHeaderBytes)
        trailers += "X-Trailer: 0123456789\r\n";
    QTest::newRow("trailers past their bound") << trailers + "\r\n" << qint64(0) << protocol << 200 << QByteArray();
}

// The body is read as it arrives (as the client's readers do), so that a read buffer smaller
// than the body holds the server back without losing a byte.
void tst_BoundedHttpReply::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, readBuffer);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    CannedServer server;
    // Closing right after writing is what ends the until-close bodies and what makes the cut rows
    // cut.
    server.setHandler([reply](QTcpSocket* socket, const CannedServer::Request&) {
        socket->write(reply);
        socket->disconnectFromHost();
    });
    BoundedNetworkManager manager;
    QSignalSpy finished(&manager, &QNetworkAccessManager::finished);
    QNetworkReply* answer = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/reply"))));
    // The manager has to answer with its own reader, not a reply from Qt's HTTP stack.
    QVERIFY(qobject_cast<BoundedHttpReply*>(answer));
    // 0 leaves the buffer unbounded, as QNetworkReply defines it.
    answer->setReadBufferSize(readBuffer);
    QByteArray received;
    qint64 mostHeld = 0;
    connect(answer, &QNetworkReply::readyRead, this, [&] {
        // bytesAvailable is taken before readAll empties the buffer; emptying it is what lets the
        // reader take more from the socket.
        mostHeld = std::max(mostHeld, answer->bytesAvailable());
        received += answer->readAll();
    });
    // 30 seconds leaves room for the 4 MiB rows under a small read buffer.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(finished.at(0).at(0).value<QNetworkReply*>(), answer);
    // Picks up bytes that were still buffered when finished was emitted.
    received += answer->readAll();
    // deleteLater keeps the reply valid for the checks below; it is destroyed on the next pass of
    // the event loop.
    answer->deleteLater();

    QCOMPARE(answer->error(), error);
    QCOMPARE(answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    // Bodies over 1 KiB are compared by SHA-1 so that a failure does not print megabytes of data.
    if (body.size() > 1024)
        QCOMPARE(QCryptographicHash::hash(received, QCryptographicHash::Sha1),
                 QCryptographicHash::hash(body, QCryptographicHash::Sha1));
    else
        QCOMPARE(received, body);
    // The bound is checked only when one was set; mostHeld is printed if it is exceeded.
    if (readBuffer > 0)
        QVERIFY2(mostHeld <= readBuffer, qPrintable(QString::number(mostHeld)));
}

// What goes on the wire: the method, the target with its query, the announced body, and the
// request's own headers.
void tst_BoundedHttpReply::request()
{
    QByteArray seen;
    CannedServer server;
    server.setHandler([&seen](QTcpSocket* socket, const CannedServer::Request& request) {
        // The target and the body are joined by a space so that a single comparison checks both.
        seen = request.target + ' ' + request.body;
        CannedServer::send(socket, "200 OK", CannedServer::lengthHeader("{}"), "{}");
        socket->disconnectFromHost();
    });
    BoundedNetworkManager manager;
    QSignalSpy finished(&manager, &QNetworkAccessManager::finished);
    // The query holds percent-escaped bytes; the expected target shows they must go out exactly as
    // written, neither decoded nor escaped again.
    QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/user/main/login?a=1&b=%E4%BD%A0")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = manager.post(request, QByteArray(R"({"user_name":"s"})"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    reply->deleteLater();
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("{}"));
    // The Content-Length header of the reply is parsed into a number: "{}" is 2 bytes.
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 2);
    QCOMPARE(seen, QByteArray(R"(/user/main/login?a=1&b=%E4%BD%A0 {"user_name":"s"})"));
}

ORVANTO_TEST_MAIN(tst_BoundedHttpReply)
#include "tst_boundedhttpreply.moc"
