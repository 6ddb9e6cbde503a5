// A GET read on the HTTP reading thread: its owner sees the status, headers, progress and end
// as a reply's signals on its own thread, while the body goes whole and in order to the sink
// on the reading thread, never to the owner's; until it has a sink, the body waits and the owner
// hears so; a sink without room holds the reading until resume(), and the memory held stays
// bounded; a sink that wants no more ends the reply as complete. An abort or a delete from any
// of the owner's signals ends it at once, and the sink is not called after; an owner that waits
// in a signal gets the next ones meanwhile.

#include "net/boundednetworkmanager.h"
#include "net/offthreadreply.h"
#include "scriptedserver.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

const HttpLane kTestLane{"off-thread test", 4, 30000, false, true};

// Takes the body on the reading thread: all of it, or until it holds `room` bytes not yet
// drained (then none until resume()), or `wanted` bytes in all.
class RecordingSink : public OffThreadReply::Sink
{
public:
    explicit RecordingSink(qint64 room = -1, qint64 wanted = -1)
        : m_room(room)
        , m_wanted(wanted)
    {
    }

    bool take(QIODevice* body, bool ended) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            ++m_lateCalls;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++m_onOwnersThread;
        ended_ = ended_ || ended;
        for (;;) {
            qint64 take = body->bytesAvailable();
            if (m_room >= 0 && !ended)
                take = std::min(take, m_room - m_held);
            if (m_wanted >= 0)
                take = std::min(take, m_wanted - m_taken);
            if (take <= 0)
                break;
            const QByteArray piece = body->read(take);
            m_hash.addData(piece);
            m_taken += piece.size();
            m_held += piece.size();
            m_mostHeld = std::max(m_mostHeld, m_held);
        }
        return m_wanted < 0 || m_taken < m_wanted;
    }
    // The owner's side: what the sink holds goes (to a disk, say).
    void drain()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = 0;
    }
    // From here on a call is one too many.
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    qint64 taken() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }
    qint64 mostHeld() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mostHeld;
    }
    QByteArray hash() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hash.result();
    }
    int lateCalls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lateCalls;
    }
    int onOwnersThread() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_onOwnersThread;
    }
    bool sawEnd() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ended_;
    }

private:
    mutable std::mutex m_mutex;
    const qint64 m_room;
    const qint64 m_wanted;
    qint64 m_taken = 0;
    qint64 m_held = 0;
    qint64 m_mostHeld = 0;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    bool ended_ = false;
    bool m_closed = false;
    int m_lateCalls = 0;
    int m_onOwnersThread = 0;
};

QByteArray bodyOf(qint64 size)
{
    QByteArray body(int(size), Qt::Uninitialized);
    for (int i = 0; i < body.size(); ++i)
        body[i] = char(i * 7 + i / 4099);
    return body;
}

QByteArray chunked(const QByteArray& body)
{
    QByteArray framed;
    for (int at = 0; at < body.size(); at += 70000)
        framed += QByteArray::number(std::min(70000, body.size() - at), 16) + "\r\n" + body.mid(at, 70000) + "\r\n";
    return framed + "0\r\n\r\n";
}

} // namespace

class tst_OffThreadReply : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void body_data();
    void body();
    void endedByOwner_data();
    void endedByOwner();
    void waitInASignal();
};

void tst_OffThreadReply::body_data()
{
    QTest::addColumn<QString>("framing"); // "length", "chunked", "404" or "refused"
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("sinkAtHeaders"); // else once the body waits (readyRead)
    QTest::addColumn<qint64>("room");   // the sink's, -1 for all
    QTest::addColumn<qint64>("wanted"); // by the sink in all, -1 for all
    QTest::addColumn<QNetworkReply::NetworkError>("error");

    const qint64 mb = 1024 * 1024;
    const auto none = QNetworkReply::NoError;
    QTest::newRow("length, larger than the read buffer") << "length" << 6 * mb << true << qint64(-1) << qint64(-1) << none;
    QTest::newRow("chunked") << "chunked" << 3 * mb << true << qint64(-1) << qint64(-1) << none;
    QTest::newRow("small, whole before the owner decides") << "length" << qint64(300) << true << qint64(-1) << qint64(-1)
                                                           << none;
    QTest::newRow("sink with little room") << "length" << 6 * mb << true << qint64(256 * 1024) << qint64(-1) << none;
    QTest::newRow("sink wants part") << "length" << 6 * mb << true << qint64(-1) << 2 * mb + 5 << none;
    QTest::newRow("sink once the body waits") << "length" << 3 * mb << false << qint64(-1) << qint64(-1) << none;
    QTest::newRow("small, sink once the body waits") << "length" << qint64(300) << false << qint64(-1) << qint64(-1)
                                                     << none;
    QTest::newRow("error status, with its body") << "404" << qint64(4) << true << qint64(-1) << qint64(-1)
                                                 << QNetworkReply::ContentNotFoundError;
    QTest::newRow("refused") << "refused" << qint64(0) << true << qint64(-1) << qint64(-1)
                             << QNetworkReply::ConnectionRefusedError;
}

