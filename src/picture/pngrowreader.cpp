#include "pngrowreader.h"

#include "logprefix.h"

#include <png.h>

#include <algorithm>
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

// The weighted sums of the output rows that source rows still reach: for a picture read from
// top to bottom the one being filled and the next, which a source row that straddles their
// border also reaches; for an interlaced one, whose passes each go over the whole picture,
// all of them. A source pixel spans outWidth units of the output's width and an output pixel
// width units; each source pixel adds to the one or two output pixels it overlaps, weighted by
// the overlap (and likewise for rows), so that every output pixel is the mean of the area it
// covers, whichever pass brings the pixel. The weights part into a row's and a column's, so
// each source row is summed across once (into `across`) and that sum added to the two output
// rows.
constexpr png_uint_32 kMaxWidth = 65536;

struct RowSums {
    std::vector<quint64> rows; // premultiplied b, g, r and a of each output pixel, row by row
    size_t stride = 0;         // values a row
    int first = 0;             // the output row that rows begins with
    int held = 0;              // output rows in rows
    // of the source row being read, per output pixel: below 255 * 255 * width, in 32 bits
    // for a width up to 65536
    std::vector<quint32> across;
    std::vector<int> column;       // per source pixel of the row: the output pixel it starts in
    std::vector<quint32> overlap;  // ... and the units of it there (the rest in the next)

    quint64* row(int y) { return rows.data() + size_t(y - first) * stride; }
};

// The column tables of a row of count source pixels, the i-th at column start + i * step of
// a picture width wide, scaled to outWidth.
void planColumns(RowSums* sums, int count, int start, int step, int width, int outWidth)
{
    sums->column.resize(size_t(count));
    sums->overlap.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const qint64 from = qint64(start + qint64(i) * step) * outWidth;
        const int ox = int(from / width);
        sums->column[size_t(i)] = ox;
        sums->overlap[size_t(i)] = quint32(qMin<qint64>(outWidth, qint64(ox + 1) * width - from));
    }
}

