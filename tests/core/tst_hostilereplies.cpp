#include "cannedserver.h"
#include "constants.h"
#include "livelogin.h"
#include "mainWidget/listpagesupport.h"
#include "mediaWidget/picturerequest.h"
#include "mediaWidget/userdata.h"
#include "net/replyguard.h"
#include "peakmemory.h"
#include "picture/picturedecoder.h"
#include "postdatajson.h"
#include "postdataurlencoded.h"
#include "protocol/platformreply.h"
#include "settingdata.h"
#include "testpictures.h"
#include "testsupport.h"
#include "updatesoft.h"
#include "widgetsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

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
    GzipBomb,  // 512 MiB of zeros, gzip-encoded to half a MiB
    DeflateBomb, // the same, deflate-encoded
    HugeChunk, // one chunk of 7fffffffffffffff bytes, sent without end
    LargeList, // a list reply of 7 MB
    Svg,       // an SVG picture drawing a local file
    WidePng,   // a PNG of 4097 x 1 pixels
    LargePng,  // a PNG of 4096 x 4096 pixels
    ProgressiveJpeg, // a progressive JPEG of 64 x 64 pixels in 10 scans
    ManyScansJpeg, // the same in 3,000 scans
    WholeBmp,  // a BMP (decoded whole) of 2048 x 2048 pixels
    OverWholeBmp, // a BMP of 2049 x 2049 pixels
    NoToken,   // a sign-in success without a token
    NumberToken, // a sign-in success whose token is a number
    EmptyToken, // a sign-in success whose token is empty
    Token,     // a sign-in success with a token
};

// Bodies made once, before any case runs.
struct Fixtures
{
    QByteArray gzipBomb;
    QByteArray deflateBomb;
    QByteArray largeList;
    QByteArray widePng;
    QByteArray largePng;
    QByteArray progressiveJpeg;
    QByteArray manyScansJpeg;
    QByteArray wholeBmp;
    QByteArray overWholeBmp;
    QString localPicture;
};
Fixtures g_fixtures;

QByteArray pngBytes(int width = 16, int height = 16)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes blanks to socket for as long as it is open, as fast as it takes them.
void sendForever(QTcpSocket* socket)
{
    const QByteArray piece(1024 * 1024, ' ');
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, piece] {
        if (socket->bytesToWrite() < 4 * piece.size())
            socket->write(piece);
    });
    socket->write(piece);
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
    case Script::Endless:
        CannedServer::send(socket, "200 OK", QByteArray(), QByteArray());
        sendForever(socket);
        break;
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
    case Script::GzipBomb:
    case Script::DeflateBomb: {
        const bool gzip = script == Script::GzipBomb;
        const QByteArray& bomb = gzip ? g_fixtures.gzipBomb : g_fixtures.deflateBomb;
        CannedServer::send(socket, "200 OK",
                           QByteArrayLiteral("Content-Type: image/png\r\nContent-Encoding: ") + (gzip ? "gzip" : "deflate")
                               + "\r\n" + CannedServer::lengthHeader(bomb),
                           bomb);
        break;
    }
    case Script::HugeChunk:
        CannedServer::send(socket, "200 OK", "Transfer-Encoding: chunked\r\n", "7fffffffffffffff\r\n");
        sendForever(socket);
        break;
    case Script::LargeList:
        CannedServer::send(socket, "200 OK", CannedServer::lengthHeader(g_fixtures.largeList), g_fixtures.largeList);
        break;
    case Script::Svg: {
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                               "width=\"8\" height=\"8\"><image width=\"8\" height=\"8\" xlink:href=\""
            + QFile::encodeName(g_fixtures.localPicture) + "\"/></svg>";
        CannedServer::send(socket, "200 OK", "Content-Type: image/png\r\n" + CannedServer::lengthHeader(svg), svg);
        break;
    }
    case Script::WidePng:
        CannedServer::send(socket, "200 OK", CannedServer::lengthHeader(g_fixtures.widePng), g_fixtures.widePng);
        break;
    case Script::LargePng:
    case Script::ProgressiveJpeg:
    case Script::ManyScansJpeg:
    case Script::WholeBmp:
    case Script::OverWholeBmp: {
        const QByteArray& body = script == Script::LargePng ? g_fixtures.largePng
            : script == Script::ProgressiveJpeg             ? g_fixtures.progressiveJpeg
            : script == Script::ManyScansJpeg               ? g_fixtures.manyScansJpeg
            : script == Script::WholeBmp                    ? g_fixtures.wholeBmp
                                                            : g_fixtures.overWholeBmp;
        CannedServer::send(socket, "200 OK", CannedServer::lengthHeader(body), body);
        break;
    }
    case Script::NoToken:
    case Script::NumberToken:
    case Script::EmptyToken:
    case Script::Token: {
        QJsonObject data{{QStringLiteral("user_name"), QStringLiteral("s")}};
        if (script == Script::NumberToken)
            data.insert(QStringLiteral("token"), 7);
        else if (script != Script::NoToken)
            data.insert(QStringLiteral("token"), script == Script::Token ? QStringLiteral("tok-Q4w5E6") : QString());
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("code"), QStringLiteral("1")}, {QStringLiteral("data"), data}})
                .toJson(QJsonDocument::Compact);
        CannedServer::send(socket, "200 OK", CannedServer::lengthHeader(body), body);
        break;
    }
    }
}

