#pragma once
// Reads a PNG scaled down row by row: each row is decoded to 8 bits a channel and added into
// the output rows it overlaps (each output pixel the mean of the area it covers), so that no
// more than one row of the picture is held at any time. A picture of 4096 x 4096 at 16 bits
// a channel takes 128 MiB when it is decoded whole before it is scaled; read this way it takes
// a few rows.
//
//   const QImage shown = PngRowReader::read(bytes, QSize(225, 127));

#include <QByteArray>
#include <QImage>
#include <QSize>

class PngRowReader
{
public:
    // The picture scaled to size (which is no larger than the picture in either direction), in
    // premultiplied ARGB32; null for an interlaced PNG (its rows come in several passes) or
    // one that does not decode. Touches nothing but its arguments.
    static QImage read(const QByteArray& bytes, const QSize& size);
};
