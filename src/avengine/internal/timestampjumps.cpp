#include "timestampjumps.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace QtAV {

namespace {
// A packet more than this before the one it follows in its stream is a jump back: decode
// order never goes back, and a presentation stamp only by a few frames.
constexpr qint64 kMaxStepBackUs = 1000000;
// A packet more than this after the one before it in its stream is a jump forward: no
// stream of a live input or a broadcast file pauses this long (the same bound the video
// thread takes a single damaged stamp by).
constexpr qint64 kMaxGapUs = 3000000;
// Jumps of the streams remembered to find the one that another stream makes with them.
constexpr size_t kJumpsKept = 4;

bool isJump(qint64 deltaUs)
{
    return deltaUs < -kMaxStepBackUs || deltaUs > kMaxGapUs;
}
} // namespace

void TimestampJumps::opened(const AVFormatContext* fmt)
{
    m_enabled = fmt && fmt->iformat && (fmt->iformat->flags & AVFMT_TS_DISCONT);
    seeked();
}

void TimestampJumps::seeked()
{
    m_streams.clear();
    m_jumps.clear();
}

bool TimestampJumps::packet(const AVFormatContext* fmt, AVPacket* pkt)
{
    if (!m_enabled || pkt->stream_index < 0 || unsigned(pkt->stream_index) >= fmt->nb_streams)
        return false;
    const AVStream* st = fmt->streams[pkt->stream_index];
    const AVMediaType type = st->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
        return false;  // sparse streams (subtitles, data) have gaps of their own
    const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
    if (ts == AV_NOPTS_VALUE)
        return false;
    if (m_streams.size() <= size_t(pkt->stream_index))
        m_streams.resize(size_t(pkt->stream_index) + 1);
    Stream& s = m_streams[size_t(pkt->stream_index)];
    const qint64 ownUs = av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q);
    if (s.nextUs != INT64_MIN && isJump(ownUs + s.offsetUs - s.nextUs)) {
        // Another stream that jumped from about the same place to about the same time made
        // the same jump: take its amount, so the streams keep their distance.
        const Jump* same = nullptr;
        for (const Jump& j : m_jumps) {
            if (!isJump(s.nextUs - j.fromUs) && !isJump(ownUs - j.toUs))
                same = &j;
        }
        if (same) {
            s.offsetUs = same->offsetUs;
        } else {
            const qint64 offsetUs = s.nextUs - ownUs;
            qInfo("media: the time stamps jump from %lld ms to %lld ms; playback goes on from %lld ms",
                  static_cast<long long>((s.nextUs - s.offsetUs) / 1000), static_cast<long long>(ownUs / 1000),
                  static_cast<long long>(s.nextUs / 1000));
            s.offsetUs = offsetUs;
            m_jumps.push_back({s.nextUs, ownUs, offsetUs});
            if (m_jumps.size() > kJumpsKept)
                m_jumps.erase(m_jumps.begin());
        }
    }
    if (s.offsetUs != 0) {
        const int64_t shift = av_rescale_q(s.offsetUs, AV_TIME_BASE_Q, st->time_base);
        if (pkt->pts != AV_NOPTS_VALUE)
            pkt->pts += shift;
        if (pkt->dts != AV_NOPTS_VALUE)
            pkt->dts += shift;
    }
    const qint64 durationUs = pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, AV_TIME_BASE_Q) : 0;
    s.nextUs = qMax(s.nextUs, ownUs + s.offsetUs + durationUs);
    return s.offsetUs != 0;
}

} // namespace QtAV
