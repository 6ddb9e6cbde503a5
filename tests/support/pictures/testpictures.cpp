#include "testpictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <cstdio>

#include <jpeglib.h>

namespace {

void appendLe(QByteArray* bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes->append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

QImage TestPictures::scene(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(0.5, Qt::yellow);
    gradient.setColorAt(1, Qt::blue);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::black, qMax(1, width / 64)));
    painter.drawEllipse(image.rect().adjusted(width / 8, height / 8, -width / 8, -height / 8));
    painter.end();
    return image;
}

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
    return writer.write(image) ? bytes : QByteArray();
}

namespace {

QByteArray fullColourProgressive(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    for (int c = 0; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(out), int(size));
    free(out);
    jpeg_destroy_compress(&info);
    return bytes;
}

// original with its smallest scan repeated until it has scans scans.
QByteArray repeatedScans(const QByteArray& original, int scans)
{
    // The offsets of the start-of-scan markers and of the end of image.
    QList<int> starts;
    int end = -1;
    const auto* p = reinterpret_cast<const uchar*>(original.constData());
    for (int i = 2; i + 1 < original.size();) {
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
        i += 2 + ((p[i + 2] << 8) | p[i + 3]);
    }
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
    QByteArray bytes = original.left(end);
    for (int i = starts.size(); i < scans; ++i)
        bytes += last;
    return bytes + original.mid(end);
}

} // namespace

QByteArray TestPictures::manyScansJpeg(int width, int height, int scans)
{
    return repeatedScans(jpeg(width, height, true), scans);
}

QByteArray TestPictures::fullColourJpeg(int width, int height, int scans)
{
    return repeatedScans(fullColourProgressive(scene(width, height)), scans);
}

QByteArray TestPictures::png16(int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return scene(width, height).convertToFormat(QImage::Format_RGBA64).save(&buffer, "PNG") ? bytes : QByteArray();
}

QByteArray TestPictures::rleBmp(int width, int height)
{
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        for (int left = width; left > 0; left -= 255) {
            pixels.append(char(qMin(left, 255)));
            pixels.append('\0');
        }
        pixels.append("\0\0", 2); // end of line
    }
    pixels.append("\0\1", 2); // end of bitmap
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

double TestPictures::meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col]))
                   + qAbs(qBlue(p[col]) - qBlue(q[col]));
    }
    return double(sum) / (3.0 * x.width() * x.height());
}
