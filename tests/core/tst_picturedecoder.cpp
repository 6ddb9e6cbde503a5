// The picture decoder's thread as the cards of a page use it: many replies taken at once, each
// decoded on the one decoding thread and announced on the decoder's own thread, a body that is
// no picture refused, and a decoder that goes while its decode runs announcing nothing. Run
// under ThreadSanitizer too (the "threads" label of the TSan preset).

#include "cannedserver.h"
#include "picture/picturedecoder.h"
#include "postdataurlencoded.h"
#include "testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QTcpSocket>
#include <QThreadPool>

#include <memory>
#include <vector>

namespace {

QByteArray png(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class tst_PictureDecoder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void cleanup();
    void decodesOnItsThread_data();
    void decodesOnItsThread();
};

void tst_PictureDecoder::cleanup()
{
    // nothing of a row decodes on into the next
    QVERIFY(PictureDecoder::waitForDone(30000));
}

void tst_PictureDecoder::decodesOnItsThread_data()
{
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("picture");      // the body is a picture, else text
    QTest::addColumn<bool>("goneEarly");    // each decoder goes right after its take
    QTest::addColumn<QSize>("shown");       // the size announced; invalid: refused

    QTest::newRow("one cover") << 1 << true << false << QSize(320, 180);
    QTest::newRow("a page of twelve covers") << 12 << true << false << QSize(320, 180);
    QTest::newRow("a cover larger than shown") << 3 << true << false << QSize(1024, 576);
    QTest::newRow("not a picture") << 4 << false << false << QSize();
    QTest::newRow("decoders gone while decoding") << 12 << true << true << QSize();
}

void tst_PictureDecoder::decodesOnItsThread()
{
    QFETCH(int, cards);
    QFETCH(bool, picture);
    QFETCH(bool, goneEarly);
    QFETCH(QSize, shown);
    const QByteArray body = picture ? png(shown.isValid() && shown.width() > 1000 ? QSize(2048, 1152) : QSize(320, 180))
                                    : QByteArrayLiteral("<html>not found</html>");
    CannedServer server;
    server.setHandler([body](QTcpSocket* socket, const CannedServer::Request&) {
        CannedServer::send(socket, "200 OK", "Content-Type: image/png\r\n" + CannedServer::lengthHeader(body), body);
        socket->disconnectFromHost();
    });
    std::vector<std::unique_ptr<PostDataUrlencoded>> requests;
    std::vector<std::unique_ptr<PictureDecoder>> decoders;
    int taken = 0, refused = 0;
    QList<QSize> decoded;
    for (int i = 0; i < cards; ++i) {
        requests.push_back(std::make_unique<PostDataUrlencoded>());
        decoders.push_back(std::make_unique<PictureDecoder>());
        PictureDecoder* decoder = decoders.back().get();
        connect(decoder, &PictureDecoder::decoded, this, [&decoded](const QPixmap& p) { decoded << p.size(); });
        connect(decoder, &PictureDecoder::refused, this, [&refused] { ++refused; });
        connect(requests.back().get(), &PostDataUrlencoded::postJsonFinished, this,
                [&decoders, &taken, goneEarly, i](QNetworkReply* reply) {
                    decoders[size_t(i)]->take(reply);
                    ++taken;
                    if (goneEarly)
                        decoders[size_t(i)].reset();
                });
        requests.back()->m_url = server.baseUrl() + QStringLiteral("/cover-%1.png").arg(i);
        requests.back()->start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(taken, cards, 20000);
    if (goneEarly) {
        QVERIFY(PictureDecoder::waitForDone(30000));
        QCoreApplication::processEvents();
        QCOMPARE(decoded.size() + refused, 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(decoded.size() + refused, cards, 20000);
    if (shown.isValid()) {
        QCOMPARE(decoded, QVector<QSize>(cards, shown).toList());
    } else {
        QCOMPARE(refused, cards);
    }
}

ORVANTO_TEST_MAIN(tst_PictureDecoder)
#include "tst_picturedecoder.moc"
