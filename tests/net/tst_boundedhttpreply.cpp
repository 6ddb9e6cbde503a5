// The platform's replies read by the client's own HTTP reader: every way a body can be
// framed, error statuses with Qt's codes, cut, malformed and loosely framed replies failing
// instead of passing, a body larger than the read buffer arriving whole as it is read, the
// bound holding when nobody sets one, connections kept between replies only when that is
// safe, the owner deleting the reply from any of its signals, the request on the wire, and
// certificates refused or trusted as the request says.

#include "cannedserver.h"
#include "configdata.h"
#include "constants.h"
#include "download/download.h"
#include "keptopenserver.h"
#include "net/boundedhttpreply.h"
#include "net/boundednetworkmanager.h"
#include "net/httpconnectionpool.h"
#include "platform/paths.h"
#include "postdatajson.h"
#include "postdataurlencoded.h"
#include "scriptedserver.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>

#include <poll.h>

namespace {

QByteArray chunked(const QByteArray& body, int piece)
{
    QByteArray framed;
    for (int at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        framed += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return framed + "0\r\n\r\n";
}

QByteArray largeBody()
{
    QByteArray body;
    for (int i = 0; body.size() < 4 * 1024 * 1024; ++i)
        body += QByteArray::number(i) + ' ';
    return body;
}

QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(ORVANTO_SOURCE_DIR "/tests/fixtures/tls/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The server answers GET /next with "next", any other request with reply, closing after it
// when asked to.
void answerFirstThenNext(KeptOpenServer& server, const QByteArray& reply, bool serverCloses)
{
    server.setHandler([reply, serverCloses](QTcpSocket* socket, const KeptOpenServer::Request& request) {
        if (request.head.startsWith("GET /next ")) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext");
            return;
        }
        socket->write(reply);
        if (serverCloses)
            socket->disconnectFromHost();
    });
}

// Waits for the reply to finish and takes its body; the reply is deleted later.
QByteArray finishedBody(QNetworkReply* reply)
{
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 30000))
        return QByteArrayLiteral("(not finished)");
    reply->deleteLater();
    return reply->readAll();
}

// Waits, without running the event loop, until the client's open connection has bytes or its
// server's close waiting in the socket that Qt has not read: what the client would find if
// its thread were busy while the server spoke.
bool waitForUnread()
{
    for (QTcpSocket* socket : HttpConnectionPool::forThisThread()->findChildren<QTcpSocket*>()) {
        if (socket->state() != QAbstractSocket::ConnectedState || socket->socketDescriptor() < 0)
            continue;
        pollfd entry{int(socket->socketDescriptor()), POLLIN | POLLRDHUP, 0};
        return ::poll(&entry, 1, 10000) == 1;
    }
    return true; // none open: the client has let it go already
}

// Waits, bounded, for a flag set by another thread.
bool waitForFlag(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 2000 && !flag; ++i)
        QThread::msleep(5);
    return flag;
}

} // namespace

class tst_BoundedHttpReply : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        orvanto::test::installGuard();
        qRegisterMetaType<QNetworkReply*>();
    }
    void replies_data();
    void replies();
    void boundWithoutCaller_data();
    void boundWithoutCaller();
    void keptAlive_data();
    void keptAlive();
    void unaskedBytes_data();
    void unaskedBytes();
    void postNeverSentTwice_data();
    void postNeverSentTwice();
    void getSentAgain();
    void serverKeepAliveTimeout();
    void keptPastItsTime_data();
    void keptPastItsTime();
    void tenRequests();
    void perOriginCap();
    void capAfterDrop();
    void waitBounded();
    void pagesBesideDownloads_data();
    void pagesBesideDownloads();
    void idleClose();
    void deleteInSignal_data();
    void deleteInSignal();
    void request_data();
    void request();
    void tls_data();
    void tls();
};

