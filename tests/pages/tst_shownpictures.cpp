// Covers and adverts decoded at the size they are shown: a card's picture is decoded to its
// label's size, in a few MiB where a whole decode of the worst accepted pictures takes 96 to
// 255 MiB, and looks as the image reader's own scaled decode of it does; every picture the
// image reader shows is shown, and one it refuses is refused whatever the size it is shown at;
// a decode that a later reply, a refill, a page left or a decoder gone made useless never
// runs, one running for a page left stops, and a page come back to shows the covers decoded
// before at once.

#include "mediaWidget/demandmediawidget.h"
#include "mediaWidget/picturerequest.h"
#include "picture/keptpictures.h"
#include "picture/picturebounds.h"
#include "picture/picturedecoder.h"
#include "picture/shownpicture.h"
#include "postdatajson.h"
#include "postdataurlencoded.h"

#include "cannedserver.h"
#include "peakmemory.h"
#include "testpictures.h"
#include "testsupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QNetworkReply>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

namespace {

// Serves bytes as the picture of every request.
void servePicture(CannedServer* server, const QByteArray* bytes)
{
    server->setHandler([bytes](QTcpSocket* socket, const CannedServer::Request&) {
        CannedServer::send(socket, "200 OK", "Content-Type: image/png\r\n" + CannedServer::lengthHeader(*bytes), *bytes);
        socket->disconnectFromHost();
    });
}

// The image reader's own decode of bytes scaled to size (null where it refuses them).
QImage readerScaled(const QByteArray& bytes, const QSize& size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setScaledSize(size);
    return reader.read();
}

// The image reader's size of a picture, a top-down BMP's height as the height it has.
QSize readerSize(const QByteArray& bytes)
{
    const QImage whole = QImage::fromData(bytes);
    return whole.size();
}

QString coverUrl(const CannedServer& server, int i)
{
    return server.baseUrl() + QStringLiteral("/cover-%1").arg(i);
}

} // namespace

class tst_ShownPictures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void coverDecodedToItsSize_data();
    void coverDecodedToItsSize();
    void oneRuleAtEverySize_data();
    void oneRuleAtEverySize();
    void decodeStops_data();
    void decodeStops();
    void leftPageComesBack_data();
    void leftPageComesBack();
    void uselessDecodeNeverRuns();
    void decodeBound_data();
    void decodeBound();
};

void tst_ShownPictures::initTestCase()
{
    orvanto::test::installGuard();
    // The largest covers take a while to arrive and decode on a loaded machine.
    PostDataJson::setTransferTimeout(60000);
}

void tst_ShownPictures::init()
{
    // Every row serves its own pictures under the same addresses.
    KeptPictures::clear();
}

void tst_ShownPictures::cleanup()
{
    QVERIFY(PictureDecoder::waitForDone(60000));
    QCoreApplication::sendPostedEvents();
}

void tst_ShownPictures::coverDecodedToItsSize_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<qint64>("heldLimit"); // bytes above the start, while the card fills
    constexpr qint64 MiB = 1 << 20;
    // Whole, these take 96 MiB (the coefficients of every scan) and 255 MiB (16 bits a
    // channel, then scaled); a JPEG that scales as it decodes takes its eighth.
    QTest::newRow("progressive jpeg 4096, full colour, 99 scans")
        << TestPictures::fullColourJpeg(4096, 4096, PictureBounds::kMaxJpegScans - 1) << 16 * MiB;
    QTest::newRow("png 4096, 16 bits a channel") << TestPictures::png16(4096, 4096) << 16 * MiB;
    QTest::newRow("progressive jpeg 4096") << TestPictures::jpeg(4096, 4096, true) << 16 * MiB;
    QTest::newRow("sequential jpeg 4096") << TestPictures::jpeg(4096, 4096, false) << 16 * MiB;
    QTest::newRow("progressive jpeg 1000 x 600, full colour")
        << TestPictures::fullColourJpeg(1000, 600, 10) << 32 * MiB;
    QTest::newRow("png 200 x 100, not enlarged") << TestPictures::png16(200, 100) << 16 * MiB;
    // Valid pictures that the image reader shows, whole they take 64 MiB (every pass of the
    // interlaced picture at once) and 128 MiB (the coefficients of four components); the
    // larger BMPs are read by rows (the held figure is mostly their bodies on their way).
    QTest::newRow("bmp 300 x 200, top row first") << TestPictures::topDownBmp(300, 200) << 16 * MiB;
    QTest::newRow("bmp 1280 x 960, top row first") << TestPictures::topDownBmp(1280, 960) << 16 * MiB;
    QTest::newRow("bmp 1200 x 900, 32 bits, bottom row first")
        << TestPictures::bmp(1200, 900, 32, false) << 16 * MiB;
    QTest::newRow("interlaced png 4096") << TestPictures::interlacedPng(4096, 4096, 8) << 16 * MiB;
    QTest::newRow("interlaced png 1000 x 600, 16 bits a channel")
        << TestPictures::interlacedPng(1000, 600, 16) << 16 * MiB;
    QTest::newRow("progressive cmyk jpeg 4096") << TestPictures::cmykJpeg(4096, 4096, true) << 16 * MiB;
    QTest::newRow("cmyk jpeg 2000 x 1500") << TestPictures::cmykJpeg(2000, 1500, false) << 32 * MiB;
}