// One source row of count pixels (b, g, r, a) summed into sums->across, premultiplied and
// weighted by overlap. Most source pixels lie whole in one output pixel: those are added up
// plainly and weighted once; a pixel on a border adds to both sides by its overlap.
void sumAcross(RowSums* sums, const uchar* row, int count, quint32 outWidth)
{
    std::fill(sums->across.begin(), sums->across.end(), 0);
    quint32* across = sums->across.data();
    const int* column = sums->column.data();
    const quint32* overlap = sums->overlap.data();
    int x = 0;
    while (x < count) {
        const int ox = column[x];
        quint32 whole[4] = {0, 0, 0, 0};
        quint32* s = across + size_t(ox) * 4;
        for (; x < count && column[x] == ox; ++x) {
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

void addRow(quint64* into, const std::vector<quint32>& across, quint64 rowWeight)
{
    if (!rowWeight)
        return;
    const size_t n = across.size();
    for (size_t i = 0; i < n; ++i)
        into[i] += quint64(across[i]) * rowWeight;
}

void flushRow(const quint64* from, QImage* image, int y, quint64 area)
{
    auto* out = reinterpret_cast<QRgb*>(image->scanLine(y));
    for (int ox = 0; ox < image->width(); ++ox) {
        const quint64* s = from + size_t(ox) * 4;
        // premultiplied: a channel's weighted sum of c*a/255 over the area
        const auto c = [area](quint64 v) { return int((v + 255 * area / 2) / (255 * area)); };
        out[ox] = qRgba(c(s[2]), c(s[1]), c(s[0]), int((s[3] + area / 2) / area));
    }
}

// Writes out the output rows before y (none past the picture's last), which no source row
// reaches any more, and moves the rows still reached to the front.
void flushBefore(RowSums* sums, int y, QImage* image, quint64 area)
{
    const int done = qMin(y, qMin(sums->first + sums->held, image->height())) - sums->first;
    if (done <= 0)
        return;
    for (int i = 0; i < done; ++i)
        flushRow(sums->row(sums->first + i), image, sums->first + i, area);
    const auto moved = std::ptrdiff_t(size_t(done) * sums->stride);
    std::move(sums->rows.begin() + moved, sums->rows.end(), sums->rows.begin());
    std::fill(sums->rows.end() - moved, sums->rows.end(), 0);
    sums->first += done;
}

// What the sums of a picture of width source pixels shown at size take, interlaced or not.
size_t sumsBytes(png_uint_32 width, const QSize& size, bool interlaced)
{
    const size_t stride = size_t(size.width() + 1) * 4;
    const size_t rows = interlaced ? size_t(size.height() + 1) : 2;
    return rows * stride * sizeof(quint64) + stride * sizeof(quint32) + size_t(width) * (sizeof(int) + sizeof(quint32));
}

} // namespace

qint64 PngRowReader::need(int width, const QSize& size, int depth, bool interlaced)
{
    // the row as read (and libpng's two of the raw rows), the sums and the picture
    const qint64 rowBytes = qint64(width) * (depth > 8 ? 8 : 4);
    return rowBytes * 3 + qint64(sumsBytes(png_uint_32(width), size, interlaced)) + qint64(size.width()) * size.height() * 4;
}

QImage PngRowReader::read(const QByteArray& bytes, const QSize& size, const std::atomic_bool* stop)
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
        // The checksum of the inflated data is checked, as the image reader checks it, so that
        // a picture is shown or refused alike whichever way it is read.
        png_set_read_fn(png, &source, readBytes);
        png_read_info(png, info);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colour = 0, interlace = 0;
        png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
        const int outWidth = size.width(), outHeight = size.height();
        const bool interlaced = interlace != PNG_INTERLACE_NONE;
        // a row's sums are 32 bits wide, which holds a width up to kMaxWidth
        if (outWidth > 0 && outHeight > 0 && width <= kMaxWidth && int(width) >= outWidth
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
            // No interlace handling: each pass comes as the small picture of its own pixels.
            png_read_update_info(png, info);
            if (png_get_rowbytes(png, info) == size_t(width) * 4) {
                *image = QImage(outWidth, outHeight, QImage::Format_ARGB32_Premultiplied);
                // one spare pixel and row: a source pixel at an edge adds nothing past it
                sums->stride = size_t(outWidth + 1) * 4;
                sums->held = interlaced ? outHeight + 1 : 2;
                sums->rows.assign(size_t(sums->held) * sums->stride, 0);
                sums->across.assign(sums->stride, 0);
                row->resize(size_t(width) * 4);
                const quint64 area = quint64(width) * height;
                const int passes = interlaced ? 7 : 1;
                for (int pass = 0; pass < passes && !image->isNull(); ++pass) {
                    const png_uint_32 columns = interlaced ? PNG_PASS_COLS(width, pass) : width;
                    const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
                    if (!columns || !rows)
                        continue; // a pass without pixels is not in the data
                    const int x0 = interlaced ? PNG_PASS_START_COL(pass) : 0;
                    const int dx = interlaced ? PNG_PASS_COL_OFFSET(pass) : 1;
                    const int y0 = interlaced ? PNG_PASS_START_ROW(pass) : 0;
                    const int dy = interlaced ? PNG_PASS_ROW_OFFSET(pass) : 1;
                    planColumns(sums, int(columns), x0, dx, int(width), outWidth);
                    for (png_uint_32 r = 0; r < rows; ++r) {
                        if (stop && stop->load(std::memory_order_relaxed))
                            png_error(png, "stopped");
                        png_read_row(png, row->data(), nullptr);
                        const qint64 from = (y0 + qint64(r) * dy) * outHeight;
                        const int oy = int(from / height);
                        if (!interlaced)
                            flushBefore(sums, oy, image, area);
                        const qint64 first = qMin<qint64>(outHeight, qint64(oy + 1) * height - from);
                        sumAcross(sums, row->data(), int(columns), quint32(outWidth));
                        addRow(sums->row(oy), sums->across, quint64(first));
                        addRow(sums->row(oy) + sums->stride, sums->across, quint64(outHeight - first));
                    }
                }
                if (!image->isNull()) {
                    flushBefore(sums, outHeight, image, area);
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
