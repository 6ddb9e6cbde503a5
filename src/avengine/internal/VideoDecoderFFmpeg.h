/*
 * Exposes the threading, frame-skipping and fast-flag settings of the libavcodec software decoder
 * as Qt properties, each paired with a constant, translated help text. The setters only store
 * values; prepare() copies them into the codec context.
 */
#pragma once
// The software decoder of libavcodec, with its tuning properties.

#include <QtAV/VideoDecoder.h>

namespace QtAV {

class VideoDecoderFFmpeg : public VideoDecoder
{
    Q_OBJECT
    Q_PROPERTY(int threads READ threads WRITE setThreads)
    Q_PROPERTY(QString detail_threads READ detailThreads CONSTANT)
    Q_PROPERTY(Discard skip_loop_filter READ skipLoopFilter WRITE setSkipLoopFilter)
    Q_PROPERTY(QString detail_skip_loop_filter READ detailSkip CONSTANT)
    Q_PROPERTY(Discard skip_idct READ skipIdct WRITE setSkipIdct)
    Q_PROPERTY(QString detail_skip_idct READ detailSkip CONSTANT)
    Q_PROPERTY(Discard skip_frame READ skipFrame WRITE setSkipFrame)
    Q_PROPERTY(QString detail_skip_frame READ detailSkip CONSTANT)
    Q_PROPERTY(bool fast READ fast WRITE setFast)
    Q_PROPERTY(QString detail_fast READ detailFast CONSTANT)
public:
    // Values of AVDiscard.
    enum Discard {
        // Ordered by how much is skipped: a higher value discards more, from None, which skips
        // nothing, up to All.
        None = -16,
        Default = 0,
        NoRef = 8,
        Bidir = 16,
        NoKey = 32,
        All = 48
    };
    // Q_ENUM lets the properties read and write the levels by name through Qt's meta-object
    // system.
    Q_ENUM(Discard)

    explicit VideoDecoderFFmpeg(QObject* parent = nullptr);

    VideoDecoderId id() const override { return VideoDecoderId_FFmpeg; }
    QString description() const override;

    int threads() const { return m_threads; }
    // Negative counts are clamped to 0, which prepare() takes as keeping the context's own thread
    // count.
    void setThreads(int n) { m_threads = qMax(0, n); }
    Discard skipLoopFilter() const { return m_skipLoopFilter; }
    void setSkipLoopFilter(Discard d) { m_skipLoopFilter = d; }
    Discard skipIdct() const { return m_skipIdct; }
    void setSkipIdct(Discard d) { m_skipIdct = d; }
    Discard skipFrame() const { return m_skipFrame; }
    void setSkipFrame(Discard d) { m_skipFrame = d; }
    bool fast() const { return m_fast; }
    void setFast(bool f) { m_fast = f; }

    QString detailThreads() const;
    QString detailSkip() const;
    QString detailFast() const;

protected:
    bool prepare(AVCodecContext* context) override;

private:
    // read on the decode thread at open(); written by setOptions() before the player opens
    int m_threads = 0;
    // Default (0) equals libavcodec's own default level, so an untouched setting changes nothing.
    Discard m_skipLoopFilter = Default;
    Discard m_skipIdct = Default;
    Discard m_skipFrame = Default;
    bool m_fast = false;
};

} // namespace QtAV
