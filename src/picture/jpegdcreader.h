#pragma once
// Reads a progressive JPEG at an eighth of its size from its DC coefficients alone. At that
// scale every block of 8 x 8 pixels becomes one pixel, its mean, which is the block's DC
// coefficient: the scans of the other coefficients are left out unread, and the decoder keeps
// one coefficient a block instead of 64. A progressive picture read whole keeps all 64 of
// every block until its last scan (96 MiB for 4096 x 4096 in full colour); read this way it
// keeps 2 bytes a block, and the picture is the same as the decoder's own eighth.
//
//   const QImage small = JpegDcReader::read(bytes); // null when it does not decode

#include <QByteArray>
#include <QImage>

#include <atomic>

class JpegDcReader
{
public:
    // The picture at an eighth of its size (rounded up), in RGB32 (Grayscale8 for a grey
    // picture, CMYK turned into RGB as the image reader does it); null for a sequential JPEG,
    // one of other colours than grey, YCbCr, RGB, CMYK or YCCK, one that does not decode, or
    // once stop is set (checked before each row). Touches nothing but its arguments.
    static QImage read(const QByteArray& bytes, const std::atomic_bool* stop = nullptr);
    // The bytes without the scans of the coefficients other than DC (empty when the markers
    // do not read as a JPEG).
    static QByteArray withoutAcScans(const QByteArray& bytes);
};