void tst_OffThreadReply::body()
{
    QFETCH(QString, framing);
    QFETCH(qint64, size);
    QFETCH(bool, sinkAtHeaders);
    QFETCH(qint64, room);
    QFETCH(qint64, wanted);
    QFETCH(QNetworkReply::NetworkError, error);

    const QByteArray body = bodyOf(size);
    std::atomic<bool> clientClosed{false};
    ScriptedServer server([&](ScriptedServer::Connection& connection) {
        if (!connection.readRequest())
            return;
        if (framing == QLatin1String("chunked"))
            connection.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body));
        else
            connection.write((framing == QLatin1String("404") ? "HTTP/1.1 404 Not Found\r\n" : "HTTP/1.1 200 OK\r\n")
                             + QByteArray("Content-Length: ") + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        clientClosed = !connection.waitForRequest(10000);
    });
    QString url = server.baseUrl() + QStringLiteral("/file");
    QTcpSocket bound;
    if (framing == QLatin1String("refused")) {
        QVERIFY(bound.bind(QHostAddress(QHostAddress::LocalHost), 0));
        url = QStringLiteral("http://127.0.0.1:%1/file").arg(bound.localPort());
    }

    BoundedNetworkManager manager(kTestLane);
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url)));
    auto* offThread = qobject_cast<OffThreadReply*>(reply);
    QVERIFY(offThread);
    reply->setReadBufferSize(1024 * 1024);
    const auto sink = std::make_shared<RecordingSink>(room, wanted);
    int headers = 0;
    connect(reply, &QNetworkReply::metaDataChanged, this, [&] {
        ++headers;
        if (sinkAtHeaders)
            offThread->setSink(sink);
    });
    // Told once the body waits for a sink, before it has one.
    int waits = 0;
    connect(reply, &QNetworkReply::readyRead, this, [&] {
        if (waits++ == 0 && !sinkAtHeaders)
            offThread->setSink(sink);
    });
    QSignalSpy progress(reply, &QNetworkReply::downloadProgress);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The owner drains the sink now and then, as a disk takes bytes, and says so.
    QTimer drain;
    connect(&drain, &QTimer::timeout, this, [&] {
        sink->drain();
        offThread->resume();
    });
    drain.start(5);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    drain.stop();

    QCOMPARE(reply->error(), error);
    QCOMPARE(reply->readAll(), QByteArray());
    QCOMPARE(sink->onOwnersThread(), 0);
    if (framing == QLatin1String("refused")) {
        QCOMPARE(headers, 0);
        QCOMPARE(sink->taken(), 0);
    } else {
        QCOMPARE(headers, 1);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 framing == QLatin1String("404") ? 404 : 200);
        const qint64 expected = wanted >= 0 ? wanted : size;
        QCOMPARE(sink->taken(), expected);
        if (expected == size)
            QCOMPARE(sink->hash(), QCryptographicHash::hash(body, QCryptographicHash::Sha256));
        if (wanted < 0)
            QVERIFY(sink->sawEnd());
        // At the end all that is left is taken: at most the reply's read buffer beyond the room.
        if (room >= 0)
            QVERIFY2(sink->mostHeld() <= room + reply->readBufferSize(), qPrintable(QString::number(sink->mostHeld())));
        QVERIFY(progress.count() > 0);
        QVERIFY(sinkAtHeaders || waits > 0);
    }
    // A sink that wants no more has the connection closed, not read to its end.
    if (wanted >= 0)
        QTRY_VERIFY_WITH_TIMEOUT(clientClosed, 15000);
    reply->deleteLater();
}