void tst_BoundedHttpReply::replies_data()
{
    QTest::addColumn<QByteArray>("reply");  // what the server writes before it closes
    QTest::addColumn<qint64>("readBuffer"); // 0: the reply's own bound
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
    QTest::newRow("until close") << QByteArray("HTTP/1.0 200 OK\r\n\r\nhello") << qint64(0) << none << 200 << hello;
    QTest::newRow("interim reply first") << "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 5\r\n\r\nhello"
                                         << qint64(0) << none << 200 << hello;
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << qint64(0) << none << 204
                                << QByteArray();
    QTest::newRow("large body, small read buffer")
        << ok + "Content-Length: " + QByteArray::number(large.size()) + "\r\n\r\n" + large << qint64(64 * 1024) << none
        << 200 << large;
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

    QTest::newRow("cut length body") << ok + "Content-Length: 10\r\n\r\nhello" << qint64(0) << cut << 200 << hello;
    QTest::newRow("cut chunked body") << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel" << qint64(0) << cut << 200
                                      << QByteArray("hel");
    QTest::newRow("cut before the last chunk") << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n" << qint64(0)
                                               << cut << 200 << hello;
    QTest::newRow("cut in the headers") << ok + "Content-Len" << qint64(0) << cut << 0 << QByteArray();
    QTest::newRow("no reply") << QByteArray() << qint64(0) << cut << 0 << QByteArray();

    QTest::newRow("chunk size past 64 bits") << ok + "Transfer-Encoding: chunked\r\n\r\n10000000000000001\r\n"
                                             << qint64(0) << protocol << 200 << QByteArray();
    QTest::newRow("chunk size negative as 64 bits") << ok + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n"
                                                    << qint64(0) << protocol << 200 << QByteArray();
    QTest::newRow("chunk size not hex") << ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" << qint64(0) << protocol
                                        << 200 << QByteArray();
    QTest::newRow("chunk without its end") << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nhello\r\n0\r\n\r\n"
                                           << qint64(0) << protocol << 200 << QByteArray("he");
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
    QTest::newRow("version HTTP/1.2") << QByteArray("HTTP/1.2 200 OK\r\nContent-Length: 5\r\n\r\nhello") << qint64(0)
                                      << protocol << 0 << QByteArray();
    QTest::newRow("version HTTP/1.10") << QByteArray("HTTP/1.10 200 OK\r\nContent-Length: 5\r\n\r\nhello")
                                       << qint64(0) << protocol << 0 << QByteArray();
    // A bare LF ends a line wherever one ends; a bare CR ends none, and is refused.
    QTest::newRow("bare LF in the headers") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 5\n\nhello") << qint64(0)
                                            << none << 200 << hello;
    QTest::newRow("bare LF after chunk data") << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\n0\r\n\r\n"
                                              << qint64(0) << none << 200 << hello;
    QTest::newRow("bare LF throughout, chunked")
        << QByteArray("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nhel\n2;x=y\nlo\n0\nX-Trailer: 1\n\n")
        << qint64(0) << none << 200 << hello;
    QTest::newRow("bare CR ending the status line")
        << QByteArray("HTTP/1.1 200 OK\rContent-Length: 5\r\n\r\nhello") << qint64(0) << protocol << 0 << QByteArray();
    QTest::newRow("bare CR inside a header") << ok + "X-Odd: a\rb\r\nContent-Length: 5\r\n\r\nhello" << qint64(0)
                                             << protocol << 0 << QByteArray();
    QTest::newRow("bare CR ending a chunk size") << ok + "Transfer-Encoding: chunked\r\n\r\n5\rX\nhello\r\n0\r\n\r\n"
                                                 << qint64(0) << protocol << 200 << QByteArray();
    // 18 digits are the most a length may have; more are refused, not read as a huge body.
    QTest::newRow("length of 19 digits") << ok + "Content-Length: 1000000000000000005\r\n\r\nhello" << qint64(0)
                                         << protocol << 0 << QByteArray();
    QTest::newRow("empty length") << ok + "Content-Length:\r\n\r\nhello" << qint64(0) << protocol << 0
                                  << QByteArray();
    QTest::newRow("empty length, then a valid one") << ok + "Content-Length: \r\nContent-Length: 5\r\n\r\nhello"
                                                    << qint64(0) << protocol << 0 << QByteArray();
    QTest::newRow("protocol switch") << QByteArray("HTTP/1.1 101 Switching Protocols\r\n\r\n") << qint64(0)
                                     << protocol << 0 << QByteArray();

    QByteArray manyHeaders = ok;
    while (manyHeaders.size() <= BoundedHttpReply::kMaxHeaderBytes)
        manyHeaders += "X-Filler: 0123456789\r\n";
    QTest::newRow("headers past their bound") << manyHeaders + "\r\n" << qint64(0) << protocol << 0 << QByteArray();
    QTest::newRow("line past the bound") << ok + "X-Long: " + QByteArray(2 * BoundedHttpReply::kMaxHeaderBytes, 'a')
                                         << qint64(0) << protocol << 0 << QByteArray();
    QByteArray trailers = ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n";
    while (trailers.size() <= 2 * BoundedHttpReply::kMaxHeaderBytes)
        trailers += "X-Trailer: 0123456789\r\n";
    QTest::newRow("trailers past their bound") << trailers + "\r\n" << qint64(0) << protocol << 200 << QByteArray();
    // The chunk-size lines of a body count against no bound of the headers: each is a line
    // of its own, however many come.
    QByteArray small;
    QByteArray smallChunks = ok + "Transfer-Encoding: chunked\r\n\r\n";
    while (smallChunks.size() <= 3 * BoundedHttpReply::kMaxHeaderBytes) {
        small += char('a' + small.size() % 26);
        smallChunks += "1\r\n" + small.right(1) + "\r\n";
    }
    QTest::newRow("many one-byte chunks, then a trailer") << smallChunks + "0\r\nX-Trailer: 1\r\n\r\n" << qint64(0) << none
                                                          << 200 << small;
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
    server.setHandler([reply](QTcpSocket* socket, const CannedServer::Request&) {
        socket->write(reply);
        socket->disconnectFromHost();
    });
    BoundedNetworkManager manager;
    QSignalSpy finished(&manager, &QNetworkAccessManager::finished);
    QNetworkReply* answer = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/reply"))));
    QVERIFY(qobject_cast<BoundedHttpReply*>(answer));
    answer->setReadBufferSize(readBuffer);
    QByteArray received;
    qint64 mostHeld = 0;
    connect(answer, &QNetworkReply::readyRead, this, [&] {
        mostHeld = std::max(mostHeld, answer->bytesAvailable());
        received += answer->readAll();
    });
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(finished.at(0).at(0).value<QNetworkReply*>(), answer);
    received += answer->readAll();
    answer->deleteLater();

    QCOMPARE(answer->error(), error);
    QCOMPARE(answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    if (body.size() > 1024)
        QCOMPARE(QCryptographicHash::hash(received, QCryptographicHash::Sha1),
                 QCryptographicHash::hash(body, QCryptographicHash::Sha1));
    else
        QCOMPARE(received, body);
    if (readBuffer > 0)
        QVERIFY2(mostHeld <= readBuffer, qPrintable(QString::number(mostHeld)));
}

// A reply that nobody reads, with no read buffer set or one of 0, holds no more than the
// reply's own bound: the rest of the body waits at the server, and the reply does not end.
void tst_BoundedHttpReply::boundWithoutCaller_data()
{
    QTest::addColumn<qint64>("readBuffer"); // -1: as the manager leaves it
    QTest::newRow("as the manager leaves it") << qint64(-1);
    QTest::newRow("0") << qint64(0);
}

void tst_BoundedHttpReply::boundWithoutCaller()
{
    QFETCH(qint64, readBuffer);
    const qint64 bound = BoundedHttpReply::kDefaultReadBufferBytes;
    KeptOpenServer server;
    server.setHandler([bound](QTcpSocket* socket, const KeptOpenServer::Request&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(bound + 1) + "\r\n\r\n");
        socket->write(QByteArray(int(bound + 1), 'x'));
    });
    BoundedNetworkManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/large")))));
    if (readBuffer >= 0)
        reply->setReadBufferSize(readBuffer);
    QTRY_VERIFY_WITH_TIMEOUT(reply->bytesAvailable() >= bound, 30000);
    QCOMPARE(reply->bytesAvailable(), bound);
    QVERIFY(!reply->isFinished());
    reply->abort();
}