// A gzip stream of bytes zeros, made by the gzip tool from a sparse file, so that no
// inflated copy is ever held here. Empty when the tool fails.
QByteArray gzipOfZeros(qint64 bytes)
{
    const QString path = orvanto::test::homeDir() + QStringLiteral("/zeros");
    QFile zeros(path);
    if (!zeros.open(QIODevice::WriteOnly | QIODevice::Truncate) || !zeros.resize(bytes))
        return QByteArray();
    zeros.close();
    QByteArray gzip;
    const int rc = orvanto::test::runTool(QStringLiteral("gzip"), {QStringLiteral("-9"), QStringLiteral("-n"),
                                                                   QStringLiteral("-c"), path},
                                          120000, &gzip);
    QFile::remove(path);
    return rc == 0 ? gzip : QByteArray();
}

// The deflate encoding of HTTP is a zlib stream: the raw stream of a gzip file without its
// 10-byte header (no name) and 8-byte trailer, between a zlib header and the Adler-32 of the
// inflated bytes (all zeros: 1, and their count modulo 65521).
QByteArray deflateOfZeros(const QByteArray& gzip, qint64 bytes)
{
    const quint32 adler = (quint32(bytes % 65521) << 16) | 1u;
    QByteArray zlib = QByteArray::fromHex("78da") + gzip.mid(10, gzip.size() - 18);
    for (int shift = 24; shift >= 0; shift -= 8)
        zlib.append(char((adler >> shift) & 0xff));
    return zlib;
}

// A list reply of about 7 MB: 20000 course records.
QByteArray largeListReply()
{
    QJsonArray records;
    const QString filler(260, QLatin1Char('x'));
    for (int i = 0; i < 20000; ++i) {
        records.append(QJsonObject{{QStringLiteral("lc_id"), QString::number(i)},
                                   {QStringLiteral("lc_title"), QStringLiteral("课程 %1 ").arg(i) + filler},
                                   {QStringLiteral("lc_img"), QStringLiteral("http://127.0.0.1:1/c.png")}});
    }
    const QJsonObject data{{QStringLiteral("page_now"), 1}, {QStringLiteral("total_page"), 1},
                           {QStringLiteral("total_rows"), QStringLiteral("20000")},
                           {QStringLiteral("page_data"), records}};
    return QJsonDocument(QJsonObject{{QStringLiteral("code"), QStringLiteral("1")}, {QStringLiteral("data"), data}})
        .toJson(QJsonDocument::Compact);
}

