// Covers and adverts decoded at the size they are shown: a card's picture is decoded to its
// label's size, in a few MiB where a whole decode of the worst accepted pictures takes 96 to
// 255 MiB, and looks as the whole picture scaled to the label would; a decode that a later
// reply, a refill, a page left or a decoder gone made useless never runs.

#include "mediaWidget/demandmediawidget.h"
#include "mediaWidget/picturerequest.h"
#include "picture/picturebounds.h"
#include "picture/picturedecoder.h"
#include "picture/shownpicture.h"
#include "postdatajson.h"
#include "postdataurlencoded.h"

#include "cannedserver.h"
#include "peakmemory.h"
#include "testpictures.h"
#include "testsupport.h"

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

} // namespace

class tst_ShownPictures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void coverDecodedToItsSize_data();
    void coverDecodedToItsSize();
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

void tst_ShownPictures::cleanup()
{
    PictureDecoder::pool()->waitForDone();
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

    const QImage whole = QImage::fromData(picture);
    QVERIFY(!whole.isNull());
    const QSize expected = whole.size().boundedTo(label->size());
    const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.size(), expected);
    const double difference = TestPictures::meanDifference(shown, whole.scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    qInfo("mean difference from the whole picture scaled: %.2f of 255", difference);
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
    PictureDecoder::dropUnder(&page);

    gate.release(pool->maxThreadCount());
    QTRY_VERIFY_WITH_TIMEOUT(!superseded.isBusy() && !dropped.isBusy() && !left->isBusy(), 20000);
    QVERIFY(pool->waitForDone(20000));
    QCOMPARE(PictureDecoder::decodesStarted() - startedBefore, 1);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(refused.count(), 0);
    QCOMPARE(droppedShown.count(), 0);
}

ORVANTO_TEST_MAIN(tst_ShownPictures)
#include "tst_shownpictures.moc"
