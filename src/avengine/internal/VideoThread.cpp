/*
 * Runs the video decode loop of one playback. It takes packets from the video packet queue and
 * feeds the decoder. Each decoded frame gets a repaired time stamp, then passes through the
 * filters, the picture adjustments and the renderer's format conversion into the frame queue. A
 * frame whose stamp jumps out of line is held until the next frame shows whether the stamp or the
 * jump is real. A new packet serial resets the decoder and the stamp history, and an aborted frame
 * queue stops the receiving.
 */
#include "VideoThread.h"
#include "FilterChain.h"
#include "PlaybackState.h"
#include <QtAV/VideoDecoder.h>
#include <QtAV/VideoRenderer.h>
#include <QtMath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace QtAV {

VideoFrame VideoThread::adjust(const VideoFrame& frame, int brightness, int contrast, int hue, int saturation)
{
    if (!brightness && !contrast && !hue && !saturation)
        return frame;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame.pixelFormatFFmpeg()));
    // Only 8-bit planar formats with U and V in separate planes are adjusted; RGB, hardware,
    // deeper or semi-planar frames pass unchanged.
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_HWACCEL)) || desc->comp[0].depth != 8
        || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || desc->nb_components < 3 || desc->comp[1].plane == desc->comp[2].plane)
        return frame;
    VideoFrame out = frame;
    AVFrame* f = out.makeWritable();
    if (!f)
        return frame;
    const double c = 1.0 + contrast / 100.0;
    const double b = brightness / 100.0 * 255.0;
    uchar lut[256];
    // Luma table around video black 16: brightness 10 adds 25.5, so 100 becomes 125; contrast 50
    // scales by 1.5, so 116 becomes 166; clamped to 0..255.
    for (int i = 0; i < 256; ++i)
        lut[i] = uchar(qBound(0.0, (i - 16) * c + 16 + b, 255.0));
    for (int y = 0; y < f->height; ++y) {
        uchar* row = f->data[0] + y * f->linesize[0];
        for (int x = 0; x < f->width; ++x)
            row[x] = lut[row[x]];
    }
    if (hue || saturation) {
        const double s = 1.0 + saturation / 100.0;
        const double a = hue / 100.0 * M_PI;
        // Rotates the chroma by hue/100 × π, scaled by saturation, in 8.8 fixed point: hue 50
        // gives m01 = -256, m10 = 256, so U becomes -V and V becomes U.
        const int m00 = int(s * qCos(a) * 256), m01 = int(-s * qSin(a) * 256);
        const int m10 = int(s * qSin(a) * 256), m11 = int(s * qCos(a) * 256);
        const int cw = AV_CEIL_RSHIFT(f->width, desc->log2_chroma_w);
        const int ch = AV_CEIL_RSHIFT(f->height, desc->log2_chroma_h);
        for (int y = 0; y < ch; ++y) {
            uchar* u = f->data[1] + y * f->linesize[1];
            uchar* v = f->data[2] + y * f->linesize[2];
            for (int x = 0; x < cw; ++x) {
                const int cu = u[x] - 128, cv = v[x] - 128;
                u[x] = uchar(qBound(0, ((m00 * cu + m01 * cv) >> 8) + 128, 255));
                v[x] = uchar(qBound(0, ((m10 * cu + m11 * cv) >> 8) + 128, 255));
            }
        }
    }
    return out;
}

