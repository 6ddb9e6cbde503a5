// Progressive JPEGs read at an eighth of their size from their DC coefficients alone: the size
// rounded up, grey pictures in grey, a picture that looks as the whole one scaled does, a few
// MiB held where a whole decode holds every coefficient of every scan; every other JPEG, and
// what is no JPEG or ends early, read as none. The scans of the other coefficients are left
// out without a change to the rest.

#include "peakmemory.h"
#include "picture/jpegdcreader.h"
#include "picture/picturebounds.h"
#include "testpictures.h"
#include "testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTest>

#include <limits>

namespace {

QByteArray progressiveGrey(int width, int height)
{
    QImage image = TestPictures::scene(width, height).convertToFormat(QImage::Format_Grayscale8);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    return writer.write(image) ? bytes : QByteArray();
}

// The start-of-scan markers in bytes, every one of them.
int scansOf(const QByteArray& bytes)
{
    return PictureBounds::jpegScans(bytes, std::numeric_limits<int>::max() - 1);
}

} // namespace

class tst_JpegDcReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void read_data();
    void read();
    void notRead_data();
    void notRead();
    void withoutAcScans_data();
    void withoutAcScans();
};

void tst_JpegDcReader::read_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<qint64>("heldLimit"); // bytes above the start while it reads
    QTest::addColumn<double>("maxDifference"); // from the whole picture scaled, of 255
    constexpr qint64 MiB = 1 << 20;
    QTest::newRow("progressive, subsampled colour") << TestPictures::jpeg(1024, 576, true) << QSize(128, 72)
                                                    << QImage::Format_RGB32 << 8 * MiB << 4.0;
    QTest::newRow("progressive, full colour, 99 scans") << TestPictures::fullColourJpeg(4096, 4096, 99)
                                                         << QSize(512, 512) << QImage::Format_RGB32 << 16 * MiB << 4.0;
    // The last blocks of a row and of a column hold a pixel or two of the picture, padded by
    // repeating them, where the whole picture scaled spreads its pixels evenly: a little more
    // apart.
    QTest::newRow("sides not multiples of 8: rounded up") << TestPictures::fullColourJpeg(1001, 603, 10)
                                                          << QSize(126, 76) << QImage::Format_RGB32 << 8 * MiB << 6.0;
    QTest::newRow("progressive grey") << progressiveGrey(800, 600) << QSize(100, 75) << QImage::Format_Grayscale8
                                      << 8 * MiB << 4.0;
}

void tst_JpegDcReader::read()
{
    QFETCH(QByteArray, picture);
    QFETCH(QSize, size);
    QFETCH(QImage::Format, format);
    QFETCH(qint64, heldLimit);
    QFETCH(double, maxDifference);
    QVERIFY(!picture.isEmpty());
    const qint64 before = orvanto::test::resetPeakMemory();
    const QImage image = JpegDcReader::read(picture);
    const qint64 held = orvanto::test::peakMemory() - before;
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), format);
    // Each pixel is its block's mean: the whole picture scaled down looks the same.
    const QImage whole = QImage::fromData(picture, "JPEG");
    const double difference = TestPictures::meanDifference(image, whole.scaled(size, Qt::IgnoreAspectRatio,
                                                                               Qt::SmoothTransformation));
    QVERIFY2(difference < maxDifference, qPrintable(QString::number(difference)));
    if (before > 0)
        QVERIFY2(held < heldLimit, qPrintable(QStringLiteral("%1 KiB held").arg(held / 1024)));
}

void tst_JpegDcReader::notRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("markers"); // its markers read as a JPEG's
    const QByteArray progressive = TestPictures::jpeg(256, 256, true);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    TestPictures::scene(64, 64).save(&buffer, "PNG");
    QTest::newRow("sequential") << TestPictures::jpeg(256, 256, false) << true;
    QTest::newRow("no JPEG") << png << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("the start marker only") << QByteArray("\xff\xd8", 2) << false;
    QTest::newRow("ends within its headers") << progressive.left(200) << false;
    QTest::newRow("a segment longer than the file") << QByteArray("\xff\xd8\xff\xe0\x7f\xff" "abc", 9) << false;
    QTest::newRow("garbage after the start marker") << QByteArray("\xff\xd8") + QByteArray(4096, '\x11') << true;
}

void tst_JpegDcReader::notRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, markers);
    QVERIFY(JpegDcReader::read(bytes).isNull());
    QCOMPARE(JpegDcReader::withoutAcScans(bytes).isEmpty(), !markers);
}

void tst_JpegDcReader::withoutAcScans_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<bool>("progressive");
    QTest::newRow("progressive") << TestPictures::jpeg(512, 512, true) << true;
    QTest::newRow("progressive, 40 scans") << TestPictures::manyScansJpeg(512, 512, 40) << true;
    QTest::newRow("sequential: its one scan kept") << TestPictures::jpeg(512, 512, false) << false;
}

void tst_JpegDcReader::withoutAcScans()
{
    // What is left decodes as the same picture's first pass: the first scans, of DC, alone.
    QFETCH(QByteArray, picture);
    QFETCH(bool, progressive);
    const QByteArray kept = JpegDcReader::withoutAcScans(picture);
    QVERIFY(kept.startsWith("\xff\xd8"));
    QVERIFY(kept.endsWith("\xff\xd9"));
    const QImage image = QImage::fromData(kept, "JPEG");
    QCOMPARE(image.size(), QImage::fromData(picture, "JPEG").size());
    if (progressive) {
        QVERIFY(kept.size() < picture.size());
        QVERIFY(scansOf(kept) >= 1 && scansOf(kept) < scansOf(picture));
    } else {
        QCOMPARE(scansOf(kept), 1);
        QCOMPARE(image, QImage::fromData(picture, "JPEG"));
    }
}

ORVANTO_TEST_MAIN(tst_JpegDcReader)
#include "tst_jpegdcreader.moc"