// A connection serves the next request only after a reply whose framing ended cleanly and
// that left nothing behind; the next reply always gets its own bytes. The server keeps every
// connection open unless the row says otherwise, so only the framing ends a reply.
void tst_BoundedHttpReply::keptAlive_data()
{
    QTest::addColumn<bool>("head");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("serverCloses");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("connections");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("length") << false << ok + "Content-Length: 5\r\n\r\nhello" << false << 200 << QByteArray("hello") << 1;
    QTest::newRow("chunked") << false << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" << false << 200
                             << QByteArray("hello") << 1;
    QTest::newRow("HEAD, with the length of the body it would have")
        << true << ok + "Content-Length: 5\r\n\r\n" << false << 200 << QByteArray() << 1;
    QTest::newRow("not modified, with a length")
        << false << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n") << false << 304 << QByteArray()
        << 1;
    QTest::newRow("no content") << false << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << 204 << QByteArray()
                                << 1;
    QTest::newRow("error status with its body")
        << false << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone") << false << 404
        << QByteArray("gone") << 1;
    QTest::newRow("Connection: close") << false << ok + "Connection: close\r\nContent-Length: 5\r\n\r\nhello" << false
                                       << 200 << QByteArray("hello") << 2;
    QTest::newRow("HTTP/1.0") << false << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << 200
                              << QByteArray("hello") << 2;
    QTest::newRow("chunked and a length") << false
                                          << ok + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
                                          << false << 200 << QByteArray("hello") << 2;
    QTest::newRow("no content that announces a body")
        << false << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n") << false << 204 << QByteArray()
        << 2;
    QTest::newRow("bytes after the body") << false << ok + "Content-Length: 5\r\n\r\nhelloHTTP/1.1 200 OK\r\n\r\nstray"
                                          << false << 200 << QByteArray("hello") << 2;
    QTest::newRow("server closes after the reply") << false << ok + "Content-Length: 5\r\n\r\nhello" << true << 200
                                                   << QByteArray("hello") << 2;
}

void tst_BoundedHttpReply::keptAlive()
{
    QFETCH(bool, head);
    QFETCH(QByteArray, reply);
    QFETCH(bool, serverCloses);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, connections);

    KeptOpenServer server;
    answerFirstThenNext(server, reply, serverCloses);
    BoundedNetworkManager manager;
    const QNetworkRequest firstRequest(QUrl(server.baseUrl() + QStringLiteral("/first")));
    QNetworkReply* first = head ? manager.head(firstRequest) : manager.get(firstRequest);
    QCOMPARE(finishedBody(first), body);
    QCOMPARE(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);

    QNetworkReply* next = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/next"))));
    QCOMPARE(finishedBody(next), QByteArray("next"));
    QCOMPARE(next->error(), QNetworkReply::NoError);
    QCOMPARE(server.connections(), connections);
}

// Every byte belongs to a request: what a server sends that nobody asked for, arriving while the
// client's thread is still busy with the reply before it (a slow handler that then sends the
// next request), is never read as the next request's reply.
void tst_BoundedHttpReply::unaskedBytes_data()
{
    QTest::addColumn<QByteArray>("first"); // the reply to GET /first
    QTest::addColumn<QByteArray>("after"); // sent once the client has read it
    QTest::addColumn<int>("status");

    const QByteArray unasked = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nunasked";
    QTest::newRow("a second reply after the first") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst")
                                                    << unasked << 200;
    QTest::newRow("the body a 204 announced, after it")
        << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: " + QByteArray::number(unasked.size()) + "\r\n\r\n")
        << unasked << 204;
}