// The scripted server on a thread of its own, so that it sends as fast as the network takes
// it, whatever the client's thread does meanwhile: it answers every request as script
// scripts it. Once it answers, the client's thread is kept busy for two seconds, as a window
// busy drawing would be: whatever the network delivers meanwhile is what the client takes in
// without reading it.
class ServerThread
{
public:
    explicit ServerThread(Script script)
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(&m_context, [this, script] {
            m_server = new CannedServer;
            m_server->setHandler([script](QTcpSocket* socket, const CannedServer::Request&) {
                answer(socket, script);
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
    QString baseUrl() const { return m_server->baseUrl(); }

private:
    QThread m_thread;
    QObject m_context;
    CannedServer* m_server = nullptr;
};

enum class Kind { Json, SignIn, Picture, Package };

} // namespace

Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Kind)

// The request helpers, the sign-in, the avatar and the update download against replies that a
// broken or hostile server sends: each ends on the normal error path, bounded in time and
// memory.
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
    void packageDeadline();
    void signInToken_data();
    void signInToken();
    void held_data();
    void held();
    void largePictures();
    void pictureFetchedEveryFill();

private:
    // Starts the update download of url and waits for the box that ends it; returns its text
    // (empty when none came).
    QString downloadPackage(const QString& url);
    // Signs in against the server at base; returns whether the sign-in succeeded, with the
    // message shown in *message.
    static bool signIn(const QString& base, QString* message);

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

    constexpr qint64 kBombBytes = qint64(512) * 1024 * 1024;
    g_fixtures.gzipBomb = gzipOfZeros(kBombBytes);
    QVERIFY2(!g_fixtures.gzipBomb.isEmpty(), "the gzip tool is needed to make the bombs");
    g_fixtures.deflateBomb = deflateOfZeros(g_fixtures.gzipBomb, kBombBytes);
    QCOMPARE(qUncompress(QByteArray::fromHex("00000100") + deflateOfZeros(gzipOfZeros(65536), 65536)),
             QByteArray(65536, '\0'));
    g_fixtures.largeList = largeListReply();
    g_fixtures.widePng = pngBytes(4097, 1);
    g_fixtures.largePng = pngBytes(4096, 4096);
    g_fixtures.progressiveJpeg = TestPictures::jpeg(64, 64, true);
    g_fixtures.manyScansJpeg = TestPictures::manyScansJpeg(64, 64, 3000);
    QVERIFY(!g_fixtures.manyScansJpeg.isEmpty());
    g_fixtures.wholeBmp = TestPictures::rleBmp(2048, 2048);
    g_fixtures.overWholeBmp = TestPictures::rleBmp(2049, 2049);
    // A readable local picture: read, it would prove that the client reads local files.
    g_fixtures.localPicture = orvanto::test::homeDir() + QStringLiteral("/avatar.png");
    QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(g_fixtures.localPicture));
}

void tst_HostileReplies::cleanup()
{
    PostDataJson::setTransferTimeout(1500);
    UpdateSoft::setPackageLimit(qint64(1) << 30);
    UpdateSoft::setPackageDeadline(2 * 60 * 1000, 64 * 1024);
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
    // Asked for the body as it is, a server that encodes it all the same is refused.
    QTest::newRow("small deflate bomb") << Script::Bomb << false << true;
    QTest::newRow("gzip bomb") << Script::GzipBomb << false << true;
    QTest::newRow("deflate bomb") << Script::DeflateBomb << false << true;
    QTest::newRow("huge chunk") << Script::HugeChunk << false << true;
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
    QCOMPARE(first->request().rawHeader("Accept-Encoding"), QByteArray("identity"));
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
    QTest::addColumn<QSize>("size");
    QTest::newRow("picture") << url(Script::Picture) << true << QSize(16, 16);
    // Decoded to the size the personal centre shows it at.
    QTest::newRow("4096 x 4096 png") << url(Script::LargePng) << true << QSize(120, 120);
    QTest::newRow("png wider than 4096") << url(Script::WidePng) << false << QSize();
    QTest::newRow("progressive jpeg of 10 scans") << url(Script::ProgressiveJpeg) << true << QSize(64, 64);
    // Every scan is one more pass over the whole picture: a hostile cover of 4096 x 4096 in
    // 3,000 scans would keep a core busy for seconds.
    QTest::newRow("jpeg of 3,000 scans") << url(Script::ManyScansJpeg) << false << QSize();
    // A BMP is decoded whole before it is scaled: 2048 x 2048 at most, under 4096 a side.
    QTest::newRow("bmp of 2048 x 2048") << url(Script::WholeBmp) << true << QSize(120, 120);
    QTest::newRow("bmp of 2049 x 2049") << url(Script::OverWholeBmp) << false << QSize();
    QTest::newRow("picture bomb") << url(Script::PictureBomb) << false << QSize();
    QTest::newRow("svg of a local file") << url(Script::Svg) << false << QSize();
    QTest::newRow("gzip bomb") << url(Script::GzipBomb) << false << QSize();
    QTest::newRow("deflate bomb") << url(Script::DeflateBomb) << false << QSize();
    QTest::newRow("endless") << url(Script::Endless) << false << QSize();
    QTest::newRow("file address") << QUrl::fromLocalFile(g_fixtures.localPicture).toString() << false << QSize();
    QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.1/avatar.png") << false << QSize();
}

