#include "picturebounds.h"

QByteArray PictureBounds::pictureFormat(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return QByteArrayLiteral("png");
    if (bytes.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        return QByteArrayLiteral("jpeg");
    if (bytes.startsWith(QByteArrayLiteral("GIF87a")) || bytes.startsWith(QByteArrayLiteral("GIF89a")))
        return QByteArrayLiteral("gif");
    if (bytes.startsWith(QByteArrayLiteral("BM")))
        return QByteArrayLiteral("bmp");
    return QByteArray();
}

int PictureBounds::jpegScans(const QByteArray& bytes, int limit)
{
    // Segments after the start of image carry their length; the entropy-coded data after a
    // start of scan runs to the next marker that is neither a stuffed zero nor a restart.
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const int n = bytes.size();
    int scans = 0;
    int i = 2;
    while (i + 1 < n && scans <= limit) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        const uchar marker = p[i + 1];
        if (marker == 0xFF) { // fill
            ++i;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || i + 3 >= n) // end of image
            break;
        if (marker == 0xDA)
            ++scans;
        i += 2 + ((p[i + 2] << 8) | p[i + 3]);
    }
    return scans;
}
