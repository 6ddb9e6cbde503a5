/*
 * Decodes a PNG through libpng with its own read and error callbacks, adding each decoded row into
 * RowSums so that the picture is scaled while it is read. Source holds the bytes, the read
 * position and the last error message. readBytes serves libpng from Source; fail copies libpng's
 * message into it and long-jumps back to read's setjmp; quiet drops warnings. read sets transforms
 * so that every row arrives as 4 bytes a pixel, b, g, r and a, and then reads one pass, or seven
 * when interlaced, placing each row at its source y.
 */
#include "pngrowreader.h"

#include "logprefix.h"
#include "rowsums.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Both callbacks reach this through libpng's io and error pointers; at stays no greater than size
// because readBytes checks before it copies.
struct Source {
    const uchar* data;
    size_t size;
    size_t at;
    char message[128];
};

void readBytes(png_structp png, png_bytep to, png_size_t count)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // Because at never passes size, the subtraction cannot wrap. A request past the end raises
    // png_error, which runs fail: with size 100, at 90 and count 16, the read fails.
    if (count > source->size - source->at)
        png_error(png, "the picture ends early");
    std::memcpy(to, source->data + source->at, count);
    source->at += count;
}

void fail(png_structp png, png_const_charp message)
{
    auto* source = static_cast<Source*>(png_get_error_ptr(png));
    // qstrncpy truncates to fit the buffer and always terminates it.
    qstrncpy(source->message, message, sizeof(source->message));
    // Returns to the setjmp in read with 1, which takes its else branch and logs this message.
    png_longjmp(png, 1);
}

void quiet(png_structp, png_const_charp) {}

} // namespace

qint64 PngRowReader::need(int width, const QSize& size, int depth, bool interlaced)
{
    // the row as read (and libpng's two of the raw rows), the sums and the picture
    const qint64 rowBytes = qint64(width) * (depth > 8 ? 8 : 4);
    // For example, width 1000 at 16 bits a channel gives rowBytes 8000 and 24000 bytes before the
    // sums.
    return rowBytes * 3 + RowSums::bytes(width, size, interlaced);
}

QImage PngRowReader::read(const QByteArray& bytes, const QSize& size, const std::atomic_bool* stop)
{
    // message starts zeroed, so a failure that sets no message logs an empty one.
    Source source{reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), 0, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, fail, quiet);
    if (!png)
        return QImage();
    png_infop info = png_create_info_struct(png);
    // Allocated before the jump point, released after it: a long jump destroys nothing.
    auto* sums = new std::unique_ptr<RowSums>;
    auto* row = new std::vector<uchar>;
    auto* image = new QImage;
    // setjmp gives 0 when it is first called and nonzero after any png_error. A missing info
    // struct also ends in the else branch, with an empty message.
    if (info && !setjmp(png_jmpbuf(png))) {
        // The checksum of the inflated data is checked, as the image reader checks it, so that
        // a picture is shown or refused alike whichever way it is read.
        png_set_read_fn(png, &source, readBytes);
        png_read_info(png, info);
        png_uint_32 width = 0, height = 0;
        int depth = 0, colour = 0, interlace = 0;
        png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
        const bool interlaced = interlace != PNG_INTERLACE_NONE;
        // A larger picture leaves image null without a log line.
        if (width <= png_uint_32(RowSums::kMaxWidth) && height <= png_uint_32(RowSums::kMaxWidth)) {
            // Together these make every colour type and depth come out as 8-bit b, g, r, a: 16
            // bits stripped, sub-byte depths unpacked, palette and grey expanded, tRNS made alpha,
            // and 0xFF filler for opaque pixels.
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
            sums->reset(new RowSums(int(width), int(height), size, interlaced));
            // Any other row size means the transforms did not yield 4 bytes a pixel, and the image
            // stays null.
            if (png_get_rowbytes(png, info) == size_t(width) * 4 && (*sums)->isValid()) {
                row->resize(size_t(width) * 4);
                const int passes = interlaced ? 7 : 1;
                for (int pass = 0; pass < passes; ++pass) {
                    // For example, width 10 in pass 0 gives 2 columns, at 0 and 8.
                    const png_uint_32 columns = interlaced ? PNG_PASS_COLS(width, pass) : width;
                    const png_uint_32 rows = interlaced ? PNG_PASS_ROWS(height, pass) : height;
                    // A picture only 1 pixel wide has no pixels in pass 1, which starts at column
                    // 4.
                    if (!columns || !rows)
                        continue; // a pass without pixels is not in the data
                    const int y0 = interlaced ? PNG_PASS_START_ROW(pass) : 0;
                    const int dy = interlaced ? PNG_PASS_ROW_OFFSET(pass) : 1;
                    (*sums)->setColumns(int(columns), interlaced ? PNG_PASS_START_COL(pass) : 0,
                                     interlaced ? PNG_PASS_COL_OFFSET(pass) : 1);
                    for (png_uint_32 r = 0; r < rows; ++r) {
                        // A stop raises an error like any other, so the same cleanup runs and
                        // "stopped" is logged.
                        if (stop && stop->load(std::memory_order_relaxed))
                            png_error(png, "stopped");
                        png_read_row(png, row->data(), nullptr);
                        (*sums)->add(int(y0 + r * png_uint_32(dy)), row->data());
                    }
                }
                // Reads the chunks after the image data, so their checksums are checked too.
                png_read_end(png, nullptr);
                *image = (*sums)->finish();
            }
        }
    } else {
        LOG_DEBUG << "picture does not decode:" << source.message;
    }
    // Runs on both paths; info is passed only when it was created.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    // Copied before the heap objects are deleted.
    const QImage result = *image;
    delete image;
    delete sums;
    delete row;
    return result;
}
