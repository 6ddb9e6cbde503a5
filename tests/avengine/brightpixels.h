#pragma once
// Counts the light pixels (grey level above 200) of an area: drawn text shows as such.

#include <QImage>
#include <QRect>

inline int brightPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
    return n;
}