void tst_HostileReplies::avatar()
{
    QFETCH(QString, url);
    QFETCH(bool, shown);
    QFETCH(QSize, size);

    UserData user;
    QSignalSpy finished(user.m_avatarRequest, &PostDataUrlencoded::postJsonFinished);
    QSignalSpy changed(&user, &UserData::avatarChanged);
    user.setUserImg(url);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!user.m_avatarDecoder->isBusy(), 20000);
    QCOMPARE(changed.size(), shown ? 1 : 0);
    QCOMPARE(user.m_userPixmap->isNull(), !shown);
    if (shown)
        QCOMPARE(user.m_userPixmap->size(), size);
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
    const QString canceled = QStringLiteral("网络错误:%1").arg(int(QNetworkReply::OperationCanceledError));
    QTest::newRow("file address") << QUrl::fromLocalFile(local).toString()
                                  << QStringLiteral("网络错误:%1").arg(int(QNetworkReply::ProtocolUnknownError));
    QTest::newRow("endless") << url(Script::Endless) << canceled;
    QTest::newRow("gzip bomb") << url(Script::GzipBomb) << canceled;
    QTest::newRow("deflate bomb") << url(Script::DeflateBomb) << canceled;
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

// A package that trickles in (one byte every 100 ms, never stalling long enough for the
// transfer time-out) ends at its deadline: the floor plus what its announced 1000 bytes need.
void tst_HostileReplies::packageDeadline()
{
    UpdateSoft::setPackageDeadline(1000, 1000);
    QCOMPARE(UpdateSoft::packageDeadline(1000), 2000);
    QVERIFY(UpdateSoft::packageDeadline(-1) > UpdateSoft::packageDeadline(1000));
    QDir(UpdateSoft::updateFolder()).removeRecursively();
    QElapsedTimer clock;
    clock.start();
    const QString shown = downloadPackage(url(Script::Trickle));
    const qint64 took = clock.elapsed();
    QCOMPARE(shown, QStringLiteral("网络错误:%1").arg(int(QNetworkReply::OperationCanceledError)));
    // Not before the deadline; the whole body would have taken 100 s.
    QVERIFY2(took >= UpdateSoft::packageDeadline(1000), qPrintable(QString::number(took)));
    QVERIFY(QDir(UpdateSoft::updateFolder()).entryList(QDir::Files).isEmpty());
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

bool tst_HostileReplies::signIn(const QString& base, QString* message)
{
    SettingData::getInstance().setHttpServer(base);
    LiveLogin login(nullptr);
    // Filling the server field sets the server again.
    login.findChild<QLineEdit*>(QStringLiteral("httpServerLineEdit"))->setText(base);
    QSignalSpy success(&login, &LiveLogin::loginSuccessed);
    login.findChild<QLineEdit*>(QStringLiteral("user"))->setText(QStringLiteral("s"));
    login.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw"));
    auto* button = login.findChild<QPushButton*>(QStringLiteral("Login"));
    button->click();
    if (!QTest::qWaitFor([button] { return button->isEnabled(); }, 20000))
        return false;
    *message = login.findChild<QLabel*>(QStringLiteral("message"))->text();
    return success.size() == 1;
}

void tst_HostileReplies::signInToken_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("token") << Script::Token << true;
    // A success without a usable token is a success without data: nothing is signed in.
    QTest::newRow("no token") << Script::NoToken << false;
    QTest::newRow("token a number") << Script::NumberToken << false;
    QTest::newRow("empty token") << Script::EmptyToken << false;
}

