/*
 * Decodes a PNG from memory and shrinks it to a given size by box averaging while it reads,
 * holding one source row at a time. libpng reads through readBytes from a Source cursor and
 * reports errors through fail, which keeps the message and jumps back into read(). Each row,
 * converted to 8-bit BGRA, is summed by addRow and written out premultiplied by flushRow once the
 * source moves on to the next output row.
 */
#include "pngrowreader.h"

#include "logprefix.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

struct Source {
    const uchar* data;
    size_t size;
    size_t at;
    char message[128];
};

void readBytes(png_structp png, png_bytep to, png_size_t count)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // at never passes size, so the subtraction cannot wrap; a short file raises a libpng error,
    // which ends in fail.
    if (count > source->size - source->at)
        png_error(png, "the picture ends early");
    std::memcpy(to, source->data + source->at, count);
    source->at += count;
}

void fail(png_structp png, png_const_charp message)
{
    auto* source = static_cast<Source*>(png_get_error_ptr(png));
    // The message is cut to fit the 128-byte buffer, then control returns to the setjmp in read()
    // with a non-zero value.
    qstrncpy(source->message, message, sizeof(source->message));
    png_longjmp(png, 1);
}

void quiet(png_structp, png_const_charp) {}

// The sums of the output row being filled: premultiplied channels and the pixels added.
struct RowSums {
    std::vector<quint64> sums; // b, g, r, a for each output pixel
    std::vector<quint32> counts;
};

void addRow(RowSums* into, const uchar* row, int width, int outWidth)
{
    for (int x = 0; x < width; ++x) {
        const uchar* px = row + 4 * x; // b, g, r, a
        // Source column x falls into output column x*outWidth/width: for width 5 and outWidth 2,
        // columns 0 to 2 go to 0 and columns 3 and 4 to 1.
        const int ox = int(qint64(x) * outWidth / width);
        quint64* s = &into->sums[size_t(ox) * 4];
        const quint32 a = px[3];
        s[0] += quint32(px[0]) * a;
        s[1] += quint32(px[1]) * a;
        s[2] += quint32(px[2]) * a;
        s[3] += a;
        ++into->counts[size_t(ox)];
    }
}

void flushRow(RowSums* from, QImage* image, int y)
{
    auto* out = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int ox = 0; ox < image->width(); ++ox) {
        quint64* s = &from->sums[size_t(ox) * 4];
        const quint64 n = qMax<quint32>(from->counts[size_t(ox)], 1);
        // premultiplied: a channel's sum of c*a/255 over n pixels
        const auto c = [n](quint64 v) { return int((v + 255 * n / 2) / (255 * n)); };
        // Rounds sum/(255n). For example, a pixel with blue 200 and alpha 255 plus a pixel with
        // alpha 0 give a sum of 51000 and n 2, so blue is (51000+255)/510 = 100 and alpha is
        // (255+1)/2 = 128.
        out[ox] = qRgba(c(s[2]), c(s[1]), c(s[0]), int((s[3] + n / 2) / n));
        s[0] = s[1] = s[2] = s[3] = 0;
        from->counts[size_t(ox)] = 0;
    }
}

} // namespace

QImage PngRowReader::read(const QByteArray& bytes, const QSize& size)
{
    Source source{reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), 0, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, fail, quiet);
    if (!png)
        return QImage();
    png_infop info = png_create_info_struct(png);
    // Allocated before the jump point, released after it: a long jump destroys nothing.
    auto* image = new QImage;
    auto* sums = new RowSums;
    auto* row = new std::vector<uchar>;
    bool ok = false;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_set_read_fn(png, &source, readBytes);
        png_read_info(png, info);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colour = 0, interlace = 0;
        png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
        const int outWidth = size.width(), outHeight = size.height();
        // Interlaced pictures, an empty target and any enlargement give a null image. Because the
        // source is at least as large in both directions, every output row and column gets at
        // least one source pixel.
        if (interlace == PNG_INTERLACE_NONE && outWidth > 0 && outHeight > 0 && int(width) >= outWidth
            && int(height) >= outHeight) {
            png_set_strip_16(png);
            png_set_packing(png);
            if (colour == PNG_COLOR_TYPE_PALETTE)
                png_set_palette_to_rgb(png);
            if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
                png_set_expand_gray_1_2_4_to_8(png);
            if (png_get_valid(png, info, PNG_INFO_tRNS))
                png_set_tRNS_to_alpha(png);
            if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
                png_set_gray_to_rgb(png);
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            png_set_bgr(png);
            png_read_update_info(png, info);
            // After the transforms every pixel must be four bytes (BGRA); any other layout leaves
            // ok false.
            if (png_get_rowbytes(png, info) == size_t(width) * 4) {
                *image = QImage(outWidth, outHeight, QImage::Format_ARGB32_Premultiplied);
                sums->sums.assign(size_t(outWidth) * 4, 0);
                sums->counts.assign(size_t(outWidth), 0);
                row->resize(size_t(width) * 4);
                int filling = 0;
                // The output is null when its allocation failed, and then no row is read.
                for (png_uint_32 y = 0; y < height && !image->isNull(); ++y) {
                    png_read_row(png, row->data(), nullptr);
                    const int oy = int(qint64(y) * outHeight / height);
                    // Output rows only grow with y, so each one is written out once, when the
                    // first source row of the next one arrives.
                    if (oy != filling) {
                        flushRow(sums, image, filling);
                        filling = oy;
                    }
                    addRow(sums, row->data(), int(width), outWidth);
                }
                if (!image->isNull()) {
                    flushRow(sums, image, filling);
                    png_read_end(png, nullptr);
                    ok = true;
                }
            }
        }
    } else {
        LOG_DEBUG << "picture does not decode:" << source.message;
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    QImage result = ok ? *image : QImage();
    delete image;
    delete sums;
    delete row;
    return result;
}
