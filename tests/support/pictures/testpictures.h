#pragma once
// Pictures that the picture checks and the stall benchmark serve as covers: JPEGs written by
// Qt, sequential or progressive, one whose scans are repeated until it has as many as asked,
// a progressive JPEG in full colour (no colour subsampling) written by the JPEG library
// itself, a PNG of 16 bits a channel, and a one-colour run-length BMP of any size in a few
// bytes a row; pictures that are valid but less common: a CMYK JPEG, an interlaced PNG, a
// BMP stored top row first, and a PNG whose inflated data fails its checksum; and how far a
// decoded picture is from another.

#include <QByteArray>
#include <QImage>

class TestPictures
{
public:
    // A JPEG of width x height of a gradient (so that its scans carry data).
    static QByteArray jpeg(int width, int height, bool progressive);
    // A picture with edges and colours to compare a decode by: a gradient of red, yellow and
    // blue with a black ring, in RGB32.
    static QImage scene(int width, int height);
    // A progressive JPEG whose last scan is repeated until the file has scans scans: the
    // decoder takes every repeat as one more pass over the picture.
    static QByteArray manyScansJpeg(int width, int height, int scans);
    // A progressive JPEG of width x height of the scene, every colour at full resolution
    // (4:4:4), whose scans are repeated until it has scans scans (at least the library's 10).
    static QByteArray fullColourJpeg(int width, int height, int scans);
    // A PNG of width x height of the scene at 16 bits a channel.
    static QByteArray png16(int width, int height);
    // A one-colour 8-bit BMP of width x height, run-length encoded.
    static QByteArray rleBmp(int width, int height);
    // The mean difference of two pictures of one size over their red, green and blue, in 0..255.
    static double meanDifference(const QImage& a, const QImage& b);
    // A JPEG of the scene in CMYK, as the encoders of print pictures write it (inverted, so
    // that the image reader shows the scene darkened towards the right by the black channel).
    static QByteArray cmykJpeg(int width, int height, bool progressive);
    // An Adam7-interlaced PNG of the scene, 8 or 16 bits a channel.
    static QByteArray interlacedPng(int width, int height, int depth);
    // A 24-bit BMP of the scene whose rows are stored from the top (its height negative).
    static QByteArray topDownBmp(int width, int height);
    // An uncompressed BMP of the scene, 24 or 32 bits a pixel (the fourth byte, which the image
    // reader does not read as alpha, not 255), its rows stored from the top or the bottom.
    static QByteArray bmp(int width, int height, int bits, bool topDown);
    // png with the checksum of its inflated data (the last four bytes of its data) wrong, and
    // every chunk's own checksum right.
    static QByteArray withDataChecksumBroken(const QByteArray& png);
};
