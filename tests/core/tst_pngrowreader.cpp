// PNGs read scaled down row by row: of every colour type and depth, with transparency, to any
// size no larger than the picture, each pixel the mean of the area it covers (so the picture
// looks as the whole one scaled does), a few MiB held where a whole decode of 16 bits a channel
// holds the whole picture twice; interlaced pictures, pictures wider than the row sums hold,
// sizes it cannot give and what is no PNG or is damaged, read as none.

#include "peakmemory.h"
#include "picture/pngrowreader.h"
#include "testpictures.h"
#include "testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QtEndian>

namespace {

QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? bytes : QByteArray();
}

// The scene, its left half fully and its lower half partly transparent.
QImage withTransparency(int width, int height)
{
    QImage image = TestPictures::scene(width, height).convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, width / 2, height, Qt::transparent);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, QColor(0, 128, 255, 100));
    return image;
}

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// png with the byte at offset of its header chunk (IHDR) set to value, its checksum made anew.
QByteArray withHeaderByte(QByteArray png, int offset, char value)
{
    // 8 bytes of signature, then the header chunk: length, "IHDR", 13 bytes, checksum.
    png[16 + offset] = value;
    const quint32 crc = qToBigEndian(crc32(png.mid(12, 17)));
    png.replace(29, 4, reinterpret_cast<const char*>(&crc), 4);
    return png;
}

// The alpha of every pixel, as a picture of its own.
QImage alphaOf(const QImage& image)
{
    QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    alpha.reinterpretAsFormat(QImage::Format_Grayscale8);
    return alpha;
}

} // namespace

class tst_PngRowReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void read_data();
    void read();
    void notRead_data();
    void notRead();
};

void tst_PngRowReader::read_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qint64>("heldLimit"); // bytes above the start while it reads
    constexpr qint64 MiB = 1 << 20;
    const QImage scene = TestPictures::scene(640, 360);
    QTest::newRow("16 bits a channel, 4096") << TestPictures::png16(4096, 4096) << QSize(225, 127) << 16 * MiB;
    QTest::newRow("8 bits a channel") << pngOf(scene) << QSize(225, 127) << 8 * MiB;
    QTest::newRow("with transparency") << pngOf(withTransparency(640, 360)) << QSize(225, 127) << 8 * MiB;
    QTest::newRow("a palette") << pngOf(scene.convertToFormat(QImage::Format_Indexed8)) << QSize(320, 180) << 8 * MiB;
    QTest::newRow("grey") << pngOf(scene.convertToFormat(QImage::Format_Grayscale8)) << QSize(225, 127) << 8 * MiB;
    QTest::newRow("one bit a pixel") << pngOf(scene.convertToFormat(QImage::Format_Mono)) << QSize(160, 90) << 8 * MiB;
    QTest::newRow("its own size") << pngOf(scene) << QSize(640, 360) << 8 * MiB;
    QTest::newRow("one pixel high, scaled across") << pngOf(TestPictures::scene(1000, 1)) << QSize(333, 1) << 8 * MiB;
    QTest::newRow("to one pixel") << pngOf(scene) << QSize(1, 1) << 8 * MiB;
    QTest::newRow("as wide as the row sums hold") << pngOf(TestPictures::scene(65536, 2)) << QSize(100, 1) << 8 * MiB;
}

void tst_PngRowReader::read()
{
    QFETCH(QByteArray, picture);
    QFETCH(QSize, size);
    QFETCH(qint64, heldLimit);
    QVERIFY(!picture.isEmpty());
    const qint64 before = orvanto::test::resetPeakMemory();
    const QImage image = PngRowReader::read(picture, size);
    const qint64 held = orvanto::test::peakMemory() - before;
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    const QImage expected = QImage::fromData(picture, "PNG")
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double difference = TestPictures::meanDifference(image, expected);
    QVERIFY2(difference < 4.0, qPrintable(QString::number(difference)));
    const double alpha = TestPictures::meanDifference(alphaOf(image), alphaOf(expected));
    QVERIFY2(alpha < 4.0, qPrintable(QString::number(alpha)));
    if (before > 0)
        QVERIFY2(held < heldLimit, qPrintable(QStringLiteral("%1 KiB held").arg(held / 1024)));
}

void tst_PngRowReader::notRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    const QByteArray png = pngOf(TestPictures::scene(200, 100));
    QTest::newRow("interlaced") << withHeaderByte(png, 12, 1) << QSize(100, 50);
    QTest::newRow("wider than the row sums hold") << pngOf(TestPictures::scene(65537, 2)) << QSize(100, 1);
    QTest::newRow("larger than the picture") << png << QSize(201, 100);
    QTest::newRow("higher than the picture") << png << QSize(200, 101);
    QTest::newRow("no size") << png << QSize(0, 0);
    QTest::newRow("a null size") << png << QSize();
    QTest::newRow("no PNG") << TestPictures::jpeg(64, 64, false) << QSize(32, 32);
    QTest::newRow("empty") << QByteArray() << QSize(32, 32);
    QTest::newRow("ends early") << png.left(png.size() / 2) << QSize(100, 50);
    QByteArray damaged = png;
    damaged[17] = char(damaged.at(17) ^ 0x40); // the width, its checksum not made anew
    QTest::newRow("a damaged header") << damaged << QSize(100, 50);
    QTest::newRow("an unknown depth") << withHeaderByte(png, 8, 9) << QSize(100, 50);
}

void tst_PngRowReader::notRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QVERIFY(PngRowReader::read(bytes, size).isNull());
}

ORVANTO_TEST_MAIN(tst_PngRowReader)
#include "tst_pngrowreader.moc"
