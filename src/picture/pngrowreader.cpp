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
    if (count > source->size - source->at)
        png_error(png, "the picture ends early");
    std::memcpy(to, source->data + source->at, count);
    source->at += count;
}

void fail(png_structp png, png_const_charp message)
{
    auto* source = static_cast<Source*>(png_get_error_ptr(png));
    qstrncpy(source->message, message, sizeof(source->message));
    png_longjmp(png, 1);
}

void quiet(png_structp, png_const_charp) {}

// The weighted sums of two output rows: the one being filled and the next, which a source
// row that straddles their border also reaches. A source pixel spans outWidth units of
// the output's width and an output pixel width units; each source pixel adds to the one or
// two output pixels it overlaps, weighted by the overlap (and likewise for rows), so that
// every output pixel is the mean of the area it covers. The weights part into a row's and a
// column's, so each source row is summed across once (into `across`) and that sum added to
// the two output rows.
constexpr png_uint_32 kMaxWidth = 65536;

struct RowSums {
    std::vector<quint64> rows[2]; // premultiplied b, g, r and a of each output pixel
    // of the source row being read, per output pixel: below 255 * 255 * width, in 32 bits
    // for a width up to 65536
    std::vector<quint32> across;
    std::vector<int> column;       // per source pixel: the output pixel it starts in
    std::vector<quint32> overlap;  // ... and the units of it there (the rest in the next)
};

// The column tables of a source width scaled to outWidth.
void planColumns(RowSums* sums, int width, int outWidth)
{
    sums->column.resize(size_t(width));
    sums->overlap.resize(size_t(width));
    for (int x = 0; x < width; ++x) {
        const qint64 from = qint64(x) * outWidth;
        const int ox = int(from / width);
        sums->column[size_t(x)] = ox;
        sums->overlap[size_t(x)] = quint32(qMin<qint64>(outWidth, qint64(ox + 1) * width - from));
    }
}

// One source row (b, g, r, a) summed into sums->across, premultiplied and weighted by overlap.
// Most source pixels lie whole in one output pixel: those are added up plainly and weighted
// once; a pixel on a border adds to both sides by its overlap.
void sumAcross(RowSums* sums, const uchar* row, int width, quint32 outWidth)
{
    std::fill(sums->across.begin(), sums->across.end(), 0);
    quint32* across = sums->across.data();
    const int* column = sums->column.data();
    const quint32* overlap = sums->overlap.data();
    int x = 0;
    while (x < width) {
        const int ox = column[x];
        quint32 whole[4] = {0, 0, 0, 0};
        quint32* s = across + size_t(ox) * 4;
        for (; x < width && column[x] == ox; ++x) {
            const uchar* px = row + 4 * x;
            const quint32 a = px[3];
            const quint32 v[4] = {px[0] * a, px[1] * a, px[2] * a, a};
            const quint32 first = overlap[x];
            if (first == outWidth) {
                for (int c = 0; c < 4; ++c)
                    whole[c] += v[c];
            } else {
                for (int c = 0; c < 4; ++c) {
                    s[c] += v[c] * first;
                    s[4 + c] += v[c] * (outWidth - first);
                }
            }
        }
        for (int c = 0; c < 4; ++c)
            s[c] += whole[c] * outWidth;
    }
}

void addRow(std::vector<quint64>* into, const std::vector<quint32>& across, quint64 rowWeight)
{
    if (!rowWeight)
        return;
    quint64* s = into->data();
    const size_t n = across.size();
    for (size_t i = 0; i < n; ++i)
        s[i] += quint64(across[i]) * rowWeight;
}

void flushRow(std::vector<quint64>* from, QImage* image, int y, quint64 area)
{
    auto* out = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int ox = 0; ox < image->width(); ++ox) {
        const quint64* s = &(*from)[size_t(ox) * 4];
        // premultiplied: a channel's weighted sum of c*a/255 over the area
        const auto c = [area](quint64 v) { return int((v + 255 * area / 2) / (255 * area)); };
        out[ox] = qRgba(c(s[2]), c(s[1]), c(s[0]), int((s[3] + area / 2) / area));
    }
    std::fill(from->begin(), from->end(), 0);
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
#ifdef PNG_IGNORE_ADLER32
        // The checksum of the inflated data costs a sixth of the reading, and each chunk's own
        // checksum, which is kept, already tells a damaged picture.
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
        png_read_info(png, info);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colour = 0, interlace = 0;
        png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
        const int outWidth = size.width(), outHeight = size.height();
        // a row's sums are 32 bits wide, which holds a width up to kMaxWidth
        if (interlace == PNG_INTERLACE_NONE && outWidth > 0 && outHeight > 0 && width <= kMaxWidth
            && int(width) >= outWidth && int(height) >= outHeight) {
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
            if (png_get_rowbytes(png, info) == size_t(width) * 4) {
                *image = QImage(outWidth, outHeight, QImage::Format_ARGB32_Premultiplied);
                // one spare pixel: a source pixel at the right edge adds nothing past it
                for (std::vector<quint64>& rowSums : sums->rows)
                    rowSums.assign(size_t(outWidth + 1) * 4, 0);
                sums->across.assign(size_t(outWidth + 1) * 4, 0);
                planColumns(sums, int(width), outWidth);
                row->resize(size_t(width) * 4);
                const quint64 area = quint64(width) * height;
                int filling = 0; // the output row of sums->rows[0]
                for (png_uint_32 y = 0; y < height && !image->isNull(); ++y) {
                    png_read_row(png, row->data(), nullptr);
                    const qint64 from = qint64(y) * outHeight;
                    const int oy = int(from / height);
                    while (filling < oy) {
                        flushRow(&sums->rows[0], image, filling++, area);
                        sums->rows[0].swap(sums->rows[1]);
                    }
                    const qint64 first = qMin<qint64>(outHeight, qint64(oy + 1) * height - from);
                    sumAcross(sums, row->data(), int(width), quint32(outWidth));
                    addRow(&sums->rows[0], sums->across, quint64(first));
                    addRow(&sums->rows[1], sums->across, quint64(outHeight - first));
                }
                if (!image->isNull()) {
                    flushRow(&sums->rows[0], image, filling, area);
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
