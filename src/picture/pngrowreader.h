#pragma once
// Reads a PNG scaled down row by row: each row is decoded to 8 bits a channel and added into
// the output rows it overlaps (RowSums: each output pixel the mean of the area it covers), so that no
// more than one row of the picture is held at any time. A picture of 4096 x 4096 at 16 bits
// a channel takes 128 MiB when it is decoded whole before it is scaled; read this way it takes
// a few rows. An interlaced picture comes in seven passes, each a small picture of every
// eighth, fourth or second pixel: each pass is added into the sums of the whole output (eight
// times the output's size), in which every source pixel lands once, whichever pass brings it.
//
//   const QImage shown = PngRowReader::read(bytes, QSize(225, 127));

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>

class PngRowReader
{
public:
    // The picture scaled to size (which is no larger than the picture in either direction), in
    // premultiplied ARGB32; null for one that does not decode, whose data's checksum is wrong
    // among them, or once stop is set (checked before each row). Touches nothing but its
    // arguments.
    static QImage read(const QByteArray& bytes, const QSize& size, const std::atomic_bool* stop = nullptr);
    // The bytes that reading a picture width wide of depth bits a channel to size takes at most.
    static qint64 need(int width, const QSize& size, int depth, bool interlaced);
};
