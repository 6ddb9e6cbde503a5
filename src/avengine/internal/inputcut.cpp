#include "inputcut.h"
#include <QFile>
#include <QtEndian>
#include <cstring>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
}

namespace QtAV {

namespace {
// An EBML variable-size number at data[*pos]; the length marker stays in an element id and
// is taken off a size. -1 when it does not fit in `size` or is the "unknown" size.
qint64 readVint(const uchar* data, int size, int* pos, bool id)
{
    if (*pos >= size || !data[*pos])
        return -1;
    int length = 1;
    while (!(data[*pos] & (0x80 >> (length - 1))))
        ++length;
    if (*pos + length > size)
        return -1;
    quint64 value = id ? data[*pos] : data[*pos] & (0xff >> length);
    bool allOnes = value == quint64(0xff >> length);
    for (int i = 1; i < length; ++i) {
        value = (value << 8) | data[*pos + i];
        allOnes = allOnes && data[*pos + i] == 0xff;
    }
    *pos += length;
    return !id && allOnes ? -1 : qint64(value);
}
} // namespace

qint64 InputCut::matroskaSize(const char* path)
{
    constexpr qint64 kEbmlId = 0x1A45DFA3;
    constexpr qint64 kSegmentId = 0x18538067;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(4096);
    const auto* d = reinterpret_cast<const uchar*>(head.constData());
    int pos = 0;
    if (readVint(d, head.size(), &pos, true) != kEbmlId)
        return -1;
    const qint64 headerSize = readVint(d, head.size(), &pos, false);
    if (headerSize < 0 || headerSize > head.size() - pos)
        return -1;
    pos += int(headerSize);
    if (readVint(d, head.size(), &pos, true) != kSegmentId)
        return -1;
    const qint64 segmentSize = readVint(d, head.size(), &pos, false);
    return segmentSize < 0 ? -1 : pos + segmentSize;
}

qint64 InputCut::mp4Size(const char* path)
{
    // the boxes at the top, each naming its size: the last one ends where the file should
    constexpr int kMaxBoxes = 10000;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = file.size();
    qint64 at = 0;
    for (int boxes = 0; at < size; ++boxes) {
        if (boxes == kMaxBoxes || !file.seek(at))
            return -1;
        const QByteArray head = file.read(16);
        if (head.size() < 8)
            return at + 8;  // a box header cut in its middle
        quint64 box = qFromBigEndian<quint32>(head.constData());
        if (box == 1)
            box = head.size() == 16 ? qFromBigEndian<quint64>(head.constData() + 8) : quint64(size - at + 16);
        else if (box == 0)
            return size;  // the last box, to the file's end
        if (box < 8 || box > quint64(std::numeric_limits<qint64>::max() - at))
            return -1;  // not a box: nothing is stated
        at += qint64(box);
    }
    return at;
}

void InputCut::opened(const AVFormatContext* fmt)
{
    m_statedBytes = -1;
    m_lastCorrupt = false;
    if (!fmt || !fmt->iformat || !fmt->url || std::strncmp(fmt->url, "file:", 5) != 0)
        return;
    // A Matroska file written to a seekable output ends where its segment says, an MP4 file
    // where its last box says.
    if (std::strncmp(fmt->iformat->name, "matroska", 8) == 0)
        m_statedBytes = matroskaSize(fmt->url + 5);
    else if (std::strncmp(fmt->iformat->name, "mov,", 4) == 0)
        m_statedBytes = mp4Size(fmt->url + 5);
}

void InputCut::packet(const AVPacket* pkt)
{
    // a packet whose bytes the input could not give in full
    m_lastCorrupt = pkt->flags & AV_PKT_FLAG_CORRUPT;
}

bool InputCut::cutShort(const AVFormatContext* fmt, int readResult) const
{
    AVIOContext* pb = fmt ? fmt->pb : nullptr;
    // The end flag of the I/O context is also set after an I/O error (a connection cut).
    if (pb && pb->error < 0 && pb->error != AVERROR_EOF)
        return true;
    if (readResult != AVERROR_EOF && !(pb && avio_feof(pb)))
        return true;
    if (m_lastCorrupt)
        return true;
    return m_statedBytes > 0 && pb && avio_size(pb) >= 0 && avio_size(pb) < m_statedBytes;
}

} // namespace QtAV
