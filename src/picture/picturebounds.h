#pragma once
// What a fetched picture is checked against before any pixel of it is decoded: the format its
// bytes begin as, its size, and for a JPEG the number of its scans.

#include <QByteArray>
#include <QtGlobal>

class PictureBounds
{
public:
    // No picture with a side over this, or with more pixels than this, is decoded.
    static constexpr int kMaxPictureSide = 4096;
    static constexpr qint64 kMaxPicturePixels = qint64(4096) * 4096;
    // A picture of a format the image reader does not scale as it decodes (a GIF, a BMP) may
    // have no more pixels, whether it is read whole or row by row.
    static constexpr qint64 kMaxWholePicturePixels = qint64(2048) * 2048;
    // A JPEG of more scans than this is refused from its markers: the encoders write 10 or so
    // for a progressive picture, and every scan is one more pass over all of its pixels.
    static constexpr int kMaxJpegScans = 100;

    // The number of scans of a JPEG as its markers tell, counted no further than past limit.
    static int jpegScans(const QByteArray& bytes, int limit);
    // The image format the bytes begin as ("png", "jpeg", "gif" or "bmp"), else empty.
    static QByteArray pictureFormat(const QByteArray& bytes);
};
