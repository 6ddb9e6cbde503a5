#pragma once
// Decodes a fetched picture at the size it is shown, with the memory its decoding takes known
// before it begins. How much a decode takes depends on the picture's own format, not on its
// pixels alone: a progressive JPEG keeps 2 bytes of every colour of every pixel until its last
// scan (96 MiB for 4096 x 4096 in full colour), a PNG of 16 bits a channel that is read whole
// takes 8 bytes a pixel before it could be scaled. The plan says how a picture is read and
// what that takes; a picture that could not be read within kMaxDecodeBytes is refused.
//
//   const ShownPicture::Plan plan = ShownPicture::plan(bytes, QSize(225, 127), false);
//   const QImage image = ShownPicture::decode(bytes, plan); // null when refused

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <atomic>

class ShownPicture
{
public:
    // What one decode may take.
    static constexpr qint64 kMaxDecodeBytes = qint64(48) << 20;

    enum Way {
        Refused,
        Whole,  // the image reader, scaling while it decodes where the format allows
        JpegDc, // a progressive JPEG from its DC coefficients (JpegDcReader)
        PngRows, // a PNG row by row, pass by pass where interlaced (PngRowReader)
        BmpRows  // an uncompressed BMP row by row (BmpRowReader)
    };
    struct Plan {
        Way way = Refused;
        QByteArray format;
        QSize size;    // of the picture
        QSize target;  // of the image decoded
        qint64 need = 0; // bytes the decode takes at most, beside the body
    };

    // How bytes are decoded for a widget of shown device pixels: to shown exactly, or where
    // keepAspect, to the largest size within shown of the picture's aspect; never enlarged.
    // A refused plan is logged.
    static Plan plan(const QByteArray& bytes, const QSize& shown, bool keepAspect);
    // What of bytes the decode of plan reads: for a JPEG read from its DC coefficients the
    // bytes without the scans of the others (a small part of a progressive picture of many
    // scans), else all of them. The rest need not be held until the decode.
    static QByteArray bytesRead(const QByteArray& bytes, const Plan& plan);
    // bytes (or bytesRead(bytes, plan)) decoded as planned; null when refused, when it does
    // not decode, or once stop is set: each way of reading checks it before every row or
    // piece of the picture it reads.
    static QImage decode(const QByteArray& bytes, const Plan& plan, const std::atomic_bool* stop = nullptr);
};