void tst_ShownPictures::coverDecodedToItsSize()
{
    // The card shows its picture at its label's size, decoded to that size, and it looks as
    // the whole picture scaled to the label does.
    QFETCH(QByteArray, picture);
    QFETCH(qint64, heldLimit);
    QVERIFY(!picture.isEmpty());
    CannedServer server;
    servePicture(&server, &picture);
    DemandMediaWidget card;
    card.show();
    auto* label = card.findChild<QLabel*>(QStringLiteral("m_imgLabel"));
    QVERIFY(label);
    const qint64 before = orvanto::test::resetPeakMemory();
    QVERIFY2(before > 0, "no resident set figures");
    card.resetMeidaData(QJsonObject{{QStringLiteral("dc_img"), server.baseUrl() + QStringLiteral("/cover")}});
    QTRY_VERIFY_WITH_TIMEOUT(!label->pixmap(Qt::ReturnByValue).isNull(), 60000);
    const qint64 held = orvanto::test::peakMemory() - before;
    qInfo("peak resident set %lld KiB above the start", held / 1024);

    const QSize expected = readerSize(picture).boundedTo(label->size());
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.size(), expected);
    const QImage reference = readerScaled(picture, expected);
    QVERIFY(!reference.isNull());
    const double difference = TestPictures::meanDifference(shown, reference);
    qInfo("mean difference from the image reader's scaled decode: %.2f of 255", difference);
    QVERIFY2(difference < 4.0, qPrintable(QString::number(difference)));
    QVERIFY2(held < heldLimit, qPrintable(QStringLiteral("%1 KiB held").arg(held / 1024)));
}

void tst_ShownPictures::decodeBound_data()
{
    // Pictures shown at their own size, whose decode takes just within or just over what one
    // decode may take.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("way");
    QTest::newRow("jpeg 3500, within") << TestPictures::jpeg(3500, 3500, false) << 3500 << int(ShownPicture::Whole);
    QTest::newRow("jpeg 3600, just over") << TestPictures::jpeg(3600, 3600, false) << 3600 << int(ShownPicture::Refused);
    // Decoded, 36 MB would fit; its coefficients, kept until the last scan, take 54 MB more:
    // it is read from its eighth instead.
    QTest::newRow("progressive jpeg 3000, full colour, its coefficients over")
        << TestPictures::fullColourJpeg(3000, 3000, 10) << 3000 << int(ShownPicture::JpegDc);
}

void tst_ShownPictures::decodeBound()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, side);
    QFETCH(int, way);
    const ShownPicture::Plan plan = ShownPicture::plan(bytes, QSize(side, side), false);
    QCOMPARE(int(plan.way), way);
    QVERIFY2(plan.need <= ShownPicture::kMaxDecodeBytes || plan.way == ShownPicture::Refused,
             qPrintable(QString::number(plan.need)));
}

