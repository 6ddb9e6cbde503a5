#pragma once
// Decoded audio samples in the decoder's own sample format and layout. Implicitly shared
// around a reference-counted AVFrame, as VideoFrame. A filter hands a result back with
// `*frame = AudioFrame(outputAVFrame, frame->timestamp())`.

#include <QtGlobal>
#include <memory>

struct AVFrame;

namespace QtAV {

class AudioFrame
{
public:
    AudioFrame();
    explicit AudioFrame(const AVFrame* src, qint64 timestampMs = 0);

    bool isValid() const;
    int samplesPerChannel() const;
    int sampleRate() const;
    int channelCount() const;
    int sampleFormatFFmpeg() const;   // AVSampleFormat
    qint64 timestamp() const { return m_timestamp; }
    void setTimestamp(qint64 ms) { m_timestamp = ms; }
    qint64 durationMs() const;

    const AVFrame* avFrame() const;
    AVFrame* makeWritable();

private:
    std::shared_ptr<AVFrame> m_frame;
    qint64 m_timestamp = 0;
};

} // namespace QtAV