// The owner ends the reply from one of its signals, by abort() or by deleting it: it ends at
// once, the sink is not called after, and the server sees the connection close.
void tst_OffThreadReply::endedByOwner_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("remove"); // delete it, else abort()
    for (const char* signal : {"metaDataChanged", "downloadProgress", "finished"}) {
        QTest::addRow("abort in %s", signal) << QString::fromLatin1(signal) << false;
        QTest::addRow("delete in %s", signal) << QString::fromLatin1(signal) << true;
    }
    QTest::newRow("abort before any signal") << "" << false;
    QTest::newRow("delete before any signal") << "" << true;
}

void tst_OffThreadReply::endedByOwner()
{
    QFETCH(QString, signal);
    QFETCH(bool, remove);

    // A body without end, in pieces, until the client closes; or, for the end of a reply, a
    // short one.
    const bool complete = signal == QLatin1String("finished");
    std::atomic<bool> clientClosed{false};
    ScriptedServer server([&](ScriptedServer::Connection& connection) {
        if (!connection.readRequest())
            return;
        if (complete) {
            connection.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
            return;
        }
        connection.write("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n");
        const QByteArray piece(64 * 1024, 'x');
        while (connection.write(piece)) {
        }
        clientClosed = true;
    });
    BoundedNetworkManager manager(kTestLane);
    QPointer<QNetworkReply> reply = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/file"))));
    auto* offThread = qobject_cast<OffThreadReply*>(reply.data());
    QVERIFY(offThread);
    const auto sink = std::make_shared<RecordingSink>();
    int finished = 0;
    bool endedHere = false;
    const auto end = [&] {
        if (endedHere)
            return;
        endedHere = true;
        if (remove)
            delete reply.data();
        else
            reply->abort();
        sink->close();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [&] {
        offThread->setSink(sink);
        if (signal == QLatin1String("metaDataChanged"))
            end();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [&] {
        if (signal == QLatin1String("downloadProgress") && sink->taken() > 0)
            end();
    });
    connect(reply, &QNetworkReply::finished, this, [&] {
        ++finished;
        if (complete)
            end();
    });
    if (signal.isEmpty())
        end();
    QTRY_VERIFY_WITH_TIMEOUT(endedHere, 15000);
    QCOMPARE(finished, complete || !remove ? 1 : 0);
    QVERIFY(remove ? reply.isNull() : reply->isFinished());
    if (!remove)
        QCOMPARE(reply->error(), complete ? QNetworkReply::NoError : QNetworkReply::OperationCanceledError);
    if (complete)
        QCOMPARE(sink->taken(), 5);
    else if (signal.isEmpty())
        QCOMPARE(sink->taken(), 0); // its request may not have gone out at all
    else
        QTRY_VERIFY_WITH_TIMEOUT(clientClosed, 15000);
    QCOMPARE(sink->lateCalls(), 0);
    if (reply)
        reply->deleteLater();
}

// An owner that waits in one of its signals (in a dialog, say) gets the reply's next signals
// meanwhile: here they are all on their way before the first is delivered.
void tst_OffThreadReply::waitInASignal()
{
    ScriptedServer server([&](ScriptedServer::Connection& connection) {
        if (connection.readRequest())
            connection.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    });
    BoundedNetworkManager manager(kTestLane);
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(server.baseUrl() + QStringLiteral("/file"))));
    auto* offThread = qobject_cast<OffThreadReply*>(reply);
    QVERIFY(offThread);
    const auto sink = std::make_shared<RecordingSink>();
    offThread->setSink(sink);
    QStringList seen;
    bool finishedWhileWaiting = false;
    connect(reply, &QNetworkReply::metaDataChanged, this, [&] {
        seen << QStringLiteral("headers");
        QSignalSpy finished(reply, &QNetworkReply::finished);
        finishedWhileWaiting = finished.wait(15000);
    });
    connect(reply, &QNetworkReply::finished, this, [&] { seen << QStringLiteral("finished"); });
    // The whole body is read before this thread looks at its events.
    QElapsedTimer waited;
    waited.start();
    while (!sink->sawEnd() && waited.elapsed() < 15000)
        QThread::msleep(1);
    QVERIFY(sink->sawEnd());
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 20000);
    QVERIFY(finishedWhileWaiting);
    QCOMPARE(seen, QStringList({QStringLiteral("headers"), QStringLiteral("finished")}));
    QCOMPARE(sink->taken(), 5);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
}

ORVANTO_TEST_MAIN(tst_OffThreadReply)
#include "tst_offthreadreply.moc"
