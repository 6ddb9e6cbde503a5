/*
 * Makes test pictures in memory. scene and jpeg paint with QPainter; Qt's writers encode the plain
 * JPEG and the 16-bit PNG, while libjpeg and libpng are called directly for full-colour sampling,
 * CMYK and Adam7 interlacing. repeatedScans rewrites a progressive JPEG's marker stream, and
 * withDataChecksumBroken edits a PNG's chunks and re-signs the one it changed with chunkCrc. The
 * BMPs are assembled byte by byte with appendLe, and meanDifference compares two decoded pictures
 * channel by channel.
 */
#include "testpictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

// Appends the size lowest bytes of value, least significant first: 0x1234 with size 2 gives 0x34,
// 0x12.
void appendLe(QByteArray* bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes->append(char((value >> (8 * i)) & 0xFF));
}

// The CRC-32 of a PNG chunk (of its type and data).
quint32 chunkCrc(const uchar* data, int size)
{
    // Bitwise reflected CRC-32 with the polynomial 0xEDB88320 that PNG uses; 0u - (crc & 1u) is
    // all ones when the low bit is set and zero otherwise, so the polynomial is applied only then.
    quint32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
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
    // The ring's pen is a 64th of the width, at least 1: a width of 640 gives 10.
    painter.setPen(QPen(Qt::black, qMax(1, width / 64)));
    // The ellipse is inset by an eighth of the size on every side.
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
    // Progressive scans are what manyScansJpeg needs in order to repeat one.
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(90);
    // An empty array means Qt could not encode the picture.
    return writer.write(image) ? bytes : QByteArray();
}

namespace {

// A JPEG written by the JPEG library itself, of components samples a pixel in space, each row
// given by rowOf; fullColour: no colour subsampling.
QByteArray libraryJpeg(int width, int height, int components, J_COLOR_SPACE space, bool progressive, bool fullColour,
                       const std::function<void(int y, uchar* row)>& rowOf)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest lets the library allocate and grow the output buffer; out and size hold it
    // after jpeg_finish_compress, and it is copied into a QByteArray before it is freed.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    // in_color_space must be set before jpeg_set_defaults, which picks the stored colour space and
    // sampling from it.
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    // The defaults subsample colour for YCbCr; setting every component to 1x1 keeps colour at full
    // resolution (4:4:4).
    for (int c = 0; fullColour && c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    // jpeg_simple_progression builds its scan script from the components set above, so it comes
    // after the sampling.
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // One row of width times components samples, refilled by rowOf for each scanline the library
    // asks for next.
    std::vector<uchar> row(size_t(width) * size_t(components));
    while (info.next_scanline < info.image_height) {
        rowOf(int(info.next_scanline), row.data());
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    const QByteArray bytes(reinterpret_cast<const char*>(out), int(size));
    free(out);
    jpeg_destroy_compress(&info);
    return bytes;
}

QByteArray fullColourProgressive(const QImage& image)
{
    // RGB888 rows hold 3 bytes a pixel, the layout JCS_RGB with 3 components takes; only width * 3
    // bytes of each are copied, leaving out any row padding.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    return libraryJpeg(rgb.width(), rgb.height(), 3, JCS_RGB, true, true, [&rgb](int y, uchar* row) {
        std::copy(rgb.constScanLine(y), rgb.constScanLine(y) + size_t(rgb.width()) * 3, row);
    });
}

// original with its smallest scan repeated until it has scans scans.
QByteArray repeatedScans(const QByteArray& original, int scans)
{
    // The offsets of the start-of-scan markers and of the end of image.
    QList<int> starts;
    int end = -1;
    const auto* p = reinterpret_cast<const uchar*>(original.constData());
    // The walk starts at offset 2, past the start-of-image marker.
    for (int i = 2; i + 1 < original.size();) {
        // Bytes that begin no segment are passed one at a time: coded data, a stuffed 0xFF 0x00,
        // 0xFF fill bytes and the restart markers 0xD0 to 0xD7, which carry no length. This is how
        // the entropy-coded data after each scan header is crossed.
        if (p[i] != 0xFF || p[i + 1] == 0x00 || p[i + 1] == 0xFF || (p[i + 1] >= 0xD0 && p[i + 1] <= 0xD7)) {
            ++i;
            continue;
        }
        // End of image: its offset marks where the repeated scans go in.
        if (p[i + 1] == 0xD9) {
            end = i;
            break;
        }
        // A segment needs its two length bytes; a truncated file ends the walk.
        if (i + 3 >= original.size())
            break;
        if (p[i + 1] == 0xDA)
            starts.append(i);
        // Every other marker is followed by a big-endian length that counts itself but not the
        // marker, so the walk jumps 2 plus that length; for a scan this lands at the start of its
        // coded data.
        i += 2 + ((p[i + 2] << 8) | p[i + 3]);
    }
    // No scan, no end of image, or asking for fewer scans than there are gives an empty array.
    if (starts.isEmpty() || end < 0 || scans < starts.size())
        return QByteArray();
    // The smallest scan (one of few coefficients), so that the file stays small.
    QByteArray last;
    // Each scan runs from its marker to the next scan's marker or to the end of image, so any
    // tables written before the next scan go with it.
    for (int k = 0; k < starts.size(); ++k) {
        const int next = k + 1 < starts.size() ? starts.at(k + 1) : end;
        const QByteArray scan = original.mid(starts.at(k), next - starts.at(k));
        // Only a strictly smaller scan replaces the one kept, so on a tie the first wins.
        if (last.isEmpty() || scan.size() < last.size())
            last = scan;
    }
    QByteArray bytes = original.left(end);
    // The copies go just before the end-of-image marker: with 10 scans and 50 asked, 40 copies are
    // added.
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
    // The same scene as the other pictures, at 4:4:4 and progressive, before its scans are
    // repeated.
    return repeatedScans(fullColourProgressive(scene(width, height)), scans);
}

