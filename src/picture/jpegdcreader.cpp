#include "jpegdcreader.h"

#include "logprefix.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// A coefficient array that keeps the DC coefficient of each block only: the decoder sees a
// window of whole blocks for the rows it asks for, whose DC values go back into the store
// when it asks for other rows. Only the DC of a block is ever written (the other scans are
// left out) and read (a block becomes one pixel).
struct DcArray {
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    JDIMENSION maxAccess = 0;
    int pool = 0;
    JCOEF* dc = nullptr;
    JBLOCKARRAY window = nullptr;
    JDIMENSION first = 0;
    JDIMENSION count = 0;
    bool dirty = false;
    DcArray* next = nullptr;
};

struct Reading {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    std::jmp_buf failed;
    char message[JMSG_LENGTH_MAX];
    DcArray* arrays = nullptr;
    void (*realizeOthers)(j_common_ptr) = nullptr;
};

Reading* readingOf(j_common_ptr info)
{
    return reinterpret_cast<Reading*>(reinterpret_cast<char*>(info) - offsetof(Reading, info));
}

void fail(j_common_ptr info)
{
    Reading* r = readingOf(info);
    (*info->err->format_message)(info, r->message);
    std::longjmp(r->failed, 1);
}

void quiet(j_common_ptr, int) {}

jvirt_barray_ptr requestArray(j_common_ptr info, int pool, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                              JDIMENSION maxAccess)
{
    if (pool != JPOOL_IMAGE) {
        info->err->msg_code = JERR_BAD_POOL_ID;
        (*info->err->error_exit)(info);
    }
    auto* array = static_cast<DcArray*>((*info->mem->alloc_small)(info, pool, sizeof(DcArray)));
    *array = DcArray();
    array->blocksPerRow = blocksPerRow;
    array->rows = rows;
    array->maxAccess = maxAccess;
    array->pool = pool;
    Reading* r = readingOf(info);
    array->next = r->arrays;
    r->arrays = array;
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

void realizeArrays(j_common_ptr info)
{
    Reading* r = readingOf(info);
    for (DcArray* a = r->arrays; a; a = a->next) {
        if (a->dc)
            continue;
        const size_t n = size_t(a->blocksPerRow) * a->rows;
        a->dc = static_cast<JCOEF*>((*info->mem->alloc_large)(info, a->pool, n * sizeof(JCOEF)));
        std::memset(a->dc, 0, n * sizeof(JCOEF));
        a->window = (*info->mem->alloc_barray)(info, a->pool, a->blocksPerRow, a->maxAccess);
        for (JDIMENSION row = 0; row < a->maxAccess; ++row)
            std::memset(a->window[row], 0, size_t(a->blocksPerRow) * sizeof(JBLOCK));
    }
    r->realizeOthers(info);
}

JBLOCKARRAY accessArray(j_common_ptr info, jvirt_barray_ptr ptr, JDIMENSION start, JDIMENSION rows, boolean writable)
{
    auto* a = reinterpret_cast<DcArray*>(ptr);
    if (!a->dc || rows > a->maxAccess || start + rows > a->rows) {
        info->err->msg_code = JERR_BAD_VIRTUAL_ACCESS;
        (*info->err->error_exit)(info);
    }
    if (a->dirty) {
        for (JDIMENSION row = 0; row < a->count; ++row) {
            JCOEF* to = a->dc + size_t(a->first + row) * a->blocksPerRow;
            for (JDIMENSION b = 0; b < a->blocksPerRow; ++b)
                to[b] = a->window[row][b][0];
        }
    }
    for (JDIMENSION row = 0; row < rows; ++row) {
        const JCOEF* from = a->dc + size_t(start + row) * a->blocksPerRow;
        for (JDIMENSION b = 0; b < a->blocksPerRow; ++b)
            a->window[row][b][0] = from[b];
    }
    a->first = start;
    a->count = rows;
    a->dirty = writable;
    return a->window;
}

int segmentLength(const uchar* p, int i, int n)
{
    return i + 3 < n ? ((p[i + 2] << 8) | p[i + 3]) : -1;
}

// The end of the entropy-coded data that starts at i: the next marker that is neither a
// stuffed zero nor a restart.
int entropyEnd(const uchar* p, int i, int n)
{
    while (i + 1 < n) {
        if (p[i] == 0xFF && p[i + 1] != 0x00 && !(p[i + 1] >= 0xD0 && p[i + 1] <= 0xD7) && p[i + 1] != 0xFF)
            return i;
        ++i;
    }
    return n;
}

// A row of CMYK samples as the decoder gives them (inverted, as the encoders of such pictures
// write them) turned into RGB32 in place, as the image reader turns them: each colour is its
// sample scaled by the black sample.
void cmykToRgb(uchar* row, int width)
{
    auto* out = reinterpret_cast<QRgb*>(row);
    for (int x = 0; x < width; ++x) {
        const uchar* px = row + 4 * x;
        const int k = px[3];
        out[x] = qRgb(k * px[0] / 255, k * px[1] / 255, k * px[2] / 255);
    }
}

} // namespace