void tst_BoundedHttpReply::unaskedBytes()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, after);
    QFETCH(int, status);

    std::atomic<bool> firstRead{false};
    std::atomic<bool> afterSent{false};
    ScriptedServer server([&](ScriptedServer::Connection& connection) {
        while (connection.readRequest()) {
            const QByteArray target = connection.target();
            if (target == "/first") {
                connection.write(first);
                if (waitForFlag(firstRead))
                    connection.write(after);
                afterSent = true;
            } else {
                connection.write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(target.size()) + "\r\n\r\n"
                                 + target);
            }
        }
    });
    BoundedNetworkManager manager;
    QNetworkReply* second = nullptr;
    QNetworkReply* firstReply = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/first"))));
    connect(firstReply, &QNetworkReply::finished, this, [&] {
        // The handler is busy until the server has spoken again, then asks for more.
        firstRead = true;
        if (waitForFlag(afterSent) && waitForUnread())
            second = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/second"))));
    });
    QVERIFY(finishedBody(firstReply) != "(not finished)");
    QCOMPARE(firstReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QVERIFY(second);
    QCOMPARE(finishedBody(second), QByteArray("/second"));
    QCOMPARE(second->error(), QNetworkReply::NoError);
}

// A POST that changes state reaches the server once: it goes out on a connection of its own,
// never on the kept one, and when the server closes that connection after reading it, without
// an answer, the reply ends with the connection's error: sent again, the POST would act twice
// (a password changed, then "old password wrong"). A POST marked as a query takes the kept
// connection; closed there before any byte of its reply, it is sent once more on a new one.
void tst_BoundedHttpReply::postNeverSentTwice_data()
{
    QTest::addColumn<bool>("query");
    QTest::addColumn<bool>("closesAfterReading"); // the first POST; else: closes once the first reply is read
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("posts"); // read by the server
    QTest::addColumn<int>("connections");
    QTest::newRow("closed after the server read it") << false << true << QNetworkReply::RemoteHostClosedError
                                                     << QByteArray() << 1 << 2;
    QTest::newRow("closed before the write") << false << false << QNetworkReply::NoError << QByteArray("changed") << 1
                                             << 2;
    QTest::newRow("query closed after the server read it")
        << true << true << QNetworkReply::NoError << QByteArray("changed") << 2 << 2;
    QTest::newRow("query closed before the write") << true << false << QNetworkReply::NoError << QByteArray("changed")
                                                   << 1 << 2;
}

void tst_BoundedHttpReply::postNeverSentTwice()
{
    QFETCH(bool, query);
    QFETCH(bool, closesAfterReading);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QByteArray, body);
    QFETCH(int, posts);
    QFETCH(int, connections);

    std::atomic<bool> firstRead{false};
    std::atomic<bool> closedOnPost{false};
    ScriptedServer server([&](ScriptedServer::Connection& connection) {
        while (connection.readRequest()) {
            if (connection.target() == "/first") {
                connection.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
                if (!closesAfterReading && waitForFlag(firstRead)) {
                    connection.close();
                    return;
                }
            } else if (closesAfterReading && !closedOnPost.exchange(true)) {
                connection.close();
                return;
            } else {
                connection.write("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nchanged");
            }
        }
    });
    BoundedNetworkManager manager;
    QNetworkReply* post = nullptr;
    QNetworkRequest change(QUrl(server.baseUrl() + QStringLiteral("/user/change")));
    change.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (query)
        BoundedHttpReply::markQuery(change);
    QNetworkReply* first = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/first"))));
    connect(first, &QNetworkReply::finished, this, [&] {
        firstRead = true;
        // Busy until the server's close has arrived, unread, when it closes before the write.
        if (closesAfterReading || waitForUnread())
            post = manager.post(change, QByteArrayLiteral("{\"password\": \"new\"}"));
    });
    QCOMPARE(finishedBody(first), QByteArray("first"));
    QVERIFY(post);
    QCOMPARE(finishedBody(post), body);
    QCOMPARE(post->error(), error);
    QCOMPARE(server.requests("POST "), posts);
    QCOMPARE(server.connections(), connections);
}

