/*
 * Gates a pass that joins a stream between key frames. After begin(), video() drops pictures until
 * a key frame, and audio() keeps clones of the sound. A key frame, the wait limit or release()
 * hands the held packets to the caller, who then owns them; end() frees them instead.
 */
#include "keyframestart.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace QtAV {

void KeyFrameStart::end()
{
    m_waiting = false;
    for (Held& h : m_held)
        av_packet_free(&h.packet);
    m_held.clear();
}

bool KeyFrameStart::video(const AVPacket* pkt, qint64 ms, std::vector<AVPacket*>* released)
{
    if (m_firstMs == INT64_MIN && ms != INT64_MIN)
        m_firstMs = ms;
    if (pkt->flags & AV_PKT_FLAG_KEY) {
        m_pictureStart = ms;
        for (Held& h : m_held) {
            // Held sound that ends by the key frame's time is freed, so the sound starts with the
            // picture; a packet with no time on either side is kept.
            if (ms != INT64_MIN && h.endMs != INT64_MIN && h.endMs <= ms)
                av_packet_free(&h.packet);
            else
                released->push_back(h.packet);
        }
        m_held.clear();
        m_waiting = false;
        return true;
    }
    if ((ms != INT64_MIN && m_firstMs != INT64_MIN && ms - m_firstMs > kWaitMs) || ++m_dropped > kMaxPackets) {
        release(released);
        return true;
    }
    return false;
}

void KeyFrameStart::audio(const AVPacket* pkt, qint64 ms, qint64 endMs, std::vector<AVPacket*>* released)
{
    if (m_firstMs == INT64_MIN && ms != INT64_MIN)
        m_firstMs = ms;
    m_held.push_back({av_packet_clone(pkt), endMs});
    if ((ms != INT64_MIN && m_firstMs != INT64_MIN && ms - m_firstMs > kWaitMs) || m_held.size() > size_t(kMaxPackets))
        release(released);
}

void KeyFrameStart::release(std::vector<AVPacket*>* released)
{
    for (Held& h : m_held)
        released->push_back(h.packet);
    m_held.clear();
    m_waiting = false;
}

} // namespace QtAV
