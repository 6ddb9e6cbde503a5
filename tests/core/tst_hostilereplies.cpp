#include "cannedserver.h"
#include "listpagesupport.h"
#include "platformreply.h"
#include "postdatajson.h"
#include "postdataurlencoded.h"
#include "replyguard.h"
#include "testsupport.h"
#include "updatesoft.h"
#include "userdata.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <malloc.h>
#include <memory>
#include <vector>

namespace {

const QByteArray kSuccess = QByteArrayLiteral("{\"code\":\"1\",\"data\":{\"user_id\":\"7\"}}");

// What the scripted server does for a path.
enum class Script {
    Envelope,  // 200, the success envelope
    ErrorStatus, // 404 carrying the success envelope
    Redirect,  // 302 carrying the success envelope
    NoContent, // 204 followed by the success envelope
    Trickle,   // announces 1000 bytes and sends one every 100 ms
    Endless,   // no length, sends forever
    ShortBody, // announces more than the envelope it sends, then closes
    Bomb,      // 9 MiB of blanks, deflated to a few KiB
    Picture,   // a 16 x 16 PNG
    PictureBomb, // a picture header of 16000 x 16000 pixels
};

QByteArray pngBytes()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Answers a request for /<n> as Script n scripts it, for replies no honest server sends.
void answer(QTcpSocket* socket, Script script)
{
    switch (script) {
    case Script::Envelope:
        CannedServer::send(socket, "200 OK", CannedServer::lengthHeader(kSuccess), kSuccess);
        break;
    case Script::ErrorStatus:
        CannedServer::send(socket, "404 Not Found", CannedServer::lengthHeader(kSuccess), kSuccess);
        break;
    case Script::Redirect:
        CannedServer::send(socket, "302 Found", "Location: /0\r\n" + CannedServer::lengthHeader(kSuccess), kSuccess);
        break;
    case Script::NoContent:
        CannedServer::send(socket, "204 No Content", CannedServer::lengthHeader(kSuccess), kSuccess);
        break;
    case Script::Trickle: {
        CannedServer::send(socket, "200 OK", "Content-Length: 1000\r\n", QByteArray());
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(100);
        break;
    }
    case Script::Endless: {
        CannedServer::send(socket, "200 OK", QByteArray(), QByteArray());
        const QByteArray chunk(1024 * 1024, ' ');
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk] {
            if (socket->bytesToWrite() < 4 * chunk.size())
                socket->write(chunk);
        });
        socket->write(chunk);
        break;
    }
    case Script::ShortBody:
        CannedServer::send(socket, "200 OK",
                           "Content-Length: " + QByteArray::number(kSuccess.size() + 40) + "\r\n", kSuccess);
        socket->disconnectFromHost();
        break;
    case Script::Bomb: {
        // qCompress gives a 4-byte length and then a zlib stream, which is "deflate".
        const QByteArray deflated = qCompress(QByteArray(9 * 1024 * 1024, ' '), 9).mid(4);
        CannedServer::send(socket, "200 OK", "Content-Encoding: deflate\r\n" + CannedServer::lengthHeader(deflated),
                           deflated);
        break;
    }
    case Script::Picture: {
        const QByteArray png = pngBytes();
        CannedServer::send(socket, "200 OK", "Content-Type: image/png\r\n" + CannedServer::lengthHeader(png), png);
        break;
    }
    case Script::PictureBomb: {
        // The size is in the header; the pixels would take 768 MB.
        const QByteArray header = QByteArrayLiteral("P6\n16000 16000\n255\n") + QByteArray(1024, '\0');
        CannedServer::send(socket, "200 OK", CannedServer::lengthHeader(header), header);
        break;
    }
    }
}

// The scripted server on a thread of its own, so that it sends as fast as the network takes
// it, whatever the client's thread does meanwhile. Once it answers, the client's thread is
// kept busy for two seconds, as a window busy drawing would be: whatever the network delivers
// meanwhile is what the client takes in without reading it.
class ServerThread
{
public:
    ServerThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_context, [this] {
            m_server = new CannedServer;
            m_server->setHandler([](QTcpSocket* socket, const CannedServer::Request& request) {
                answer(socket, Script(request.path.mid(1).toInt()));
                QMetaObject::invokeMethod(qApp, [] { QThread::msleep(2000); }, Qt::QueuedConnection);
            });
        }, Qt::BlockingQueuedConnection);
    }
    ~ServerThread()
    {
        QMetaObject::invokeMethod(&m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString url(Script script) const { return m_server->baseUrl() + QLatin1Char('/') + QString::number(int(script)); }

private:
    QThread m_thread;
    QObject m_context;
    CannedServer* m_server = nullptr;
};

// The process's resident set in bytes, now or at its peak since resetPeak().
qint64 residentBytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts a new peak at the resident set of now, which it returns. Memory freed earlier is
// handed back first, so that what a case takes shows in the peak however much was free.
qint64 resetPeak()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    clear.close();
    return residentBytes("VmRSS:");
}

enum class Kind { Json, Picture, Package };

} // namespace

Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Kind)