void tst_ShownPictures::uselessDecodeNeverRuns()
{
    // Decodes wait while every decoding thread is busy; those that a later reply, a drop (a
    // card refilled), a page left or the decoder's end made useless never begin, and only the
    // latest reply of a decoder is shown.
    const QByteArray picture = TestPictures::jpeg(64, 64, false);
    CannedServer server;
    servePicture(&server, &picture);
    PostDataUrlencoded request;
    QList<QNetworkReply*> taken;
    connect(&request, &PostDataUrlencoded::postJsonFinished, this, [&taken](QNetworkReply* reply) { taken.append(reply); });
    constexpr int kReplies = 6;
    for (int i = 0; i < kReplies; ++i)
        QVERIFY(PictureRequest::start(&request, server.baseUrl() + QStringLiteral("/p%1").arg(i)));
    QTRY_COMPARE_WITH_TIMEOUT(taken.size(), kReplies, 20000);

    QThreadPool* pool = PictureDecoder::pool();
    QSemaphore gate;
    QSemaphore blocking;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        QtConcurrent::run(pool, [&gate, &blocking] {
            blocking.release();
            gate.acquire();
        });
    QVERIFY(blocking.tryAcquire(pool->maxThreadCount(), 20000));
    const int startedBefore = PictureDecoder::decodesStarted();

    PictureDecoder superseded, dropped;
    auto gone = std::make_unique<PictureDecoder>();
    QObject page;
    auto* left = new PictureDecoder(&page);
    QSignalSpy shown(&superseded, &PictureDecoder::decoded);
    QSignalSpy refused(&superseded, &PictureDecoder::refused);
    QSignalSpy droppedShown(&dropped, &PictureDecoder::decoded);
    superseded.take(taken.at(0));
    superseded.take(taken.at(1));
    superseded.take(taken.at(2)); // the one that runs
    dropped.take(taken.at(3));
    dropped.drop();
    gone->take(taken.at(4));
    gone.reset();
    left->take(taken.at(5));
    PictureDecoder::stopUnder(&page);

    gate.release(pool->maxThreadCount());
    QTRY_VERIFY_WITH_TIMEOUT(!superseded.isBusy() && !dropped.isBusy() && !left->isBusy(), 20000);
    QVERIFY(pool->waitForDone(20000));
    QCOMPARE(PictureDecoder::decodesStarted() - startedBefore, 1);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(refused.count(), 0);
    QCOMPARE(droppedShown.count(), 0);
}

void tst_ShownPictures::oneRuleAtEverySize_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QSize>("shown");
    // A picture of 600 x 400 is read row by row for a card and whole by the image reader for a
    // larger widget: each way refuses what the image reader refuses, and shows what it shows.
    const QByteArray png = TestPictures::png16(600, 400);
    const QByteArray broken = TestPictures::withDataChecksumBroken(png);
    const QByteArray interlaced = TestPictures::withDataChecksumBroken(TestPictures::interlacedPng(600, 400, 8));
    QTest::newRow("png, shown smaller") << png << QSize(225, 127);
    QTest::newRow("png, shown larger") << png << QSize(1024, 576);
    QTest::newRow("png of a wrong data checksum, shown smaller") << broken << QSize(225, 127);
    QTest::newRow("png of a wrong data checksum, shown larger") << broken << QSize(1024, 576);
    QTest::newRow("interlaced png of a wrong data checksum, shown smaller") << interlaced << QSize(225, 127);
    QTest::newRow("interlaced png of a wrong data checksum, shown larger") << interlaced << QSize(1024, 576);
}

void tst_ShownPictures::oneRuleAtEverySize()
{
    QFETCH(QByteArray, picture);
    QFETCH(QSize, shown);
    QVERIFY(!picture.isEmpty());
    const bool readerShows = !QImage::fromData(picture).isNull();
    CannedServer server;
    servePicture(&server, &picture);
    PostDataUrlencoded request;
    PictureDecoder decoder;
    decoder.setShownSize(shown);
    connect(&request, &PostDataUrlencoded::postJsonFinished, &decoder, &PictureDecoder::take);
    QSignalSpy decoded(&decoder, &PictureDecoder::decoded);
    QSignalSpy refused(&decoder, &PictureDecoder::refused);
    QVERIFY(PictureRequest::start(&request, coverUrl(server, 0)));
    QTRY_COMPARE_WITH_TIMEOUT(decoded.count() + refused.count(), 1, 30000);
    QCOMPARE(decoded.count(), readerShows ? 1 : 0);
}

void tst_ShownPictures::decodeStops_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<int>("way");
    QTest::newRow("jpeg from its DC coefficients")
        << TestPictures::fullColourJpeg(1600, 1200, 10) << QSize(200, 150) << int(ShownPicture::JpegDc);
    QTest::newRow("png by rows") << TestPictures::png16(800, 600) << QSize(200, 150) << int(ShownPicture::PngRows);
    QTest::newRow("interlaced png by passes")
        << TestPictures::interlacedPng(800, 600, 8) << QSize(200, 150) << int(ShownPicture::PngRows);
    QTest::newRow("jpeg by the image reader")
        << TestPictures::jpeg(800, 600, false) << QSize(200, 150) << int(ShownPicture::Whole);
    QTest::newRow("bmp by rows") << TestPictures::topDownBmp(800, 600) << QSize(200, 150)
                                 << int(ShownPicture::BmpRows);
    QTest::newRow("bmp by the image reader") << TestPictures::rleBmp(800, 600) << QSize(200, 150)
                                              << int(ShownPicture::Whole);
}