QByteArray JpegDcReader::withoutAcScans(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const int n = bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return QByteArray();
    QByteArray kept = bytes.left(2);
    int i = 2;
    while (i + 1 < n) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        const uchar marker = p[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xD9) {
            kept += bytes.mid(i, 2);
            return kept;
        }
        const int length = segmentLength(p, i, n);
        if (length < 2 || i + 2 + length > n)
            return QByteArray();
        if (marker != 0xDA) {
            kept += bytes.mid(i, 2 + length);
            i += 2 + length;
            continue;
        }
        // A start of scan: components, then the spectral selection's start.
        const int components = p[i + 4];
        const int ss = i + 5 + 2 * components;
        if (ss >= i + 2 + length)
            return QByteArray();
        const int end = entropyEnd(p, i + 2 + length, n);
        if (p[ss] == 0)
            kept += bytes.mid(i, end - i);
        i = end;
    }
    return kept + QByteArrayLiteral("\xff\xd9");
}

QImage JpegDcReader::read(const QByteArray& bytes, const std::atomic_bool* stop)
{
    const QByteArray dc = withoutAcScans(bytes);
    if (dc.isEmpty())
        return QImage();
    // Everything below the jump point lives in the reading or in plain locals, so that a
    // failure's long jump leaves nothing to destroy.
    auto* r = new Reading;
    QImage* image = new QImage;
    r->info.err = jpeg_std_error(&r->error);
    r->error.error_exit = fail;
    r->error.emit_message = quiet;
    jpeg_create_decompress(&r->info);
    if (setjmp(r->failed)) {
        LOG_DEBUG << "picture does not decode:" << r->message;
        jpeg_destroy_decompress(&r->info);
        delete r;
        delete image;
        return QImage();
    }
    r->info.mem->request_virt_barray = requestArray;
    r->realizeOthers = r->info.mem->realize_virt_arrays;
    r->info.mem->realize_virt_arrays = realizeArrays;
    r->info.mem->access_virt_barray = accessArray;
    jpeg_mem_src(&r->info, reinterpret_cast<const unsigned char*>(dc.constData()), static_cast<unsigned long>(dc.size()));
    jpeg_read_header(&r->info, TRUE);
    const J_COLOR_SPACE space = r->info.jpeg_color_space;
    const bool grey = space == JCS_GRAYSCALE;
    const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
    if (!r->info.progressive_mode || (!grey && !cmyk && space != JCS_YCbCr && space != JCS_RGB)) {
        jpeg_destroy_decompress(&r->info);
        delete r;
        delete image;
        return QImage();
    }
    r->info.scale_num = 1;
    r->info.scale_denom = 8;
    r->info.do_block_smoothing = FALSE;
    r->info.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&r->info);
    *image = QImage(int(r->info.output_width), int(r->info.output_height),
                    grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    while (!image->isNull() && r->info.output_scanline < r->info.output_height) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            qstrncpy(r->message, "stopped", sizeof(r->message));
            std::longjmp(r->failed, 1);
        }
        uchar* line = image->scanLine(int(r->info.output_scanline));
        JSAMPROW row = line;
        jpeg_read_scanlines(&r->info, &row, 1);
        if (cmyk)
            cmykToRgb(line, int(r->info.output_width));
    }
    jpeg_finish_decompress(&r->info);
    jpeg_destroy_decompress(&r->info);
    delete r;
    const QImage result = *image;
    delete image;
    return result;
}
