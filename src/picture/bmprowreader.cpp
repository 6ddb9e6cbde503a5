/*
 * Checks the headers of an uncompressed 24- or 32-bit BMP and streams its pixel rows into RowSums,
 * which scales them to the asked size. layoutOf checks the header once and derives the width,
 * height, orientation, stride and pixel offset. read walks the rows top row first, widening each
 * pixel to four bytes in one reused row buffer.
 */
#include "bmprowreader.h"

#include "rowsums.h"

#include <QtEndian>

#include <vector>

namespace {

constexpr int kFileHeader = 14;
constexpr int kInfoHeader = 40; // BITMAPINFOHEADER

struct Layout {
    bool ok = false;
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bytesPerPixel = 0;
    qint64 stride = 0;
    qint64 offset = 0; // of the pixels
};

quint32 u32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 u16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

Layout layoutOf(const QByteArray& bytes)
{
    Layout layout;
    // Needs the 14-byte file header and a 40-byte info header; offset 14 holds the info header's
    // own size.
    if (bytes.size() < kFileHeader + kInfoHeader || !bytes.startsWith("BM") || u32(bytes, 14) != kInfoHeader)
        return layout;
    const auto width = qint32(u32(bytes, 18));
    const auto height = qint32(u32(bytes, 22));
    const int bits = u16(bytes, 28);
    // one plane, BI_RGB, no palette
    if (u16(bytes, 26) != 1 || u32(bytes, 30) != 0 || (bits != 24 && bits != 32) || u32(bytes, 46) != 0)
        return layout;
    // A negative height means top-down rows; its size is bounded both ways by RowSums::kMaxWidth.
    if (width <= 0 || width > RowSums::kMaxWidth || height == 0 || height < -RowSums::kMaxWidth
        || height > RowSums::kMaxWidth)
        return layout;
    layout.width = width;
    layout.height = qAbs(height);
    layout.topDown = height < 0;
    layout.bytesPerPixel = bits / 8;
    // Rows are padded to whole 32-bit words: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
    // bytes.
    layout.stride = (qint64(width) * bits + 31) / 32 * 4;
    layout.offset = u32(bytes, 10);
    // Every row must lie inside bytes, so read never runs past the end.
    layout.ok = layout.offset >= kFileHeader + kInfoHeader
                && layout.offset + layout.stride * layout.height <= bytes.size();
    return layout;
}

} // namespace

bool BmpRowReader::readable(const QByteArray& bytes)
{
    return layoutOf(bytes).ok;
}

qint64 BmpRowReader::need(int width, const QSize& size)
{
    return qint64(width) * 4 + RowSums::bytes(width, size, false);
}

QImage BmpRowReader::read(const QByteArray& bytes, const QSize& size, const std::atomic_bool* stop)
{
    const Layout layout = layoutOf(bytes);
    if (!layout.ok)
        return QImage();
    RowSums sums(layout.width, layout.height, size, false);
    if (!sums.isValid())
        return QImage();
    sums.setColumns(layout.width, 0, 1);
    std::vector<uchar> row(size_t(layout.width) * 4);
    const auto* pixels = reinterpret_cast<const uchar*>(bytes.constData()) + layout.offset;
    for (int y = 0; y < layout.height; ++y) {
        if (stop && stop->load(std::memory_order_relaxed))
            return QImage();
        // Bottom-up files keep the top row last, so output row y reads stored row height - 1 - y.
        const uchar* from = pixels + layout.stride * (layout.topDown ? y : layout.height - 1 - y);
        uchar* to = row.data();
        for (int x = 0; x < layout.width; ++x, from += layout.bytesPerPixel, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = 0xFF; // the fourth byte of a 32-bit pixel is not its alpha here
        }
        sums.add(y, row.data());
    }
    return sums.finish();
}