void tst_ShownPictures::decodeStops()
{
    // Each way of reading a picture gives up as soon as it is asked to, before the next row
    // or piece of the picture: a decode for a page left stops there.
    QFETCH(QByteArray, picture);
    QFETCH(QSize, shown);
    QFETCH(int, way);
    const ShownPicture::Plan plan = ShownPicture::plan(picture, shown, false);
    QCOMPARE(int(plan.way), way);
    const QByteArray read = ShownPicture::bytesRead(picture, plan);
    std::atomic_bool stop{false};
    QCOMPARE(ShownPicture::decode(read, plan, &stop).size(), shown);
    stop = true;
    QVERIFY(ShownPicture::decode(read, plan, &stop).isNull());
}

void tst_ShownPictures::leftPageComesBack_data()
{
    QTest::addColumn<bool>("leftAtOnce"); // the page is left before its covers are decoded
    QTest::newRow("covers decoded before the page was left") << false;
    QTest::newRow("page left while its covers decode") << true;
}

void tst_ShownPictures::leftPageComesBack()
{
    // A page's cards are built anew when it comes back. Covers that were decoded show at once
    // and their replies, bringing the same bytes, are not decoded again; covers that were
    // still decoding when the page was left were stopped, not kept, and are decoded anew.
    QFETCH(bool, leftAtOnce);
    QByteArray picture = TestPictures::fullColourJpeg(1600, 1200, 10);
    CannedServer server;
    servePicture(&server, &picture);
    constexpr int kCards = 4;
    const auto fill = [&server](QWidget* page, QList<QLabel*>* labels) {
        for (int i = 0; i < kCards; ++i) {
            auto* card = new DemandMediaWidget(page);
            labels->append(card->findChild<QLabel*>(QStringLiteral("m_imgLabel")));
            card->resetMeidaData(QJsonObject{{QStringLiteral("dc_img"), coverUrl(server, i)}});
        }
    };
    const auto shown = [](const QList<QLabel*>& labels) {
        return std::count_if(labels.cbegin(), labels.cend(),
                             [](const QLabel* l) { return !l->pixmap(Qt::ReturnByValue).isNull(); });
    };
    const auto idle = [](const QWidget* page) {
        const auto decoders = page->findChildren<PictureDecoder*>();
        return std::none_of(decoders.cbegin(), decoders.cend(), [](const PictureDecoder* d) { return d->isBusy(); });
    };

    // Left at once: while every decoding thread is busy, so that the covers wait for one.
    QThreadPool* pool = PictureDecoder::pool();
    QSemaphore gate, blocking;
    if (leftAtOnce) {
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            QtConcurrent::run(pool, [&gate, &blocking] {
                blocking.release();
                gate.acquire();
            });
        QVERIFY(blocking.tryAcquire(pool->maxThreadCount(), 20000));
    }
    auto first = std::make_unique<QWidget>();
    QList<QLabel*> labels;
    fill(first.get(), &labels);
    if (leftAtOnce) {
        const auto allTaken = [&first] {
            const auto decoders = first->findChildren<PictureDecoder*>();
            return std::all_of(decoders.cbegin(), decoders.cend(), [](const PictureDecoder* d) { return d->isBusy(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allTaken(), 30000);
        PictureDecoder::stopUnder(first.get());
        gate.release(pool->maxThreadCount());
        QTRY_VERIFY_WITH_TIMEOUT(idle(first.get()), 30000);
        QCOMPARE(shown(labels), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(shown(labels), kCards, 30000);
        PictureDecoder::stopUnder(first.get());
    }
    QVERIFY(PictureDecoder::waitForDone(30000));
    first.reset();

    const int decodesBefore = PictureDecoder::decodesStarted();
    auto again = std::make_unique<QWidget>();
    labels.clear();
    fill(again.get(), &labels);
    QCOMPARE(shown(labels), leftAtOnce ? 0 : kCards);
    QTRY_COMPARE_WITH_TIMEOUT(shown(labels), kCards, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(idle(again.get()), 30000);
    QCOMPARE(PictureDecoder::decodesStarted() - decodesBefore, leftAtOnce ? kCards : 0);
}

ORVANTO_TEST_MAIN(tst_ShownPictures)
#include "tst_shownpictures.moc"
