#pragma once
// Pictures that the picture checks and the stall benchmark serve as covers: JPEGs written by
// Qt, sequential or progressive, one whose scans are repeated until it has as many as asked,
// and a one-colour run-length BMP of any size in a few bytes a row.

#include <QByteArray>

class TestPictures
{
public:
    // A JPEG of width x height of a gradient (so that its scans carry data).
    static QByteArray jpeg(int width, int height, bool progressive);
    // A progressive JPEG whose last scan is repeated until the file has scans scans: the
    // decoder takes every repeat as one more pass over the picture.
    static QByteArray manyScansJpeg(int width, int height, int scans);
    // A one-colour 8-bit BMP of width x height, run-length encoded.
    static QByteArray rleBmp(int width, int height);
};
