// Every request ends. A connection that fails while its request is being made (an address
// without a route, no descriptor left, a refusal) ends the reply from the event loop, after its
// caller could connect to it, with Qt's error and words, well within its time-out; the pool
// counts such a connection as closed, so that the origin serves the next request. A server
// that closes kept connections (right after each reply, or once idle a while) fails no query,
// and a call that changes state reaches it at most once. Downloads to one server all get their
// connection at once, however many there are.

#include "download/download.h"
#include "keptopenserver.h"
#include "net/boundedhttpreply.h"
#include "net/boundednetworkmanager.h"
#include "postdatajson.h"
#include "postdataurlencoded.h"
#include "scriptedserver.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const int kTimeoutMs = 20000;

// While it lives, the process has no descriptor left: the soft limit is lowered to the highest
// one open, and the free ones below it are taken.
class NoDescriptorLeft
{
public:
    NoDescriptorLeft()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        if (DIR* folder = ::opendir("/proc/self/fd")) {
            while (const dirent* entry = ::readdir(folder))
                highest = std::max(highest, ::atoi(entry->d_name));
            ::closedir(folder);
        }
        rlimit lowered = m_saved;
        lowered.rlim_cur = rlim_t(highest + 1);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_held.push_back(fd);
    }
    ~NoDescriptorLeft()
    {
        for (int fd : m_held)
            ::close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    NoDescriptorLeft(const NoDescriptorLeft&) = delete;
    NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

private:
    rlimit m_saved{};
    std::vector<int> m_held;
};

// What the server read of each numbered request ("n" in a POST's body, or ?n= of a GET).
class Applied
{
public:
    void note(const ScriptedServer::Connection& connection)
    {
        const QJsonObject body = QJsonDocument::fromJson(connection.body()).object();
        const QRegularExpressionMatch query = QRegularExpression(QStringLiteral("[?&]n=(\\d+)"))
                                                  .match(QString::fromLatin1(connection.target()));
        const int n = body.contains(QStringLiteral("n")) ? body.value(QStringLiteral("n")).toString().toInt()
                                                         : query.captured(1).toInt();
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_times[n];
    }
    // The requests read more than once.
    int twice() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count_if(m_times.begin(), m_times.end(), [](const auto& entry) { return entry.second > 1; }));
    }

private:
    mutable std::mutex m_mutex;
    std::map<int, int> m_times;
};

} // namespace

class tst_HttpConnectionPool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        orvanto::test::installGuard();
        qRegisterMetaType<QNetworkReply*>();
    }
    void failsAtOnce_data();
    void failsAtOnce();
    void staleConnections_data();
    void staleConnections();
    void downloadsToOneServer_data();
    void downloadsToOneServer();
    void downloadReadOffWindowThread();
};

void tst_HttpConnectionPool::failsAtOnce_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<bool>("post");
    QTest::addColumn<int>("count"); // at once, to one origin: beyond its connections some wait
    // What Qt's own access manager gives in the same case.
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<QString>("text");

    const auto unknown = QNetworkReply::UnknownNetworkError;
    for (const bool post : {false, true}) {
        const char* method = post ? "POST" : "GET";
        for (const int count : {1, 20}) {
            QTest::addRow("no route, %s x%d", method, count)
                << "no route" << post << count << unknown << "Network unreachable";
            QTest::addRow("no descriptor, %s x%d", method, count)
                << "no descriptor" << post << count << unknown << "Out of resources";
            QTest::addRow("refused, %s x%d", method, count)
                << "refused" << post << count << QNetworkReply::ConnectionRefusedError << "Connection refused";
        }
    }
}