// The request helpers, the avatar and the update download against replies that a broken or
// hostile server sends: each ends on the normal error path, bounded in time and memory.
class tst_HostileReplies : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void json_data();
    void json();
    void avatar_data();
    void avatar();
    void package_data();
    void package();
    void endlessHeld_data();
    void endlessHeld();
    void pictureFetchedOnce();

private:
    // Starts the update download of url and waits for the box that ends it; returns its text
    // (empty when none came).
    QString downloadPackage(const QString& url);

    QString url(Script script) const { return m_server.baseUrl() + QLatin1Char('/') + QString::number(int(script)); }

    CannedServer m_server;
};

void tst_HostileReplies::initTestCase()
{
    orvanto::test::installGuard();
    qRegisterMetaType<QNetworkReply*>();
    QVERIFY(m_server.isListening());
    m_server.setHandler([](QTcpSocket* socket, const CannedServer::Request& request) {
        answer(socket, Script(request.path.mid(1).toInt()));
    });
    // Short deadlines, so that the bounded cases end quickly; every wait below is 20 s.
    PostDataJson::setTransferTimeout(1500);
}

void tst_HostileReplies::cleanup()
{
    UpdateSoft::setPackageLimit(qint64(1) << 30);
}

void tst_HostileReplies::json_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("refused"); // ended by a bound rather than by the server
    QTest::newRow("envelope") << Script::Envelope << true << false;
    // An error status fails whatever the body, for every reader alike.
    QTest::newRow("error status, envelope body") << Script::ErrorStatus << false << false;
    // Qt follows no redirect of ours and reports no error for it: only a 2xx status counts.
    QTest::newRow("redirect, envelope body") << Script::Redirect << false << true;
    QTest::newRow("no content, envelope body") << Script::NoContent << false << false;
    QTest::newRow("trickle") << Script::Trickle << false << true;
    QTest::newRow("endless") << Script::Endless << false << true;
    QTest::newRow("short body") << Script::ShortBody << false << false;
    QTest::newRow("deflate bomb") << Script::Bomb << false << true;
}

void tst_HostileReplies::json()
{
    QFETCH(Script, script);
    QFETCH(bool, accepted);
    QFETCH(bool, refused);

    PostDataJson helper;
    QSignalSpy finished(&helper, &PostDataJson::postJsonFinished);
    // Three requests: one for each reader of a reply (the sign-in's, the detail's, the list
    // pages').
    for (int i = 0; i < 3; ++i) {
        helper.m_url = url(script);
        helper.m_data = "{}";
        helper.start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 20000);

    QNetworkReply* first = finished.at(0).at(0).value<QNetworkReply*>();
    QNetworkReply* second = finished.at(1).at(0).value<QNetworkReply*>();
    QNetworkReply* third = finished.at(2).at(0).value<QNetworkReply*>();
    QCOMPARE(ReplyGuard::refusal(first).isEmpty(), !refused);
    QJsonObject data;
    QCOMPARE(PostDataJson::envelopeData(first, &data), accepted);
    first->deleteLater();
    const PlatformReply envelope(second);
    QCOMPARE(envelope.isSuccess() && envelope.hasData(), accepted);
    QJsonObject root;
    QCOMPARE(ListPageSupport::readJson(third, &root) && ListPageSupport::isSuccess(root), accepted);
    third->deleteLater();
    if (accepted)
        QCOMPARE(data.value(QStringLiteral("user_id")).toString(), QStringLiteral("7"));
}

void tst_HostileReplies::avatar_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("shown");
    // A readable local picture: read, it would prove that the client fetches local files.
    const QString local = orvanto::test::homeDir() + QStringLiteral("/avatar.png");
    QImage(8, 8, QImage::Format_RGB32).save(local);
    QTest::newRow("picture") << url(Script::Picture) << true;
    QTest::newRow("picture bomb") << url(Script::PictureBomb) << false;
    QTest::newRow("endless") << url(Script::Endless) << false;
    QTest::newRow("file address") << QUrl::fromLocalFile(local).toString() << false;
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/avatar.png") << false;
}

void tst_HostileReplies::avatar()
{
    QFETCH(QString, url);
    QFETCH(bool, shown);

    UserData user;
    QSignalSpy finished(user.m_avatarRequest, &PostDataUrlencoded::postJsonFinished);
    QSignalSpy changed(&user, &UserData::avatarChanged);
    user.setUserImg(url);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(changed.size(), shown ? 1 : 0);
    QCOMPARE(user.m_userPixmap->isNull(), !shown);
}

void tst_HostileReplies::package_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("box");
    const QString local = orvanto::test::homeDir() + QStringLiteral("/secret.txt");
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not for the server");
    file.close();
    QTest::newRow("file address") << QUrl::fromLocalFile(local).toString()
                                  << QStringLiteral("网络错误:%1").arg(int(QNetworkReply::ProtocolUnknownError));
    QTest::newRow("endless") << url(Script::Endless)
                             << QStringLiteral("网络错误:%1").arg(int(QNetworkReply::OperationCanceledError));
    // Either a network error or "update again", as long as nothing is kept.
    QTest::newRow("short body") << url(Script::ShortBody) << QString();
}

