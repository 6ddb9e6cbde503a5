#pragma once
// Sums the rows of a picture into a smaller picture as they are read, so that no more than a
// row of the picture need be held: each source pixel adds to the one or two output pixels it
// overlaps, and each source row to the one or two output rows, weighted by the overlap, so
// that every output pixel is the mean of the area it covers. The rows come from top to bottom
// (two output rows of sums held), or, wholeOutput, in any order and any subset of columns
// (an interlaced picture's passes; the sums of every output row held).
//
//   RowSums sums(width, height, shown, false);
//   sums.setColumns(width, 0, 1);
//   for (int y = 0; y < height; ++y)
//       sums.add(y, rowOf(y)); // b, g, r, a, 8 bits each
//   const QImage image = sums.finish();

#include <QImage>
#include <QSize>

#include <vector>

class RowSums
{
public:
    // The widest picture read so: a row's sums are 32 bits wide.
    static constexpr int kMaxWidth = 65536;

    // A picture width x height shown at size, which is no larger in either direction and no
    // wider than kMaxWidth (else isValid() is false).
    RowSums(int width, int height, const QSize& size, bool wholeOutput);
    bool isValid() const { return !m_image.isNull(); }

    // The pixels of the rows that follow: count of them, the i-th at column start + i * step.
    void setColumns(int count, int start, int step);
    // The source row y (rows from the top), its pixels as setColumns told, 4 bytes each: b, g,
    // r and a, not premultiplied. Without wholeOutput, y is never less than a row before.
    void add(int y, const uchar* row);
    // The picture at the size shown, premultiplied ARGB32, once every row was added.
    QImage finish();

    // The bytes a picture width wide shown at size takes to sum, the output among them.
    static qint64 bytes(int width, const QSize& size, bool wholeOutput);

private:
    quint64* row(int y) { return m_rows.data() + size_t(y - m_first) * m_stride; }
    void sumAcross(const uchar* row);
    void addRow(quint64* into, quint64 weight);
    void flushBefore(int y);

    int m_width;
    int m_height;
    bool m_wholeOutput;
    QImage m_image;
    quint64 m_area;
    std::vector<quint64> m_rows; // premultiplied b, g, r and a of each output pixel, row by row
    size_t m_stride = 0;         // values a row
    int m_first = 0;             // the output row that m_rows begins with
    int m_held = 0;              // output rows in m_rows
    int m_count = 0;             // source pixels a row
    // of the source row being read, per output pixel: below 255 * 255 * width, in 32 bits
    // for a width up to kMaxWidth
    std::vector<quint32> m_across;
    std::vector<int> m_column;      // per source pixel of the row: the output pixel it starts in
    std::vector<quint32> m_overlap; // ... and the units of it there (the rest in the next)
};
