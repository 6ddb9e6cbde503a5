/*
 * Wraps decoded audio as a reference to an FFmpeg AVFrame with a millisecond timestamp. Copies
 * share one AVFrame through a shared_ptr, freed by av_frame_free with the last copy. Accessors
 * return 0, or -1 for the format, on an invalid frame.
 */
#include <QtAV/AudioFrame.h>
#include "FrameWritable.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace QtAV {

namespace {
void freeFrame(AVFrame* f)
{
    av_frame_free(&f);
}
} // namespace

AudioFrame::AudioFrame() = default;

AudioFrame::AudioFrame(const AVFrame* src, qint64 timestampMs) : m_timestamp(timestampMs)
{
    // A null or sample-less source leaves the frame invalid.
    if (!src || src->nb_samples <= 0)
        return;
    AVFrame* f = av_frame_alloc();
    // av_frame_ref shares the sample buffers. On failure the frame is freed and stays invalid.
    if (!f || av_frame_ref(f, src) < 0) {
        av_frame_free(&f);
        return;
    }
    m_frame = std::shared_ptr<AVFrame>(f, freeFrame);
}

bool AudioFrame::isValid() const { return !(m_frame == nullptr); }
int AudioFrame::samplesPerChannel() const { return m_frame ? m_frame->nb_samples : 0; }
int AudioFrame::sampleRate() const { return m_frame ? m_frame->sample_rate : 0; }
int AudioFrame::channelCount() const { return m_frame ? m_frame->ch_layout.nb_channels : 0; }
int AudioFrame::sampleFormatFFmpeg() const { return m_frame ? m_frame->format : -1; }

qint64 AudioFrame::durationMs() const
{
    // Truncates; for example, 1024 samples at 44100 Hz give 1024000 / 44100 = 23 ms.
    return (m_frame && m_frame->sample_rate > 0) ? qint64(m_frame->nb_samples) * 1000 / m_frame->sample_rate : 0;
}

const AVFrame* AudioFrame::avFrame() const { return m_frame.get(); }

AVFrame* AudioFrame::makeWritable()
{
    return makeFrameWritable(m_frame);
}

} // namespace QtAV
