#pragma once
// The start of a pass that joins a stream between its key frames (a live stream joined
// mid-way, a stream cut anywhere). The pictures before the first key frame cannot be
// decoded, so they are dropped; the sound read before that frame is held back, and what of
// it lies before the frame is dropped, so that the sound starts with the first picture. A
// stream whose pictures never bring a key frame, or bring none at all, is let through once
// kWaitMs of media (or kMaxPackets of a stream) has been read.

#include <QtGlobal>
#include <vector>

struct AVPacket;

namespace QtAV {

class KeyFrameStart
{
public:
    ~KeyFrameStart() { end(); }

    // A pass that reads the medium from its start: wait for the video's key frame.
    void begin() { m_waiting = true; }
    // Nothing waits any more (a seek, which finds a key frame itself): what is held is freed.
    void end();
    bool waiting() const { return m_waiting; }
    // The first key frame's time (ms), or INT64_MIN: no pass waited, or it waited in vain.
    qint64 pictureStart() const { return m_pictureStart; }

    // While waiting, a video packet at ms: false when it is dropped. The key frame ends the
    // wait, and *released gets the held sound that reaches past it, to be queued first.
    bool video(const AVPacket* pkt, qint64 ms, std::vector<AVPacket*>* released);
    // While waiting, a sound packet from ms to endMs: held (a reference is kept), unless the
    // wait is over for it; then *released gets everything held, this packet last.
    void audio(const AVPacket* pkt, qint64 ms, qint64 endMs, std::vector<AVPacket*>* released);
    // The input ended while waiting: *released gets everything held.
    void release(std::vector<AVPacket*>* released);

    // the longest wait for a key frame in packets, for packets without time stamps: more
    // than 3 s of pictures at 60 a second, or of sound in packets of 1024 samples at 48 kHz
    static constexpr int kMaxPackets = 200;

private:
    // the longest GOP waited for
    static constexpr qint64 kWaitMs = 3000;

    bool m_waiting = false;
    qint64 m_firstMs = INT64_MIN;   // the first time seen while waiting
    qint64 m_pictureStart = INT64_MIN;
    int m_dropped = 0;
    struct Held {
        AVPacket* packet;
        qint64 endMs;
    };
    std::vector<Held> m_held;
};

} // namespace QtAV
