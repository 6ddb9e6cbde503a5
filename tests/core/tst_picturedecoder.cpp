// The picture decoder's thread as the cards of a page use it: many replies taken at once, each
// decoded on the one decoding thread and announced on the decoder's own thread, a body that is
// no picture refused, and a decoder that goes while its decode runs announcing nothing. Run
// under ThreadSanitizer too (the "threads" label of the TSan preset).

#include "cannedserver.h"
#include "peakmemory.h"
#include "picture/picturedecoder.h"
#include "postdataurlencoded.h"
#include "testpictures.h"
#include "testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QThreadPool>

#include <memory>
#include <vector>

#include <malloc.h>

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

// One heap for every thread of the suite, set before the first thread starts: a peak then
// shows what the decodes hold at once, not what each decoding thread's own heap keeps for its
// next decode.
const int g_oneHeap = mallopt(M_ARENA_MAX, 1);

} // namespace

class tst_PictureDecoder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void cleanup();
    void decodesOnItsThread_data();
    void decodesOnItsThread();
    void decodesShareOneBudget();
    void keptShownOnce();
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

// Covers that each take most of what the decodes may take together (a progressive JPEG of
// 3400 x 3400 holds 35 MiB of coefficients however small it is read), at addresses of their
// own, come at once with
// threads free to decode them all: they are decoded one at a time, so that four of them take
// no more at their peak than one alone, beside the small pictures they leave.
void tst_PictureDecoder::decodesShareOneBudget()
{
    constexpr int kCovers = 4;
    const QSize shown(500, 500);
    std::vector<QByteArray> bodies;
    for (int i = 0; i <= kCovers; ++i)
        bodies.push_back(TestPictures::jpeg(3400, 3400, true));
    CannedServer server;
    server.setHandler([&bodies](QTcpSocket* socket, const CannedServer::Request& request) {
        const QByteArray& body = bodies.at(size_t(request.path.section('-', 1).section('.', 0, 0).toInt()));
        CannedServer::send(socket, "200 OK", "Content-Type: image/jpeg\r\n" + CannedServer::lengthHeader(body), body);
        socket->disconnectFromHost();
    });
    QThreadPool* pool = PictureDecoder::pool();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(kCovers);
    const auto restore = qScopeGuard([pool, threads] { pool->setMaxThreadCount(threads); });
    // The peak above the start of decoding the covers first to last (one alone: the first).
    auto peakOf = [&](int first, int last, qint64* peak) {
        std::vector<std::unique_ptr<PostDataUrlencoded>> requests;
        std::vector<std::unique_ptr<PictureDecoder>> decoders;
        int shownCount = 0;
        for (int i = first; i <= last; ++i) {
            requests.push_back(std::make_unique<PostDataUrlencoded>());
            decoders.push_back(std::make_unique<PictureDecoder>());
            PictureDecoder* decoder = decoders.back().get();
            decoder->setShownSize(shown);
            connect(decoder, &PictureDecoder::decoded, this, [&shownCount, shown](const QPixmap& p) {
                shownCount += p.size() == shown ? 1 : 0;
            });
            connect(requests.back().get(), &PostDataUrlencoded::postJsonFinished, decoder, &PictureDecoder::take);
            requests.back()->m_url = server.baseUrl() + QStringLiteral("/cover-%1.jpg").arg(i);
        }
        const qint64 before = orvanto::test::resetPeakMemory();
        for (auto& request : requests)
            request->start();
        QVERIFY2(before > 0, "no resident set figures");
        QTRY_COMPARE_WITH_TIMEOUT(shownCount, last - first + 1, 60000);
        *peak = orvanto::test::peakMemory() - before;
    };
    qint64 alone = 0, together = 0;
    peakOf(0, 0, &alone);
    if (QTest::currentTestFailed())
        return;
    peakOf(1, kCovers, &together);
    if (QTest::currentTestFailed())
        return;
    qInfo("peak resident set above the start: %lld KiB for one cover, %lld KiB for %d", alone / 1024,
          together / 1024, kCovers);
    QVERIFY2(together < alone * 3 / 2,
             qPrintable(QStringLiteral("%1 KiB for %2 covers, %3 KiB for one").arg(together / 1024).arg(kCovers).arg(alone / 1024)));
}

// A card filled again shows its kept picture at once; the reply that follows brings the same
// bytes and shows nothing more, while one that brings another picture shows it.
void tst_PictureDecoder::keptShownOnce()
{
    QByteArray body = png(QSize(320, 180));
    CannedServer server;
    server.setHandler([&body](QTcpSocket* socket, const CannedServer::Request&) {
        CannedServer::send(socket, "200 OK", "Content-Type: image/png\r\n" + CannedServer::lengthHeader(body), body);
        socket->disconnectFromHost();
    });
    const QString address = server.baseUrl() + QStringLiteral("/kept.png");
    PostDataUrlencoded request;
    PictureDecoder decoder;
    decoder.setShownSize(QSize(320, 180));
    int shown = 0, taken = 0;
    connect(&decoder, &PictureDecoder::decoded, this, [&shown] { ++shown; });
    connect(&request, &PostDataUrlencoded::postJsonFinished, this, [&](QNetworkReply* reply) {
        decoder.take(reply);
        ++taken;
    });
    auto fill = [&] {
        decoder.drop();
        const bool kept = decoder.showKept(address);
        request.m_url = address;
        request.start();
        return kept;
    };
    QVERIFY(!fill());
    QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 20000);
    QVERIFY(fill());
    QCOMPARE(shown, 2);
    QTRY_COMPARE_WITH_TIMEOUT(taken, 2, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!decoder.isBusy(), 30000);
    QCOMPARE(shown, 2);
    // another picture at the same address
    body = png(QSize(640, 360));
    QVERIFY(fill());
    QTRY_COMPARE_WITH_TIMEOUT(shown, 4, 20000);
}

ORVANTO_TEST_MAIN(tst_PictureDecoder)
#include "tst_picturedecoder.moc"