QByteArray TestPictures::png16(int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // RGBA64 makes Qt's PNG writer store 16 bits a channel; an empty array means the save failed.
    return scene(width, height).convertToFormat(QImage::Format_RGBA64).save(&buffer, "PNG") ? bytes : QByteArray();
}

QByteArray TestPictures::rleBmp(int width, int height)
{
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        // Each row is runs of at most 255 pixels of colour index 0, as count then index: a width
        // of 600 gives runs of 255, 255 and 90.
        for (int left = width; left > 0; left -= 255) {
            pixels.append(char(qMin(left, 255)));
            pixels.append('\0');
        }
        pixels.append("\0\0", 2); // end of line
    }
    pixels.append("\0\1", 2); // end of bitmap
    // The 14-byte file header, the 40-byte info header and one 4-byte palette entry come before
    // the pixels.
    constexpr int kHeaders = 14 + 40 + 4;
    QByteArray bytes("BM");
    // File size, a reserved zero and the offset of the pixels; then the info header: its size, the
    // width, a positive height for rows from the bottom, one plane and 8 bits a pixel.
    appendLe(&bytes, quint32(kHeaders + pixels.size()), 4);
    appendLe(&bytes, 0, 4);
    appendLe(&bytes, kHeaders, 4);
    appendLe(&bytes, 40, 4);
    appendLe(&bytes, quint32(width), 4);
    appendLe(&bytes, quint32(height), 4);
    appendLe(&bytes, 1, 2);
    appendLe(&bytes, 8, 2);
    appendLe(&bytes, 1, 4); // BI_RLE8
    // The compressed size, then the resolution in pixels per metre across and down.
    appendLe(&bytes, quint32(pixels.size()), 4);
    appendLe(&bytes, 2835, 4);
    appendLe(&bytes, 2835, 4);
    appendLe(&bytes, 1, 4); // one colour
    appendLe(&bytes, 0, 4);
    // The palette entry's bytes go out as blue, green, red and a zero, so only green is set.
    appendLe(&bytes, 0x0000C000, 4); // green
    return bytes + pixels;
}

double TestPictures::meanDifference(const QImage& a, const QImage& b)
{
    // Both are taken as RGB32; the loops go over a's size, so b must be at least as large.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += qAbs(qRed(p[col]) - qRed(q[col])) + qAbs(qGreen(p[col]) - qGreen(q[col]))
                   + qAbs(qBlue(p[col]) - qBlue(q[col]));
    }
    // The sum over every channel divided by three times the pixel count: one black pixel against
    // one white gives 765 / 3 = 255.
    return double(sum) / (3.0 * x.width() * x.height());
}

QByteArray TestPictures::cmykJpeg(int width, int height, bool progressive)
{
    const QImage rgb = scene(width, height);
    // Red, green and blue go in unchanged as the first three channels, with the library's default
    // sampling.
    return libraryJpeg(width, height, 4, JCS_CMYK, progressive, false, [&rgb, width](int y, uchar* row) {
        const auto* from = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            uchar* px = row + size_t(x) * 4;
            px[0] = uchar(qRed(from[x]));
            px[1] = uchar(qGreen(from[x]));
            px[2] = uchar(qBlue(from[x]));
            // The fourth channel falls from 255 at the left edge to 127 at the right: at width
            // 101, x = 50 gives 255 - 6400 / 100 = 191; qMax keeps a width of 1 from dividing by
            // zero.
            px[3] = uchar(255 - 128 * x / qMax(1, width - 1));
        }
    });
}