void tst_HostileReplies::signInToken()
{
    QFETCH(Script, script);
    QFETCH(bool, signedIn);
    UserData::getInstance()->m_token = QStringLiteral("before");
    // The sign-in path is fixed: the server answers it as the script of this row.
    CannedServer server;
    server.setHandler([script](QTcpSocket* socket, const CannedServer::Request&) { answer(socket, script); });
    QString message;
    QCOMPARE(signIn(server.baseUrl(), &message), signedIn);
    QCOMPARE(message, QString());
    QCOMPARE(UserData::getInstance()->m_token, signedIn ? QStringLiteral("tok-Q4w5E6") : QStringLiteral("before"));
    UserData::getInstance()->m_token.clear();
}

void tst_HostileReplies::held_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Script>("script");
    // A POST, which Qt sends only once post() has returned.
    QTest::newRow("platform reply, endless") << Kind::Json << Script::Endless;
    QTest::newRow("platform reply, huge chunk") << Kind::Json << Script::HugeChunk;
    QTest::newRow("platform reply, gzip bomb") << Kind::Json << Script::GzipBomb;
    QTest::newRow("platform reply, deflate bomb") << Kind::Json << Script::DeflateBomb;
    QTest::newRow("list reply of 7 MB") << Kind::Json << Script::LargeList;
    QTest::newRow("sign-in, huge chunk") << Kind::SignIn << Script::HugeChunk;
    QTest::newRow("sign-in, deflate bomb") << Kind::SignIn << Script::DeflateBomb;
    QTest::newRow("picture, endless") << Kind::Picture << Script::Endless;
    QTest::newRow("picture, huge chunk") << Kind::Picture << Script::HugeChunk;
    QTest::newRow("picture, gzip bomb") << Kind::Picture << Script::GzipBomb;
    QTest::newRow("picture, deflate bomb") << Kind::Picture << Script::DeflateBomb;
    QTest::newRow("update package, endless") << Kind::Package << Script::Endless;
    QTest::newRow("update package, huge chunk") << Kind::Package << Script::HugeChunk;
    QTest::newRow("update package, gzip bomb") << Kind::Package << Script::GzipBomb;
    QTest::newRow("update package, deflate bomb") << Kind::Package << Script::DeflateBomb;
}

