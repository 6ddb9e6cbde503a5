#pragma once
// Reads an uncompressed BMP of 24 or 32 bits a pixel scaled down row by row (RowSums): beside
// its bytes, it takes the sums of two output rows and the output. Decoded whole before it is
// scaled, a BMP of 2048 x 2048 takes 16 MiB. Its rows are stored bottom row first, or top row
// first where the height is negative; either way they are read from the top.
//
//   if (BmpRowReader::readable(bytes))
//       shown = BmpRowReader::read(bytes, QSize(225, 127));

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>

class BmpRowReader
{
public:
    // bytes are such a BMP (a BITMAPINFOHEADER, one plane, no compression, no palette) and
    // hold all of its rows. The image reader reads the others.
    static bool readable(const QByteArray& bytes);
    // The picture scaled to size (no larger than the picture in either direction), in
    // premultiplied ARGB32, opaque as the image reader shows such a BMP; null for bytes that
    // are not readable() or once stop is set (checked before each row).
    static QImage read(const QByteArray& bytes, const QSize& size, const std::atomic_bool* stop = nullptr);
    // The bytes that reading a picture width wide to size takes at most.
    static qint64 need(int width, const QSize& size);
};