void tst_HttpConnectionPool::failsAtOnce()
{
    QFETCH(QString, cause);
    QFETCH(bool, post);
    QFETCH(int, count);
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(QString, text);

    KeptOpenServer live;
    // A port bound and not listening refuses every connection.
    QTcpSocket bound;
    QVERIFY(bound.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 closedPort = bound.localPort();
    // A multicast address is no TCP peer: the connection fails inside connect() and nothing
    // leaves the machine.
    QString base = QStringLiteral("http://224.0.0.1:9");
    if (cause == QLatin1String("refused"))
        base = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
    else if (cause == QLatin1String("no descriptor"))
        base = live.baseUrl();

    BoundedNetworkManager manager;
    QList<QNetworkReply*> replies;
    QList<std::shared_ptr<QSignalSpy>> finished;
    QElapsedTimer clock;
    {
        std::unique_ptr<NoDescriptorLeft> none(cause == QLatin1String("no descriptor") ? new NoDescriptorLeft : nullptr);
        clock.start();
        for (int i = 0; i < count; ++i) {
            QNetworkRequest request(QUrl(base + QStringLiteral("/call?n=%1").arg(i)));
            request.setTransferTimeout(kTimeoutMs);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            QNetworkReply* reply = post ? manager.post(request, QByteArrayLiteral("{}")) : manager.get(request);
            // Not ended before its caller can hear it.
            QVERIFY2(!reply->isFinished(), qPrintable(QStringLiteral("request %1 ended inside the call").arg(i)));
            replies.append(reply);
            finished.append(std::make_shared<QSignalSpy>(reply, &QNetworkReply::finished));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(finished.begin(), finished.end(),
                                             [](const std::shared_ptr<QSignalSpy>& spy) { return spy->count() == 1; }),
                                 kTimeoutMs + 10000);
    }
    for (QNetworkReply* reply : qAsConst(replies)) {
        QCOMPARE(reply->error(), error);
        QCOMPARE(reply->errorString(), text);
        reply->deleteLater();
    }
    // Within its time-out, with a margin a loaded machine keeps.
    QVERIFY2(clock.elapsed() < kTimeoutMs / 2, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));

    // The connections that failed are no longer counted: the origin serves the next request.
    if (cause == QLatin1String("no descriptor")) {
        QNetworkReply* next = manager.get(QNetworkRequest(QUrl(base + QStringLiteral("/next"))));
        QTRY_VERIFY_WITH_TIMEOUT(next->isFinished(), 15000);
        QCOMPARE(next->error(), QNetworkReply::NoError);
        QCOMPARE(next->readAll(), QByteArray("hello"));
        next->deleteLater();
    }
}

// The keep-alive races of the three kinds of server, over sequential requests whose gaps run
// across the server's idle time. A query that a kept connection fails before any byte of its
// reply is sent again; a call that changes state goes out on a connection of its own, so it
// fails only when that connection does, and is never read twice.
void tst_HttpConnectionPool::staleConnections_data()
{
    QTest::addColumn<int>("idleMs"); // 0: the server closes right after each reply
    QTest::addColumn<QString>("call");

    for (const int idle : {0, 5, 50}) {
        const QString server = idle == 0 ? QStringLiteral("closes after each reply")
                                         : QStringLiteral("closes idle after %1 ms").arg(idle);
        for (const char* call : {"GET", "query POST", "state-changing POST"})
            QTest::addRow("%s, %s", qPrintable(server), call) << idle << QString::fromLatin1(call);
    }
}

void tst_HttpConnectionPool::staleConnections()
{
    QFETCH(int, idleMs);
    QFETCH(QString, call);
    const int kRequests = 100;

    Applied applied;
    // An idle connection's time runs from its last reply; a new one waits for its first request.
    // Once the server has decided to close, a request that arrives before the close takes
    // effect (up to a millisecond later, as a server's handler ends) is not read.
    ScriptedServer server([&](ScriptedServer::Connection& connection) {
        bool first = true;
        while ((first || connection.waitForRequest(idleMs)) && connection.readRequest()) {
            first = false;
            applied.note(connection);
            connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 27\r\n\r\n"
                             "{\"code\": \"1\", \"data\": {}}\r\n");
            if (idleMs == 0)
                break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(connection.number() % 4 * 300));
        connection.close();
    });

    PostDataJson query(PostDataJson::Call::Query);
    PostDataJson change;
    PostDataUrlencoded get;
    int done = 0;
    int failed = 0;
    QStringList failures;
    std::function<void()> next;
    const auto ended = [&](QNetworkReply* reply) {
        if (reply->error() != QNetworkReply::NoError) {
            ++failed;
            if (failures.size() < 5)
                failures << QStringLiteral("%1: %2").arg(done).arg(reply->errorString());
        }
        reply->deleteLater();
        ++done;
        // The next request goes out as the server closes: at once after a reply, or about when
        // the connection has been idle for the server's time.
        if (done < kRequests)
            QTimer::singleShot(idleMs > 0 ? idleMs + done % 5 - 2 : 0, Qt::PreciseTimer, this, next);
    };
    connect(&query, &PostDataJson::postJsonFinished, this, ended);
    connect(&change, &PostDataJson::postJsonFinished, this, ended);
    connect(&get, &PostDataUrlencoded::postJsonFinished, this, ended);
    next = [&] {
        const QString url = server.baseUrl() + QStringLiteral("/call");
        if (call == QLatin1String("GET")) {
            get.m_url = url + QStringLiteral("?n=%1").arg(done);
            get.start();
            return;
        }
        PostDataJson& helper = call == QLatin1String("query POST") ? query : change;
        helper.m_url = url;
        helper.m_data = QJsonDocument(QJsonObject{{QStringLiteral("n"), QString::number(done)}}).toJson();
        helper.start();
    };
    next();
    QTRY_VERIFY_WITH_TIMEOUT(done == kRequests, 120000);

    if (call == QLatin1String("state-changing POST")) {
        QCOMPARE(applied.twice(), 0);
        if (failed > 0)
            qInfo("%d of %d failed on connections of their own: %s", failed, kRequests, qPrintable(failures.join("; ")));
    } else {
        QVERIFY2(failed == 0, qPrintable(QStringLiteral("%1 of %2 failed: %3").arg(failed).arg(kRequests).arg(failures.join("; "))));
    }
}

