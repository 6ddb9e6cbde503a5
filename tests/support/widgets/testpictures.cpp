/*
 * Builds picture files in memory: a gradient JPEG through QImageWriter, a progressive one
 * lengthened by splicing copies of its smallest scan in before the end-of-image marker, and an
 * RLE8 BMP written byte by byte with its headers.
 */
#include "testpictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

namespace {

// Writes the low size bytes of value, least significant first, so appendLe(&b, 40, 4) adds 28 00
// 00 00.
void appendLe(QByteArray* bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes->append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

QByteArray TestPictures::jpeg(int width, int height, bool progressive)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    // A failed write gives an empty array, which manyScansJpeg then rejects because it finds no
    // scans.
    return writer.write(image) ? bytes : QByteArray();
}

QByteArray TestPictures::manyScansJpeg(int width, int height, int scans)
{
    const QByteArray original = jpeg(width, height, true);
    // The offsets of the start-of-scan markers and of the end of image.
    QList<int> starts;
    int end = -1;
    const auto* p = reinterpret_cast<const uchar*>(original.constData());
    for (int i = 2; i + 1 < original.size();) {
        // Skips bytes that are not a marker with a length: stuffed 0xFF00, 0xFFFF fill and the
        // restart markers 0xFFD0 to 0xFFD7.
        if (p[i] != 0xFF || p[i + 1] == 0x00 || p[i + 1] == 0xFF || (p[i + 1] >= 0xD0 && p[i + 1] <= 0xD7)) {
            ++i;
            continue;
        }
        if (p[i + 1] == 0xD9) {
            end = i;
            break;
        }
        if (i + 3 >= original.size())
            break;
        if (p[i + 1] == 0xDA)
            starts.append(i);
        // The big-endian length counts its own two bytes. After a start-of-scan this jump lands in
        // the entropy data, which the skip branch then walks byte by byte.
        i += 2 + ((p[i + 2] << 8) | p[i + 3]);
    }
    // Asking for fewer scans than the file already has gives an empty array.
    if (starts.isEmpty() || end < 0 || scans < starts.size())
        return QByteArray();
    // The smallest scan (one of few coefficients), so that the file stays small.
    QByteArray last;
    for (int k = 0; k < starts.size(); ++k) {
        const int next = k + 1 < starts.size() ? starts.at(k + 1) : end;
        const QByteArray scan = original.mid(starts.at(k), next - starts.at(k));
        if (last.isEmpty() || scan.size() < last.size())
            last = scan;
    }
    // The copies go after the existing scans and before the end marker, so 5 scans with scans = 8
    // adds three copies.
    QByteArray bytes = original.left(end);
    for (int i = starts.size(); i < scans; ++i)
        bytes += last;
    return bytes + original.mid(end);
}

QByteArray TestPictures::rleBmp(int width, int height)
{
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        // Each run holds at most 255 pixels of palette entry 0, so width 600 gives runs of 255,
        // 255 and 90.
        for (int left = width; left > 0; left -= 255) {
            pixels.append(char(qMin(left, 255)));
            pixels.append('\0');
        }
        pixels.append("\0\0", 2); // end of line
    }
    pixels.append("\0\1", 2); // end of bitmap
    // A 14-byte file header, a 40-byte info header and a one-entry palette of 4 bytes.
    constexpr int kHeaders = 14 + 40 + 4;
    QByteArray bytes("BM");
    appendLe(&bytes, quint32(kHeaders + pixels.size()), 4);
    appendLe(&bytes, 0, 4);
    appendLe(&bytes, kHeaders, 4);
    appendLe(&bytes, 40, 4);
    appendLe(&bytes, quint32(width), 4);
    appendLe(&bytes, quint32(height), 4);
    appendLe(&bytes, 1, 2);
    appendLe(&bytes, 8, 2);
    appendLe(&bytes, 1, 4); // BI_RLE8
    appendLe(&bytes, quint32(pixels.size()), 4);
    appendLe(&bytes, 2835, 4);
    appendLe(&bytes, 2835, 4);
    appendLe(&bytes, 1, 4); // one colour
    appendLe(&bytes, 0, 4);
    appendLe(&bytes, 0x0000C000, 4); // green
    return bytes + pixels;
}