// A GET that went out on a kept connection which the server closes before any byte of the
// reply is sent again on a connection of its own, and succeeds: nothing of it was read, and
// asking again changes nothing on the server.
void tst_BoundedHttpReply::getSentAgain()
{
    std::atomic<bool> closedOnce{false};
    ScriptedServer server([&](ScriptedServer::Connection& connection) {
        while (connection.readRequest()) {
            if (connection.target() == "/first") {
                connection.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
            } else if (!closedOnce.exchange(true)) {
                connection.close();
                return;
            } else {
                connection.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nagain");
            }
        }
    });
    BoundedNetworkManager manager;
    QCOMPARE(finishedBody(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/first"))))),
             QByteArray("first"));
    QNetworkReply* again = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/again"))));
    QCOMPARE(finishedBody(again), QByteArray("again"));
    QCOMPARE(again->error(), QNetworkReply::NoError);
    QVERIFY(closedOnce);
    QCOMPARE(server.requests("GET /again "), 2);
}

// A server that says how long it keeps an idle connection (Keep-Alive: timeout=2) has it
// closed by the client before then: no request is sent on it as the server closes it.
void tst_BoundedHttpReply::serverKeepAliveTimeout()
{
    QPointer<QTcpSocket> serverSide;
    KeptOpenServer server;
    server.setHandler([&serverSide](QTcpSocket* socket, const KeptOpenServer::Request&) {
        serverSide = socket;
        socket->write("HTTP/1.1 200 OK\r\nKeep-Alive: timeout=2, max=100\r\nContent-Length: 5\r\n\r\nhello");
    });
    BoundedNetworkManager manager;
    QCOMPARE(finishedBody(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/first"))))),
             QByteArray("hello"));
    QVERIFY(serverSide);
    // The server itself never closes it: the client does, well before its own idle limit.
    QTRY_VERIFY_WITH_TIMEOUT(!serverSide || serverSide->state() != QAbstractSocket::ConnectedState, 15000);
    QCOMPARE(finishedBody(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/second"))))),
             QByteArray("hello"));
    QCOMPARE(server.connections(), 2);
}

// A thread held busy past a kept connection's time (the server's Keep-Alive time-out, less the
// client's margin) has not run the timer that lets it go: the next request is still sent on a
// new connection, not on one the server is closing. That holds for a spare opened while the
// first replies were on their way, before any of them said the server's time-out.
void tst_BoundedHttpReply::keptPastItsTime_data()
{
    QTest::addColumn<int>("atOnce"); // requests sent together before the thread is held
    QTest::newRow("the connection of a reply") << 1;
    QTest::newRow("spares opened beside overlapping replies") << 2;
}

void tst_BoundedHttpReply::keptPastItsTime()
{
    QFETCH(int, atOnce);
    KeptOpenServer server;
    server.setHandler([](QTcpSocket* socket, const KeptOpenServer::Request&) {
        socket->write("HTTP/1.1 200 OK\r\nKeep-Alive: timeout=2\r\nContent-Length: 5\r\n\r\nhello");
    });
    BoundedNetworkManager manager;
    const int openedBefore = HttpConnectionPool::forThisThread()->opened();
    QList<QNetworkReply*> first;
    for (int i = 0; i < atOnce; ++i)
        first.append(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/first")))));
    for (QNetworkReply* reply : first)
        QCOMPARE(finishedBody(reply), QByteArray("hello"));
    // Every connection the client opened is up and kept.
    const auto allUp = [] {
        const QList<QTcpSocket*> sockets = HttpConnectionPool::forThisThread()->findChildren<QTcpSocket*>();
        return std::all_of(sockets.begin(), sockets.end(), [](QTcpSocket* s) {
            return s->property("orvantoRetired").toBool() || s->state() == QAbstractSocket::ConnectedState;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allUp(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(server.connections(), HttpConnectionPool::forThisThread()->opened() - openedBefore, 15000);
    const int before = server.connections();
    // Held past the second the client keeps such a connection, with no event handled.
    QThread::msleep(1100);
    QCOMPARE(finishedBody(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/second"))))),
             QByteArray("hello"));
    QVERIFY2(server.requests().constLast().connection > before,
             qPrintable(QStringLiteral("sent on connection %1 of %2").arg(server.requests().constLast().connection).arg(before)));
}

// Ten platform requests in a row, each from a helper of its own as the pages make them,
// share the connections beneath the helpers' managers.
void tst_BoundedHttpReply::tenRequests()
{
    KeptOpenServer server;
    server.setHandler([](QTcpSocket* socket, const KeptOpenServer::Request&) {
        const QByteArray body = R"({"code": "1", "data": {}})";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + CannedServer::lengthHeader(body) + "\r\n"
                      + body);
    });
    const auto fetch = [](auto& helper, const QString& url) {
        helper.m_url = url;
        QSignalSpy finished(&helper, &std::decay_t<decltype(helper)>::postJsonFinished);
        helper.start();
        return finished.size() == 1 || finished.wait(30000);
    };
    for (int i = 0; i < 10; ++i) {
        if (i % 2 == 0) {
            PostDataJson helper(PostDataJson::Call::Query);
            QVERIFY(fetch(helper, server.baseUrl() + QStringLiteral("/course/main/list")));
        } else {
            PostDataUrlencoded helper;
            QVERIFY(fetch(helper, server.baseUrl() + QStringLiteral("/cover.png")));
        }
    }
    QCOMPARE(server.requests().size(), 10);
    QVERIFY2(server.connections() <= 2, qPrintable(QString::number(server.connections())));
}

// Ten requests at once to one server open no more connections than the cap; the others wait
// for one of them and are answered on it.
void tst_BoundedHttpReply::perOriginCap()
{
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    QList<QPointer<QTcpSocket>> held;
    bool answering = false;
    KeptOpenServer server;
    server.setHandler([&](QTcpSocket* socket, const KeptOpenServer::Request&) {
        // Nothing is answered before the cap's worth of requests is in: a client without a
        // cap has opened a connection for every request by then.
        if (!answering && held.size() < kInteractiveLane.maxPerOrigin - 1) {
            held.append(socket);
            return;
        }
        answering = true;
        for (const QPointer<QTcpSocket>& waiting : qAsConst(held)) {
            if (waiting)
                waiting->write(answer);
        }
        held.clear();
        socket->write(answer);
    });
    BoundedNetworkManager manager;
    QList<QNetworkReply*> replies;
    for (int i = 0; i < 10; ++i)
        replies.append(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/%1").arg(i)))));
    for (QNetworkReply* reply : qAsConst(replies)) {
        QCOMPARE(finishedBody(reply), QByteArray("hello"));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }
    QVERIFY2(server.connections() <= kInteractiveLane.maxPerOrigin,
             qPrintable(QString::number(server.connections())));
}

// A connection the server closes while requests wait for one makes room for one of them,
// not more: the lane never has more connections open to the server than its cap.
void tst_BoundedHttpReply::capAfterDrop()
{
    const HttpLane two{"two at a time", 2, 30000, false, false};
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    QList<QPointer<QTcpSocket>> live;
    QList<QPointer<QTcpSocket>> held;
    bool answering = false;
    int peak = 0;
    KeptOpenServer server;
    server.setHandler([&](QTcpSocket* socket, const KeptOpenServer::Request&) {
        live.removeAll(nullptr);
        live.erase(std::remove_if(live.begin(), live.end(),
                                  [](const QPointer<QTcpSocket>& s) { return s->state() != QAbstractSocket::ConnectedState; }),
                   live.end());
        if (!live.contains(socket))
            live.append(socket);
        peak = std::max(peak, int(live.size()));
        if (answering)
            socket->write(answer);
        else
            held.append(socket);
    });
    BoundedNetworkManager manager(two);
    QList<QNetworkReply*> replies;
    for (int i = 0; i < 5; ++i)
        replies.append(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/%1").arg(i)))));
    QTRY_COMPARE_WITH_TIMEOUT(held.size(), 2, 10000);
    // The server drops one of the two while three wait: one of them takes its place.
    const QPointer<QTcpSocket> dropped = held.takeFirst();
    live.removeAll(dropped);
    dropped->abort();
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().size() >= 3, 10000);
    answering = true;
    for (const QPointer<QTcpSocket>& waiting : qAsConst(held)) {
        if (waiting)
            waiting->write(answer);
    }
    held.clear();
    // Every one ends: the one the server dropped with its error, unless it was asked again.
    for (QNetworkReply* reply : qAsConst(replies))
        QVERIFY(finishedBody(reply) == "hello" || reply->error() != QNetworkReply::NoError);
    QVERIFY2(peak <= two.maxPerOrigin, qPrintable(QStringLiteral("%1 connections open at once").arg(peak)));
}

// A request waits for a connection of its lane no longer than the lane says, and then fails
// saying so; its own transfer time-out, shorter than that wait, does not run while it waits.
void tst_BoundedHttpReply::waitBounded()
{
    QList<QPointer<QTcpSocket>> held;
    KeptOpenServer server;
    server.setHandler([&held](QTcpSocket* socket, const KeptOpenServer::Request&) { held.append(socket); });
    const HttpLane narrow{"one at a time", 1, 1500, false, false};
    BoundedNetworkManager manager(narrow);
    std::unique_ptr<QNetworkReply> holding(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/held")))));
    QTRY_COMPARE_WITH_TIMEOUT(held.size(), 1, 10000);
    QNetworkRequest request(QUrl(server.baseUrl() + QStringLiteral("/waiting")));
    request.setTransferTimeout(200);
    QNetworkReply* waiting = manager.get(request);
    QVERIFY(finishedBody(waiting).isEmpty());
    QCOMPARE(waiting->error(), QNetworkReply::TimeoutError);
    QVERIFY2(waiting->errorString().contains(QStringLiteral("1500 ms")), qPrintable(waiting->errorString()));
    QCOMPARE(server.requests().size(), 1);
    holding->abort();
}

// Downloads from the platform's own host never delay its pages: with six or twelve of them
// under way, the server holding every one, a list request is answered at once.
void tst_BoundedHttpReply::pagesBesideDownloads_data()
{
    QTest::addColumn<int>("downloads");
    QTest::newRow("six") << 6;
    QTest::newRow("twelve") << 12;
}

void tst_BoundedHttpReply::pagesBesideDownloads()
{
    QFETCH(int, downloads);
    QDir(DOWNLOAD_DIR).removeRecursively();
    QVERIFY(QDir().mkpath(DOWNLOAD_DIR));
    QList<QPointer<QTcpSocket>> videos;
    KeptOpenServer server;
    server.setHandler([&videos](QTcpSocket* socket, const KeptOpenServer::Request& request) {
        if (request.head.startsWith("GET /video")) {
            // A body that takes long to come: its start, then nothing while the test runs.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + QByteArray(65536, 'v'));
            videos.append(socket);
            return;
        }
        const QByteArray body = R"({"code": "1", "data": {}})";
        socket->write("HTTP/1.1 200 OK\r\n" + CannedServer::lengthHeader(body) + "\r\n" + body);
    });
    auto manager = std::make_unique<DownLoad>();
    QSignalSpy ended(manager.get(), &DownLoad::interrupted);
    for (int i = 0; i < downloads; ++i)
        QVERIFY(!manager->addTask(QUrl(server.baseUrl() + QStringLiteral("/video%1.mp4").arg(i)),
                                  QStringLiteral("video %1").arg(i))
                     .isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(videos.size(), downloads, 20000);

    PostDataJson page(PostDataJson::Call::Query);
    page.m_url = server.baseUrl() + QStringLiteral("/course/main/list");
    QSignalSpy answered(&page, &PostDataJson::postJsonFinished);
    page.start();
    QVERIFY(answered.wait(15000));
    auto* reply = answered.at(0).at(0).value<QNetworkReply*>();
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
    QVERIFY(ended.isEmpty());
    // Ended before the server goes.
    manager.reset();
    ConfigData* store = ConfigData::getInstance();
    for (const QJsonValue& record : store->getConfigData())
        store->removeConfigData(record.toObject().value(KEY_FILE_NAME).toString());
}

// A kept connection that waits past the idle limit is closed by the client, and the next
// request goes out on a new one. The limit is shortened here, so that no test waits 30 s.
void tst_BoundedHttpReply::idleClose()
{
    const int limit = HttpConnectionPool::idleLimit();
    const auto restore = qScopeGuard([limit] { HttpConnectionPool::setIdleLimit(limit); });
    HttpConnectionPool::setIdleLimit(200);
    QPointer<QTcpSocket> serverSide;
    KeptOpenServer server;
    server.setHandler([&serverSide](QTcpSocket* socket, const KeptOpenServer::Request&) {
        serverSide = socket;
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    });
    BoundedNetworkManager manager;
    QCOMPARE(finishedBody(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/first"))))),
             QByteArray("hello"));
    QVERIFY(serverSide);
    // Closed by the client: the server sees its end of the connection go.
    QTRY_VERIFY_WITH_TIMEOUT(!serverSide || serverSide->state() != QAbstractSocket::ConnectedState, 20000);
    QCOMPARE(finishedBody(manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/second"))))),
             QByteArray("hello"));
    QCOMPARE(server.connections(), 2);
}

// The owner may delete the reply, at once, inside any of its signals, including while the
// reply still holds its connection; the next request is answered with its own bytes.
void tst_BoundedHttpReply::deleteInSignal_data()
{
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("serverCloses");

    // Larger than the socket takes at once, so the first signals come with the body unfinished.
    const QByteArray large = largeBody().left(2 * int(HttpConnectionPool::kSocketBufferBytes));
    const QByteArray ok = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(large, 100000);
    const QByteArray notFound = "HTTP/1.1 404 Not Found\r\n" + CannedServer::lengthHeader(large) + "\r\n" + large;
    const QByteArray cut = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello";
    QTest::newRow("metaDataChanged") << QByteArray("metaDataChanged") << ok << false;
    QTest::newRow("readyRead") << QByteArray("readyRead") << ok << false;
    QTest::newRow("downloadProgress") << QByteArray("downloadProgress") << ok << false;
    QTest::newRow("finished") << QByteArray("finished") << ok << false;
    QTest::newRow("finished, cut") << QByteArray("finished") << cut << true;
    QTest::newRow("errorOccurred, error status") << QByteArray("errorOccurred") << notFound << false;
    QTest::newRow("errorOccurred, cut") << QByteArray("errorOccurred") << cut << true;
}

void tst_BoundedHttpReply::deleteInSignal()
{
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, reply);
    QFETCH(bool, serverCloses);

    KeptOpenServer server;
    answerFirstThenNext(server, reply, serverCloses);
    BoundedNetworkManager manager;
    QPointer<QNetworkReply> watched = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/first"))));
    const auto remove = [&watched] { delete watched.data(); };
    if (signal == "metaDataChanged")
        connect(watched, &QNetworkReply::metaDataChanged, this, remove);
    else if (signal == "readyRead")
        connect(watched, &QNetworkReply::readyRead, this, remove);
    else if (signal == "downloadProgress")
        connect(watched, &QNetworkReply::downloadProgress, this, remove);
    else if (signal == "finished")
        connect(watched, &QNetworkReply::finished, this, remove);
    else
        connect(watched, &QNetworkReply::errorOccurred, this, remove);
    QTRY_VERIFY_WITH_TIMEOUT(!watched, 30000);

    QNetworkReply* next = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/next"))));
    QCOMPARE(finishedBody(next), QByteArray("next"));
    QCOMPARE(next->error(), QNetworkReply::NoError);
}

// What goes on the wire for the two helpers' requests, byte for byte: the method, the target
// with its query, every header, and the body. The picture GET announces the length of its
// empty body.
void tst_BoundedHttpReply::request_data()
{
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("head"); // {host} and {length} stand for the server and the body's size

    QTest::newRow("JSON post") << false << QStringLiteral("/user/main/list?a=1&b=%E4%BD%A0")
                               << QByteArray("POST /user/main/list?a=1&b=%E4%BD%A0 HTTP/1.1\r\n"
                                             "Host: {host}\r\n"
                                             "Content-Type: application/json\r\n"
                                             "Accept-Encoding: identity\r\n"
                                             "User-Agent: Mozilla/5.0\r\n"
                                             "Content-Length: {length}\r\n");
    QTest::newRow("picture get") << true << QStringLiteral("/cover.png?w=1")
                                 << QByteArray("GET /cover.png?w=1 HTTP/1.1\r\n"
                                               "Host: {host}\r\n"
                                               "Content-Type: application/x-www-form-urlencoded\r\n"
                                               "Accept-Encoding: identity\r\n"
                                               "User-Agent: Mozilla/5.0\r\n"
                                               "Content-Length: 0\r\n");
}

void tst_BoundedHttpReply::request()
{
    QFETCH(bool, picture);
    QFETCH(QString, target);
    QFETCH(QByteArray, head);

    KeptOpenServer server;
    server.setHandler([](QTcpSocket* socket, const KeptOpenServer::Request&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    });
    PostDataJson json;
    PostDataUrlencoded pictures;
    QObject* helper = picture ? static_cast<QObject*>(&pictures) : &json;
    QSignalSpy finished(helper, SIGNAL(postJsonFinished(QNetworkReply*)));
    QByteArray sent;
    if (picture) {
        pictures.m_url = server.baseUrl() + target;
        pictures.start();
    } else {
        json.m_url = server.baseUrl() + target;
        json.m_data = R"({"user_name":"s"})";
        json.start();
        sent = json.m_data;
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    auto* reply = finished.at(0).at(0).value<QNetworkReply*>();
    reply->deleteLater();
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("{}"));
    QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 2);

    QCOMPARE(server.requests().size(), 1);
    const KeptOpenServer::Request seen = server.requests().at(0);
    head.replace("{host}", "127.0.0.1:" + QByteArray::number(server.serverPort()));
    head.replace("{length}", QByteArray::number(sent.size()));
    QCOMPARE(seen.head, head);
    QCOMPARE(seen.body, sent);
}

// Over https the request's own TLS settings decide: a certificate that is self-signed,
// expired or for another host ends the reply with Qt's error, one signed by a CA the request
// trusts is accepted, and so is any when the request asks for no verification. The fixtures
// share one P-256 key; ca.pem signed trusted.pem (127.0.0.1), wronghost.pem (wrong.example
// only) and expired.pem (127.0.0.1, valid in 2000 only). An earlier request to the same server
// under other TLS settings leaves its connection open and its session offered: neither may
// carry the row's request past a check that its own settings ask for. Requests made at once
// open further connections ahead of need; each request still ends as its settings say.
void tst_BoundedHttpReply::tls_data()
{
    QTest::addColumn<QString>("certificate"); // tests/fixtures/tls, all with server.key
    QTest::addColumn<bool>("requestCa");      // the request trusts ca.pem (and only that)
    QTest::addColumn<bool>("verifyNone");
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QString>("earlier"); // "", or the settings of a request answered before
    QTest::addColumn<int>("atOnce");      // requests made together

    const auto refused = QNetworkReply::SslHandshakeFailedError;
    const auto none = QNetworkReply::NoError;
    QTest::newRow("self-signed") << QStringLiteral("selfsigned.pem") << false << false << refused << QString() << 1;
    QTest::newRow("self-signed, the request's CA")
        << QStringLiteral("selfsigned.pem") << true << false << refused << QString() << 1;
    QTest::newRow("expired") << QStringLiteral("expired.pem") << true << false << refused << QString() << 1;
    QTest::newRow("wrong host") << QStringLiteral("wronghost.pem") << true << false << refused << QString() << 1;
    QTest::newRow("CA the request does not trust")
        << QStringLiteral("trusted.pem") << false << false << refused << QString() << 1;
    QTest::newRow("trusted through the request's CA")
        << QStringLiteral("trusted.pem") << true << false << none << QString() << 1;
    QTest::newRow("self-signed, no verification asked")
        << QStringLiteral("selfsigned.pem") << false << true << none << QString() << 1;
    QTest::newRow("self-signed, after a request that verified nothing")
        << QStringLiteral("selfsigned.pem") << false << false << refused << QStringLiteral("verify none") << 1;
    QTest::newRow("CA the request does not trust, after a request that trusted it")
        << QStringLiteral("trusted.pem") << false << false << refused << QStringLiteral("request's CA") << 1;
    QTest::newRow("self-signed, four at once")
        << QStringLiteral("selfsigned.pem") << false << false << refused << QString() << 4;
    QTest::newRow("trusted through the request's CA, four at once")
        << QStringLiteral("trusted.pem") << true << false << none << QString() << 4;
}

void tst_BoundedHttpReply::tls()
{
    QFETCH(QString, certificate);
    QFETCH(bool, requestCa);
    QFETCH(bool, verifyNone);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, earlier);
    QFETCH(int, atOnce);

    const QSslKey key(fixture(QStringLiteral("server.key")), QSsl::Ec);
    const QSslCertificate serverCertificate(fixture(certificate));
    const QSslCertificate ca(fixture(QStringLiteral("ca.pem")));
    QVERIFY(!key.isNull() && !serverCertificate.isNull() && !ca.isNull());
    KeptOpenServer server(serverCertificate, key);

    const auto request = [&](bool trustCa, bool verifyNothing) {
        QNetworkRequest asked(QUrl(server.baseUrl() + QStringLiteral("/tls")));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (trustCa)
            tls.setCaCertificates({ca});
        if (verifyNothing)
            tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        asked.setSslConfiguration(tls);
        return asked;
    };
    BoundedNetworkManager manager;
    if (!earlier.isEmpty()) {
        QNetworkReply* first =
            manager.get(request(earlier == QLatin1String("request's CA"), earlier == QLatin1String("verify none")));
        QCOMPARE(finishedBody(first), QByteArray("hello"));
    }
    QList<QNetworkReply*> replies;
    for (int i = 0; i < atOnce; ++i)
        replies.append(manager.get(request(requestCa, verifyNone)));
    for (QNetworkReply* reply : qAsConst(replies)) {
        const QByteArray body = finishedBody(reply);
        QCOMPARE(reply->error(), error);
        QCOMPARE(body, error == QNetworkReply::NoError ? QByteArray("hello") : QByteArray());
    }
}

ORVANTO_TEST_MAIN(tst_BoundedHttpReply)
#include "tst_boundedhttpreply.moc"