void tst_HostileReplies::package()
{
    QFETCH(QString, url);
    QFETCH(QString, box);

    QDir(UpdateSoft::updateFolder()).removeRecursively();
    UpdateSoft::setPackageLimit(2 * 1024 * 1024);
    const QString shown = downloadPackage(url);
    QVERIFY(!shown.isEmpty());
    if (!box.isEmpty())
        QCOMPARE(shown, box);
    // Nothing of it was kept as a package.
    const QStringList kept = QDir(UpdateSoft::updateFolder()).entryList(QDir::Files);
    QVERIFY2(kept.isEmpty(), qPrintable(kept.join(QLatin1Char(' '))));
}

QString tst_HostileReplies::downloadPackage(const QString& url)
{
    UpdateSoft updater;
    // A box of our own first, so that the updater's box is told apart from an earlier one.
    const QString before = QStringLiteral("before the download");
    orvanto::test::closeNextModal(true);
    QMessageBox::information(nullptr, QString(), before);
    if (orvanto::test::lastModalText() != before)
        return QString();
    orvanto::test::closeNextModal(true, 60000);
    updater.startDownloadSoft(url);
    if (!QTest::qWaitFor([&before] { return orvanto::test::lastModalText() != before; }, 60000))
        return QString();
    return orvanto::test::lastModalText();
}

void tst_HostileReplies::endlessHeld_data()
{
    QTest::addColumn<Kind>("kind");
    // A POST, which Qt sends only once post() has returned.
    QTest::newRow("platform reply") << Kind::Json;
    QTest::newRow("picture") << Kind::Picture;
    QTest::newRow("update package") << Kind::Package;
}

// An endless body sent as fast as loopback carries it: what the client holds meanwhile stays
// near the reply's cap (8 MiB for a reply or picture; the package is written to its file as
// it arrives), far from what the server sends.
void tst_HostileReplies::endlessHeld()
{
    QFETCH(Kind, kind);
    constexpr qint64 kHeldLimit = 64 * 1024 * 1024;
    ServerThread server;
    const QString address = server.url(Script::Endless);
    const qint64 before = resetPeak();
    QVERIFY2(before > 0, "no resident set figures");

    switch (kind) {
    case Kind::Json: {
        PostDataJson helper;
        QSignalSpy finished(&helper, &PostDataJson::postJsonFinished);
        helper.m_url = address;
        helper.m_data = "{}";
        helper.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        auto* reply = finished.at(0).at(0).value<QNetworkReply*>();
        // Over its cap or past its deadline, whichever the busy thread sees first.
        QVERIFY(!ReplyGuard::refusal(reply).isEmpty());
        const PlatformReply envelope(reply);
        QVERIFY(!envelope.isJson());
        break;
    }
    case Kind::Picture: {
        UserData user;
        QSignalSpy finished(user.m_avatarRequest, &PostDataUrlencoded::postJsonFinished);
        user.setUserImg(address);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QVERIFY(user.m_userPixmap->isNull());
        break;
    }
    case Kind::Package: {
        // Well above what may be held, so that a package held in memory shows.
        UpdateSoft::setPackageLimit(4 * kHeldLimit);
        QCOMPARE(downloadPackage(address),
                 QStringLiteral("网络错误:%1").arg(int(QNetworkReply::OperationCanceledError)));
        QVERIFY(QDir(UpdateSoft::updateFolder()).entryList(QDir::Files).isEmpty());
        break;
    }
    }
    const qint64 held = residentBytes("VmHWM:") - before;
    qInfo("peak resident set %lld KiB above the start", held / 1024);
    QVERIFY2(held < kHeldLimit, qPrintable(QStringLiteral("%1 bytes held").arg(held)));
}

// The cards and adverts of a page ask for the same picture at once, and again on the next
// visit: the address is fetched once, and every asker gets the picture.
void tst_HostileReplies::pictureFetchedOnce()
{
    CannedServer server;
    server.setHandler([](QTcpSocket* socket, const CannedServer::Request&) { answer(socket, Script::Picture); });
    const QString address = server.baseUrl() + QStringLiteral("/cover.png");
    for (int visit = 0; visit < 2; ++visit) {
        std::vector<std::unique_ptr<PostDataUrlencoded>> cards;
        int shown = 0;
        for (int i = 0; i < 3; ++i) {
            cards.push_back(std::make_unique<PostDataUrlencoded>());
            connect(cards.back().get(), &PostDataUrlencoded::postJsonFinished, this, [&shown](QNetworkReply* reply) {
                QPixmap picture;
                if (ReplyGuard::delivered(reply) && PostDataUrlencoded::loadPicture(reply->readAll(), &picture))
                    ++shown;
                reply->deleteLater();
            });
            cards.back()->m_url = address;
            cards.back()->start();
        }
        QTRY_COMPARE_WITH_TIMEOUT(shown, 3, 20000);
    }
    QCOMPARE(server.bodies(QStringLiteral("/cover.png")).size(), 1);
}

ORVANTO_TEST_MAIN(tst_HostileReplies)
#include "tst_hostilereplies.moc"