QByteArray TestPictures::interlacedPng(int width, int height, int depth)
{
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng jumps back here on any error while writing, and the picture is then dropped as an
    // empty array.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    // Output goes through a callback that appends to bytes, found again through the io pointer; no
    // flush function is given.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), int(n));
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The converted format matches the row layout below: RGBX64 holds four native 16-bit values a
    // pixel, RGB888 three bytes.
    const QImage rgb = scene(width, height).convertToFormat(depth > 8 ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    // 16-bit samples go big-endian; the scene's fourth channel of RGBX64 is left out.
    std::vector<uchar> row(size_t(width) * (depth > 8 ? 6 : 3));
    // With Adam7 libpng takes every full row once in each of its passes and picks that pass's
    // pixels itself, so the rows are written passes times over.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            if (depth > 8) {
                const auto* from = reinterpret_cast<const quint16*>(rgb.constScanLine(y));
                for (int x = 0; x < width; ++x) {
                    for (int c = 0; c < 3; ++c)
                        qToBigEndian<quint16>(from[4 * x + c], &row[size_t(x) * 6 + size_t(c) * 2]);
                }
            } else {
                std::copy(rgb.constScanLine(y), rgb.constScanLine(y) + row.size(), row.begin());
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

QByteArray TestPictures::topDownBmp(int width, int height)
{
    return bmp(width, height, 24, true);
}

QByteArray TestPictures::bmp(int width, int height, int bits, bool topDown)
{
    const QImage rgb = scene(width, height);
    const int pixelBytes = bits / 8;
    // Each row is padded to a multiple of 4 bytes: 10 pixels at 24 bits give 30, padded to 32.
    const int rowBytes = (width * pixelBytes + 3) / 4 * 4;
    // No palette at 24 or 32 bits, so the pixels follow the two headers.
    constexpr int kHeaders = 14 + 40;
    QByteArray bytes("BM");
    appendLe(&bytes, quint32(kHeaders + rowBytes * height), 4);
    appendLe(&bytes, 0, 4);
    appendLe(&bytes, kHeaders, 4);
    appendLe(&bytes, 40, 4);
    appendLe(&bytes, quint32(width), 4);
    appendLe(&bytes, quint32(topDown ? -height : height), 4); // negative: rows from the top
    appendLe(&bytes, 1, 2);
    appendLe(&bytes, quint32(bits), 2);
    appendLe(&bytes, 0, 4); // BI_RGB
    appendLe(&bytes, quint32(rowBytes * height), 4);
    appendLe(&bytes, 2835, 4);
    appendLe(&bytes, 2835, 4);
    // No palette colours, and none marked important.
    appendLe(&bytes, 0, 4);
    appendLe(&bytes, 0, 4);
    for (int i = 0; i < height; ++i) {
        // Bottom-up files store the scene's last row first.
        const int y = topDown ? i : height - 1 - i;
        const auto* from = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            // Pixels go as blue, green, red; the padding at the row's end stays zero.
            row[pixelBytes * x] = char(qBlue(from[x]));
            row[pixelBytes * x + 1] = char(qGreen(from[x]));
            row[pixelBytes * x + 2] = char(qRed(from[x]));
            if (pixelBytes == 4)
                row[pixelBytes * x + 3] = char(x * 7 + y);
        }
        bytes += row;
    }
    return bytes;
}

QByteArray TestPictures::withDataChecksumBroken(const QByteArray& png)
{
    // The last data chunk ends with the checksum of the inflated data.
    int last = -1;
    // Chunks start after the 8-byte signature; each is a 4-byte big-endian length, a 4-byte type,
    // the data and a 4-byte CRC, 12 + length bytes in all.
    for (int at = 8; at + 12 <= png.size();) {
        const int length = int(qFromBigEndian<quint32>(png.constData() + at));
        if (png.mid(at + 4, 4) == "IDAT")
            last = at;
        at += 12 + length;
    }
    // A PNG without IDAT gives an empty array.
    if (last < 0)
        return QByteArray();
    QByteArray bytes = png;
    const int length = int(qFromBigEndian<quint32>(bytes.constData() + last));
    // XOR with 0x5A changes the chunk's last data byte, which is the last byte of the zlib
    // stream's Adler-32 when the stream ends in this chunk.
    bytes[last + 8 + length - 1] = char(bytes.at(last + 8 + length - 1) ^ 0x5A);
    const auto* typeAndData = reinterpret_cast<const uchar*>(bytes.constData() + last + 4);
    // The chunk's CRC covers its type and data but not its length, and is recomputed so that only
    // the inflate check fails.
    qToBigEndian<quint32>(chunkCrc(typeAndData, length + 4), bytes.data() + last + 8 + length);
    return bytes;
}
