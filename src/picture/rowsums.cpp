#include "rowsums.h"

#include <algorithm>

// A source pixel spans outWidth units of the output's width and an output pixel width units;
// each source pixel adds to the one or two output pixels it overlaps, weighted by the overlap
// (and likewise for rows). The weights part into a row's and a column's, so each source row
// is summed across once (into m_across) and that sum added to the two output rows. One spare
// pixel and row: a source pixel at an edge adds nothing past it.

RowSums::RowSums(int width, int height, const QSize& size, bool wholeOutput)
    : m_width(width)
    , m_height(height)
    , m_wholeOutput(wholeOutput)
    , m_area(quint64(qMax(0, width)) * quint64(qMax(0, height)))
{
    if (size.width() <= 0 || size.height() <= 0 || width > kMaxWidth || width < size.width()
        || height < size.height())
        return;
    m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (m_image.isNull())
        return;
    m_stride = size_t(size.width() + 1) * 4;
    m_held = wholeOutput ? size.height() + 1 : 2;
    m_rows.assign(size_t(m_held) * m_stride, 0);
    m_across.assign(m_stride, 0);
}

qint64 RowSums::bytes(int width, const QSize& size, bool wholeOutput)
{
    const size_t stride = size_t(size.width() + 1) * 4;
    const size_t rows = wholeOutput ? size_t(size.height() + 1) : 2;
    return qint64(rows * stride * sizeof(quint64) + stride * sizeof(quint32)
                  + size_t(width) * (sizeof(int) + sizeof(quint32)))
           + qint64(size.width()) * size.height() * 4;
}

void RowSums::setColumns(int count, int start, int step)
{
    const int outWidth = m_image.width();
    m_count = count;
    m_column.resize(size_t(count));
    m_overlap.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const qint64 from = qint64(start + qint64(i) * step) * outWidth;
        const int ox = int(from / m_width);
        m_column[size_t(i)] = ox;
        m_overlap[size_t(i)] = quint32(qMin<qint64>(outWidth, qint64(ox + 1) * m_width - from));
    }
}

// Most source pixels lie whole in one output pixel: those are added up plainly and weighted
// once; a pixel on a border adds to both sides by its overlap.
void RowSums::sumAcross(const uchar* row)
{
    const auto outWidth = quint32(m_image.width());
    std::fill(m_across.begin(), m_across.end(), 0);
    quint32* across = m_across.data();
    const int* column = m_column.data();
    const quint32* overlap = m_overlap.data();
    int x = 0;
    while (x < m_count) {
        const int ox = column[x];
        quint32 whole[4] = {0, 0, 0, 0};
        quint32* s = across + size_t(ox) * 4;
        for (; x < m_count && column[x] == ox; ++x) {
            const uchar* px = row + 4 * x;
            const quint32 a = px[3];
            const quint32 v[4] = {px[0] * a, px[1] * a, px[2] * a, a};
            const quint32 first = overlap[x];
            if (first == outWidth) {
                for (int c = 0; c < 4; ++c)
                    whole[c] += v[c];
            } else {
                for (int c = 0; c < 4; ++c) {
                    s[c] += v[c] * first;
                    s[4 + c] += v[c] * (outWidth - first);
                }
            }
        }
        for (int c = 0; c < 4; ++c)
            s[c] += whole[c] * outWidth;
    }
}

void RowSums::addRow(quint64* into, quint64 weight)
{
    if (!weight)
        return;
    const size_t n = m_across.size();
    for (size_t i = 0; i < n; ++i)
        into[i] += quint64(m_across[i]) * weight;
}

void RowSums::add(int y, const uchar* row)
{
    if (!isValid())
        return;
    const int outHeight = m_image.height();
    const qint64 from = qint64(y) * outHeight;
    const int oy = int(from / m_height);
    if (!m_wholeOutput)
        flushBefore(oy);
    const qint64 first = qMin<qint64>(outHeight, qint64(oy + 1) * m_height - from);
    sumAcross(row);
    addRow(this->row(oy), quint64(first));
    addRow(this->row(oy) + m_stride, quint64(outHeight - first));
}

// Writes out the output rows before y (none past the picture's last), which no source row
// reaches any more, and moves the rows still reached to the front.
void RowSums::flushBefore(int y)
{
    const int done = qMin(y, qMin(m_first + m_held, m_image.height())) - m_first;
    if (done <= 0)
        return;
    const quint64 area = m_area;
    for (int i = 0; i < done; ++i) {
        const quint64* from = row(m_first + i);
        auto* out = reinterpret_cast<QRgb*>(m_image.scanLine(m_first + i));
        for (int ox = 0; ox < m_image.width(); ++ox) {
            const quint64* s = from + size_t(ox) * 4;
            // premultiplied: a channel's weighted sum of c*a/255 over the area
            const auto c = [area](quint64 v) { return int((v + 255 * area / 2) / (255 * area)); };
            out[ox] = qRgba(c(s[2]), c(s[1]), c(s[0]), int((s[3] + area / 2) / area));
        }
    }
    const auto moved = std::ptrdiff_t(size_t(done) * m_stride);
    std::move(m_rows.begin() + moved, m_rows.end(), m_rows.begin());
    std::fill(m_rows.end() - moved, m_rows.end(), 0);
    m_first += done;
}

QImage RowSums::finish()
{
    if (!isValid())
        return QImage();
    flushBefore(m_image.height());
    return m_image;
}
