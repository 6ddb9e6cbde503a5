#pragma once
// Time stamps that jump in a stream that allows it (MPEG-TS, FLV, RTMP and other live
// inputs: a spliced file, a publisher that restarts its encoder). A jump beyond a bound,
// either way, is taken out of the packets as they are read: the stream goes on where it
// was, and every stream that jumps to about the same time with it is moved by the same
// amount, so that picture and sound stay together. Other containers are left alone (their
// time stamps are the medium's own).

#include <QtGlobal>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace QtAV {

class TimestampJumps
{
public:
    // After the opening: whether the container allows jumps.
    void opened(const AVFormatContext* fmt);
    // Each packet read from the input, before anything looks at its time stamps; true when
    // its time stamps were moved.
    bool packet(const AVFormatContext* fmt, AVPacket* pkt);
    // After a seek: the time stamps are the input's own again.
    void seeked();

private:
    struct Stream {
        qint64 nextUs = INT64_MIN;  // where the next packet is due, as mended
        qint64 offsetUs = 0;        // added to the stream's own time stamps
    };
    struct Jump {
        qint64 fromUs;    // where the stream that jumped was due, as mended
        qint64 toUs;      // its own time stamp after the jump
        qint64 offsetUs;
    };

    bool m_enabled = false;
    std::vector<Stream> m_streams;  // by stream index
    std::vector<Jump> m_jumps;      // the last few, newest last
};

} // namespace QtAV