bool VideoThread::deliver(const VideoFrame& decoded, int serial)
{
    PlaybackState* s = m_state;
    VideoFrame source = decoded;
    if (s->filters && s->filters->hasVideoFilters()) {
        Statistics stats = s->statisticsSnapshot();
        s->filters->runVideo(&stats, &source);
        // A frame the filters invalidate is dropped, but true keeps the decode loop going.
        if (!source.isValid())
            return true;  // a filter swallowed the frame
    }
    source = adjust(source, s->brightness, s->contrast, s->hue, s->saturation);

    // what the renderer takes
    int target = -1;
    QSize size;
    {
        std::lock_guard<std::mutex> lock(s->rendererMutex);
        if (VideoRenderer* r = s->renderer) {
            const int preferred = VideoFormat::toFFmpeg(r->preferredPixelFormat());
            // A forced preference wins; an unsupported source format turns to the preference or
            // YUV420P; otherwise the source's own. Anything the renderer still rejects becomes
            // RGB32. Without a renderer the target stays -1 and the frame is queued as it is.
            if (r->isPreferredPixelFormatForced() && preferred >= 0)
                target = preferred;
            else if (!r->isSupported(source.pixelFormatFFmpeg()))
                target = preferred >= 0 ? preferred : AV_PIX_FMT_YUV420P;
            else
                target = source.pixelFormatFFmpeg();
            size = r->preferredFrameSize();
            if (!r->isSupported(target))
                target = VideoFormat::toFFmpeg(VideoFormat::Format_RGB32);
        }
    }
    VideoFrame display = source;
    if (target >= 0 && (target != source.pixelFormatFFmpeg() || (!size.isEmpty() && size != source.size()))) {
        display = source.toFFmpegFormat(target, size);
        if (display.isValid() && !size.isEmpty() && size != source.size()) {
            // scaled: keep the source's display aspect ratio on the new pixel grid
            const qreal dar = source.displayAspectRatio();
            // Keeps the picture's shape: a 16:9 source scaled to 640×480 gets a sample aspect of
            // 16/9 × 480/640 = 4:3.
            if (AVFrame* f = display.makeWritable())
                f->sample_aspect_ratio = av_d2q(dar * f->height / f->width, 1 << 16);
        }
    }
    FrameQueue::Item item;
    item.display = display;
    item.source = source;
    item.pts = source.timestamp();
    item.serial = serial;
    item.duration = s->frameRate > 0 ? qint64(1000.0 / s->frameRate) : 40;
    bool wasEmpty = false;
    // push() blocks while three frames wait; false means the queue was aborted and ends the
    // receiving.
    if (!s->frames.push(std::move(item), &wasEmpty))
        return false;
    if (wasEmpty)
        s->post(EventFrameReady, 0, serial);
    return true;
}

namespace {
// A frame more than this past the one before it, or before it at all, is out of line: a
// damaged time stamp unless the frames after it follow it.
constexpr qint64 kMaxJumpMs = 3000;

bool inLine(qint64 pts, qint64 last)
{
    // With no frame before, anything is in line; otherwise a frame is in line if it is not earlier
    // and at most 3000 ms later: after 1000, 4000 is in line and 4001 is not.
    return last == INT64_MIN || (pts >= last && pts - last <= kMaxJumpMs);
}
} // namespace

qint64 VideoThread::frameDuration(const AVFrame* frame) const
{
    // The packet's own duration in ms, e.g. 1001 ticks at 1/30000 s give 33; without one, the
    // stream's frame rate, then 40 ms.
    const qint64 own = frame && frame->pkt_duration > 0 ? qint64(frame->pkt_duration * m_state->videoTimeBase * 1000.0) : 0;
    if (own > 0)
        return own;
    return m_state->frameRate > 0 ? qint64(1000.0 / m_state->frameRate) : 40;
}

void VideoThread::forgetHeld()
{
    av_frame_free(&m_held);
}

bool VideoThread::releaseHeld(qint64 next, int serial, bool ended)
{
    if (!m_held)
        return true;
    PlaybackState* s = m_state;
    qint64 pts = m_heldPts;
    // At the end of the stream nothing after it contradicts a stamp ahead of the one before:
    // the container's time is the picture's (the last slide of a lesson comes seconds after the
    // one before), unless it lies past the end the medium states.
    const bool pastEnd = s->mediaDuration > 0 && m_heldPts > s->mediaStart + s->mediaDuration;
    // Before the end, the frame after decides: if it is missing or follows the frame before, the
    // held stamp is damaged; if it follows the held one, the jump is real. At the end only a stamp
    // going back or past the stated end is damaged.
    const bool damaged = ended ? m_heldPts < m_lastPts || pastEnd : next == INT64_MIN || inLine(next, m_lastPts);
    if (damaged) {
        // the frames go on from the one before: the held one's stamp was damaged
        pts = next == INT64_MIN || next <= m_lastPts ? m_lastPts + m_lastDuration : m_lastPts + (next - m_lastPts) / 2;
        if (m_retimed++ == 0)
            qWarning("video: a frame stamped %lld ms after a frame at %lld ms is shown at %lld ms (damaged time stamp)",
                     m_heldPts, m_lastPts, pts);
    }
    AVFrame* held = m_held;
    m_held = nullptr;
    const bool ok = present(held, pts, serial);
    av_frame_free(&held);
    return ok;
}

