#pragma once
// Whether an input that gives no more packets was read to its end or was cut short (a file
// whose download stopped halfway, whose last packet broke off). The length in time a header
// states is no proof (a header may name any length); what counts is a read that fails, a
// last packet that broke off in its middle, or a container that names its own size in bytes
// and is shorter. A cut input is no error of itself: what it holds is played.

#include <QtGlobal>

struct AVFormatContext;
struct AVPacket;

namespace QtAV {

class InputCut
{
public:
    // After the opening: what the container says of its own size.
    void opened(const AVFormatContext* fmt);
    // Each packet read from the input.
    void packet(const AVPacket* pkt);
    // After a seek: the last packet read is forgotten.
    void seeked() { m_lastCorrupt = false; }
    // readResult: the FFmpeg result of the read that gave no packet.
    bool cutShort(const AVFormatContext* fmt, int readResult) const;

private:
    // The size in bytes a Matroska or an MP4 file names for itself, -1 when unknown.
    static qint64 matroskaSize(const char* path);
    static qint64 mp4Size(const char* path);

    qint64 m_statedBytes = -1;
    bool m_lastCorrupt = false;
};

} // namespace QtAV