// Bodies sent as fast as loopback carries them, while the client's thread is busy: what the
// client holds meanwhile stays near the reply's cap (8 MiB for a reply or picture; the
// package is written to its file as it arrives), far from what the server sends or what a
// bomb inflates to.
void tst_HostileReplies::held()
{
    QFETCH(Kind, kind);
    QFETCH(Script, script);
    constexpr qint64 kHeldLimit = 64 * 1024 * 1024;
    ServerThread server(script);
    const QString address = server.baseUrl() + QStringLiteral("/reply");
    const qint64 before = orvanto::test::resetPeakMemory();
    QVERIFY2(before > 0, "no resident set figures");

    switch (kind) {
    case Kind::Json: {
        // The client reads a reply in its own thread, which the server keeps busy past the
        // usual deadline: a reply within its cap is given the time to arrive whole.
        if (script == Script::LargeList)
            PostDataJson::setTransferTimeout(20000);
        PostDataJson helper;
        QSignalSpy finished(&helper, &PostDataJson::postJsonFinished);
        helper.m_url = address;
        helper.m_data = "{}";
        helper.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        PostDataJson::setTransferTimeout(1500);
        auto* reply = finished.at(0).at(0).value<QNetworkReply*>();
        QJsonObject root;
        const bool read = ListPageSupport::readJson(reply, &root) && ListPageSupport::isSuccess(root);
        reply->deleteLater();
        if (script == Script::LargeList) {
            // It arrives whole, within its cap; its 20,000 records are far more than any page
            // holds (PlatformReply::kMaxValues), so it is refused unparsed.
            QVERIFY(ReplyGuard::refusal(reply).isEmpty());
            QVERIFY(!read);
        } else {
            // Over its cap, encoded or past its deadline, whichever the busy thread sees first.
            QVERIFY(!ReplyGuard::refusal(reply).isEmpty());
            QVERIFY(!read);
        }
        break;
    }
    case Kind::SignIn: {
        const QString tokenBefore = UserData::getInstance()->m_token;
        QString message;
        QVERIFY(!signIn(server.baseUrl(), &message));
        QCOMPARE(message, QStringLiteral("网络异常"));
        QCOMPARE(UserData::getInstance()->m_token, tokenBefore);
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
    const qint64 held = orvanto::test::peakMemory() - before;
    qInfo("peak resident set %lld KiB above the start", held / 1024);
    QVERIFY2(held < kHeldLimit, qPrintable(QStringLiteral("%1 bytes held").arg(held)));
}

// Fifteen covers of 4096 x 4096 pixels, each kept by its card: decoded scaled down, together
// they take a few MiB, not the 64 MiB each would take whole.
void tst_HostileReplies::largePictures()
{
    constexpr qint64 kHeldLimit = 64 * 1024 * 1024;
    constexpr int kCovers = 15;
    // The covers are decoded one after the other: the last may wait for the others.
    PostDataJson::setTransferTimeout(30000);
    const qint64 before = orvanto::test::resetPeakMemory();
    QVERIFY2(before > 0, "no resident set figures");
    std::vector<std::unique_ptr<PostDataUrlencoded>> cards;
    std::vector<std::unique_ptr<PictureDecoder>> decoders;
    std::vector<QPixmap> covers(kCovers);
    int shown = 0;
    for (int i = 0; i < kCovers; ++i) {
        cards.push_back(std::make_unique<PostDataUrlencoded>());
        decoders.push_back(std::make_unique<PictureDecoder>());
        connect(cards.back().get(), &PostDataUrlencoded::postJsonFinished, decoders.back().get(), &PictureDecoder::take);
        connect(decoders.back().get(), &PictureDecoder::decoded, this, [&covers, &shown, i](const QPixmap& picture) {
            covers[size_t(i)] = picture;
            ++shown;
        });
        QVERIFY(PictureRequest::start(cards.back().get(), url(Script::LargePng)));
    }
    // Each decode takes a share of the CPU (26 s for all of them on a loaded machine): the
    // bound is there for a cover that never comes.
    QTRY_COMPARE_WITH_TIMEOUT(shown, kCovers, 120000);
    const qint64 held = orvanto::test::peakMemory() - before;
    qInfo("peak resident set %lld KiB above the start", held / 1024);
    for (const QPixmap& cover : covers)
        QCOMPARE(cover.size(), QSize(576, 576));
    QVERIFY2(held < kHeldLimit / 2, qPrintable(QStringLiteral("%1 bytes held").arg(held)));
}

// The cards and adverts of a page ask for the same picture at once, and again on the next
// fill: every ask is a request of its own, and every asker gets the picture.
void tst_HostileReplies::pictureFetchedEveryFill()
{
    CannedServer server;
    server.setHandler([](QTcpSocket* socket, const CannedServer::Request&) { answer(socket, Script::Picture); });
    const QString address = server.baseUrl() + QStringLiteral("/cover.png");
    std::vector<std::unique_ptr<PostDataUrlencoded>> cards;
    std::vector<std::unique_ptr<PictureDecoder>> decoders;
    for (int i = 0; i < 3; ++i) {
        cards.push_back(std::make_unique<PostDataUrlencoded>());
        decoders.push_back(std::make_unique<PictureDecoder>());
        connect(cards.back().get(), &PostDataUrlencoded::postJsonFinished, decoders.back().get(), &PictureDecoder::take);
    }
    for (int fill = 1; fill <= 2; ++fill) {
        int shown = 0;
        std::vector<QMetaObject::Connection> connections;
        for (auto& decoder : decoders)
            connections.push_back(connect(decoder.get(), &PictureDecoder::decoded, this, [&shown] { ++shown; }));
        for (auto& card : cards)
            QVERIFY(PictureRequest::start(card.get(), address));
        QTRY_COMPARE_WITH_TIMEOUT(shown, 3, 20000);
        for (const auto& connection : connections)
            disconnect(connection);
        QCOMPARE(server.bodies(QStringLiteral("/cover.png")).size(), 3 * fill);
    }
}

ORVANTO_TEST_MAIN(tst_HostileReplies)
#include "tst_hostilereplies.moc"