bool VideoThread::timeFrame(AVFrame* frame, int serial)
{
    PlaybackState* s = m_state;
    // The decoder's own reordered stamp; the best-effort guess only where there is none (it
    // turns to the decode stamps after one damaged stamp and then runs unevenly).
    const int64_t ts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    const bool stamped = ts != AV_NOPTS_VALUE;
    qint64 pts = stamped ? qint64(ts * s->videoTimeBase * 1000.0) : 0;
    if (m_held) {
        // The held frame goes out first, so m_lastPts then compares this frame with the held one.
        if (!releaseHeld(stamped ? pts : INT64_MIN, serial, false))
            return false;
    }
    if (!stamped && m_lastPts != INT64_MIN)
        pts = m_lastPts + m_lastDuration;  // no time stamp: the one after the frame before
    if (stamped && !inLine(pts, m_lastPts)) {
        // The reference is moved out of frame, so the caller's later unref finds it empty; true
        // keeps decoding.
        m_held = av_frame_alloc();
        av_frame_move_ref(m_held, frame);
        m_heldPts = pts;
        return true;
    }
    return present(frame, pts, serial);
}

bool VideoThread::present(AVFrame* frame, qint64 pts, int serial)
{
    PlaybackState* s = m_state;
    // The history keeps the stream's stamp, before any forced rate, so the jump checks stay on the
    // stream's own timeline.
    m_lastPts = pts;
    m_lastDuration = frameDuration(frame);
    const qreal forced = s->forcedFrameRate;
    if (forced > 0) {
        if (m_forcedIndex == 0)
            m_forcedBase = pts;
        // Renumbers from the first frame after a reset: at 25 fps from 5000, the third frame is at
        // 5080.
        pts = m_forcedBase + qint64(m_forcedIndex++ * 1000.0 / forced);
    }
    ++s->framesDecoded;
    const qint64 halfFrame = s->frameRate > 0 ? qint64(500.0 / s->frameRate) : 20;
    // A frame within half a frame of the target is kept: at 25 fps and target 10000, 9985 shows
    // and 9970 is dropped; the default INT64_MIN drops nothing.
    if (pts + halfFrame < s->dropBefore.load())
        return true;  // accurate seek: before the target
    return deliver(VideoFrame(frame, pts), serial);
}

void VideoThread::run()
{
    PlaybackState* s = m_state;
    VideoDecoder* dec = s->videoDecoder;
    AVFrame* frame = av_frame_alloc();
    int serial = -1;
    while (!s->abort) {
        PacketQueue::Item item;
        if (!s->videoPackets.get(&item, true))
            break;
        s->wakeDemuxer();
        // A new serial, after a seek: the decoder drops its buffered frames (except at the first
        // packet), and the stamp history and the held frame restart.
        if (item.serial != serial) {
            if (serial >= 0)
                dec->flush();
            serial = item.serial;
            m_forcedIndex = 0;
            m_lastPts = INT64_MIN;
            forgetHeld();
        }
        // A packet taken just before a flush carries an older serial than the queue; it is freed
        // unsent.
        if (item.serial != s->videoPackets.serial()) {
            av_packet_free(&item.packet);
            continue;  // from before a seek
        }
        int ret = dec->send(item.packet);
        const bool drain = item.packet == nullptr;
        av_packet_free(&item.packet);
        // A send error on a real packet is counted and the packet skipped; the drain marker goes
        // on to collect what the decoder holds.
        if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF && !drain) {
            s->decodeFailed(true, ret);
            continue;  // a broken packet: skip it, the next key frame recovers
        }
        bool ok = true;
        while (ok && !s->abort) {
            ret = dec->receive(frame);
            if (ret < 0) {
                if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
                    s->decodeFailed(true, ret);
                break;
            }
            s->decodeSucceeded(true);
            ok = timeFrame(frame, serial);
            av_frame_unref(frame);
        }
        if (drain) {
            // The held frame is judged by the end rule; the decoder is flushed so it takes packets
            // again, and the ended serial is set before the event is posted.
            if (ok)
                releaseHeld(INT64_MIN, serial, true);
            dec->flush();
            s->videoEndedSerial = serial;
            s->post(EventStreamEnded, 0, serial);
        }
    }
    forgetHeld();
    av_frame_free(&frame);
}

} // namespace QtAV
