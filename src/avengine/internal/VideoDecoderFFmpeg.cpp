/*
 * Copies the decoder's tuning properties into a codec context before libavcodec opens it.
 */
#include "VideoDecoderFFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace QtAV {

VideoDecoderFFmpeg::VideoDecoderFFmpeg(QObject* parent) : VideoDecoder(parent) {}

QString VideoDecoderFFmpeg::description() const
{
    return tr("Software decoding of libavcodec");
}

QString VideoDecoderFFmpeg::detailThreads() const
{
    return tr("Decoding threads; 0 = one per CPU core");
}

QString VideoDecoderFFmpeg::detailSkip() const
{
    return tr("Which frames may skip this step; faster with lower quality");
}

QString VideoDecoderFFmpeg::detailFast() const
{
    return tr("Allow speed tricks that are not standard-conformant");
}

bool VideoDecoderFFmpeg::prepare(AVCodecContext* context)
{
    // A thread count of 0 leaves the context's own setting untouched.
    if (m_threads > 0)
        context->thread_count = m_threads;
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // The Discard values equal AVDiscard's, so each cast passes the chosen level through
    // unchanged.
    context->skip_loop_filter = AVDiscard(m_skipLoopFilter);
    context->skip_idct = AVDiscard(m_skipIdct);
    context->skip_frame = AVDiscard(m_skipFrame);
    if (m_fast)
        context->flags2 |= AV_CODEC_FLAG2_FAST;
    return true;
}

} // namespace QtAV