// Downloads to one server, more than any cap of connections a server would have: every one has
// bytes on disk soon after its start, none waits for another to end.
void tst_HttpConnectionPool::downloadsToOneServer_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("20") << 20;
    QTest::newRow("50") << 50;
}

void tst_HttpConnectionPool::downloadsToOneServer()
{
    QFETCH(int, count);
    const QByteArray piece(4096, 'v');
    // A file of a megabyte of which the first piece comes at once, the rest never: the
    // connection stays until the client ends it.
    ScriptedServer server([&](ScriptedServer::Connection& connection) {
        if (!connection.readRequest())
            return;
        connection.write("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1048575/1048576\r\n"
                         "Content-Length: 1048576\r\n\r\n"
                         + piece);
        while (connection.waitForRequest(10000)) {
        }
    });
    QStringList files;
    {
        DownLoad manager;
        QStringList interrupted;
        connect(&manager, &DownLoad::interrupted, this,
                [&](const QString& url, const QString& reason) { interrupted << url + QStringLiteral(": ") + reason; });
        for (int i = 0; i < count; ++i) {
            const QUrl url(server.baseUrl() + QStringLiteral("/video.mp4?n=%1").arg(i));
            files << manager.addTask(url, QStringLiteral("video %1").arg(i));
            QVERIFY(!files.last().isEmpty());
        }
        const auto receiving = [&] {
            return int(std::count_if(files.begin(), files.end(),
                                     [&](const QString& file) { return QFileInfo(file).size() >= piece.size(); }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(receiving(), count, 20000);
        QVERIFY2(interrupted.isEmpty(), qPrintable(interrupted.join(QLatin1Char('\n'))));
        QCOMPARE(server.connections(), count);
    }
    // The manager ended them: the server's connections close.
}

// A download's body goes from its connection to its file without the thread of its row: the
// bytes after the first reach the disk while that thread is held busy, and the download ends
// complete once it runs again.
void tst_HttpConnectionPool::downloadReadOffWindowThread()
{
    const QByteArray file(3 * 1024 * 1024 + 17, 'd');
    const int head = 64 * 1024;
    std::atomic<bool> busy{false};
    ScriptedServer server([&](ScriptedServer::Connection& connection) {
        if (!connection.readRequest())
            return;
        connection.write("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" + QByteArray::number(file.size() - 1)
                         + "/" + QByteArray::number(file.size()) + "\r\nContent-Length: "
                         + QByteArray::number(file.size()) + "\r\n\r\n" + file.left(head));
        for (int i = 0; i < 2000 && !busy; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        connection.write(file.mid(head));
        connection.waitForRequest(10000);
    });
    DownLoad manager;
    QSignalSpy progress(&manager, &DownLoad::Update);
    QSignalSpy finished(&manager, &DownLoad::sendFinished);
    const QString partial = manager.addTask(QUrl(server.baseUrl() + QStringLiteral("/video.mp4")), QStringLiteral("busy"));
    QVERIFY(!partial.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= head, 15000);
    // Held busy: no event of this thread runs until every byte is on disk, or 20 s.
    busy = true;
    QElapsedTimer held;
    held.start();
    while (QFileInfo(partial).size() < file.size() && held.elapsed() < 20000)
        QThread::msleep(5);
    QCOMPARE(QFileInfo(partial).size(), qint64(file.size()));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QFile done(finished.at(0).at(0).toString());
    QVERIFY(done.open(QIODevice::ReadOnly));
    QVERIFY(done.readAll() == file);
}

ORVANTO_TEST_MAIN(tst_HttpConnectionPool)
#include "tst_httpconnectionpool.moc"
