#include <QtAV/VideoFrame.h>
#include "FrameWritable.h"
#include <algorithm>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace QtAV {

namespace {
void freeFrame(AVFrame* f)
{
    av_frame_free(&f);
}

// One converter per thread: the context, its colour-space setup and a pool of output
// buffers are kept from frame to frame, so that converting a stream neither sets the same
// details again nor maps fresh memory (page faults) for every frame. The context converts in
// slices on threads of its own (libswscale's "threads"), so a frame is converted by several
// cores while the decoder's threads go on with the next ones.
struct ThreadScaler
{
    SwsContext* ctx = nullptr;
    int configured[7] = {-1, -1, -1, -1, -1, -1, -1};  // sizes, formats and flags of ctx
    int colorspace = -1;
    int fullRange = -1;
    AVBufferPool* pool = nullptr;
    int poolSize = 0;
    ~ThreadScaler()
    {
        sws_freeContext(ctx);
        av_buffer_pool_uninit(&pool);  // freed when the last frame using it goes
    }

    // A context for the key (source w, h, format, output w, h, format, flags), made anew when
    // the key changes.
    SwsContext* context(const int (&key)[7])
    {
        if (ctx && std::equal(key, key + 7, configured))
            return ctx;
        sws_freeContext(ctx);
        colorspace = fullRange = -1;
        std::fill(configured, configured + 7, -1);
        ctx = sws_alloc_context();
        if (!ctx)
            return nullptr;
        // slices of at least about 64 rows: fewer threads for small pictures; the cores this
        // process may run on (its affinity), as the decoder counts them
        const int threads = qBound(1, qMin(av_cpu_count(), key[4] / 64), 8);
        if (av_opt_set_int(ctx, "srcw", key[0], 0) < 0 || av_opt_set_int(ctx, "srch", key[1], 0) < 0
            || av_opt_set_int(ctx, "src_format", key[2], 0) < 0 || av_opt_set_int(ctx, "dstw", key[3], 0) < 0
            || av_opt_set_int(ctx, "dsth", key[4], 0) < 0 || av_opt_set_int(ctx, "dst_format", key[5], 0) < 0
            || av_opt_set_int(ctx, "sws_flags", key[6], 0) < 0 || av_opt_set_int(ctx, "threads", threads, 0) < 0
            || sws_init_context(ctx, nullptr, nullptr) < 0) {
            sws_freeContext(ctx);
            ctx = nullptr;
            return nullptr;
        }
        std::copy(key, key + 7, configured);
        return ctx;
    }

    // An output frame whose planes come from the pool.
    AVFrame* frame(int format, int width, int height)
    {
        const int align = 64;
        const int size = av_image_get_buffer_size(AVPixelFormat(format), width, height, align);
        if (size <= 0)
            return nullptr;
        if (size != poolSize) {
            av_buffer_pool_uninit(&pool);
            pool = av_buffer_pool_init(size_t(size), nullptr);
            poolSize = pool ? size : 0;
        }
        AVFrame* f = pool ? av_frame_alloc() : nullptr;
        if (!f)
            return nullptr;
        f->buf[0] = av_buffer_pool_get(pool);
        if (!f->buf[0] || av_image_fill_arrays(f->data, f->linesize, f->buf[0]->data, AVPixelFormat(format),
                                               width, height, align) < 0) {
            av_frame_free(&f);
            return nullptr;
        }
        f->format = format;
        f->width = width;
        f->height = height;
        return f;
    }
};
thread_local ThreadScaler t_scaler;
} // namespace

VideoFrame::VideoFrame() = default;

VideoFrame::VideoFrame(const AVFrame* src, qint64 timestampMs) : m_timestamp(timestampMs)
{
    if (!src || src->width <= 0 || src->height <= 0)
        return;
    AVFrame* f = av_frame_alloc();
    if (!f)
        return;
    if (av_frame_ref(f, src) < 0) {
        av_frame_free(&f);
        return;
    }
    m_frame = std::shared_ptr<AVFrame>(f, freeFrame);
}

VideoFrame::VideoFrame(const QImage& image, qint64 timestampMs) : m_timestamp(timestampMs)
{
    if (image.isNull())
        return;
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_BGR0;
    f->width = img.width();
    f->height = img.height();
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return;
    }
    for (int y = 0; y < img.height(); ++y)
        memcpy(f->data[0] + y * f->linesize[0], img.constScanLine(y), size_t(img.width()) * 4);
    m_frame = std::shared_ptr<AVFrame>(f, freeFrame);
}

bool VideoFrame::isValid() const { return !(m_frame == nullptr); }
int VideoFrame::width() const { return m_frame ? m_frame->width : 0; }
int VideoFrame::height() const { return m_frame ? m_frame->height : 0; }
int VideoFrame::pixelFormatFFmpeg() const { return m_frame ? m_frame->format : AV_PIX_FMT_NONE; }
VideoFormat VideoFrame::format() const { return VideoFormat::fromFFmpeg(pixelFormatFFmpeg()); }

int VideoFrame::planeCount() const
{
    return m_frame ? qMax(0, av_pix_fmt_count_planes(AVPixelFormat(m_frame->format))) : 0;
}

const uchar* VideoFrame::constBits(int plane) const
{
    return (m_frame && plane >= 0 && plane < AV_NUM_DATA_POINTERS) ? m_frame->data[plane] : nullptr;
}

int VideoFrame::bytesPerLine(int plane) const
{
    return (m_frame && plane >= 0 && plane < AV_NUM_DATA_POINTERS) ? m_frame->linesize[plane] : 0;
}

QSize VideoFrame::planeSize(int plane) const
{
    if (!m_frame)
        return QSize();
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(m_frame->format));
    if (!desc || plane == 0 || plane == 3)
        return size();
    return QSize(AV_CEIL_RSHIFT(m_frame->width, desc->log2_chroma_w),
                 AV_CEIL_RSHIFT(m_frame->height, desc->log2_chroma_h));
}

qreal VideoFrame::displayAspectRatio() const
{
    if (!m_frame || m_frame->height <= 0)
        return 0;
    qreal sar = 1.0;
    if (m_frame->sample_aspect_ratio.num > 0 && m_frame->sample_aspect_ratio.den > 0)
        sar = av_q2d(m_frame->sample_aspect_ratio);
    return sar * m_frame->width / m_frame->height;
}

int VideoFrame::colorSpace() const { return m_frame ? m_frame->colorspace : AVCOL_SPC_UNSPECIFIED; }
bool VideoFrame::isFullRange() const
{
    if (!m_frame)
        return false;
    if (m_frame->color_range == AVCOL_RANGE_JPEG)
        return true;
    const int f = m_frame->format;
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P;
}

const AVFrame* VideoFrame::avFrame() const { return m_frame.get(); }

AVFrame* VideoFrame::makeWritable()
{
    return makeFrameWritable(m_frame);
}

VideoFrame VideoFrame::to(VideoFormat::PixelFormat format, const QSize& size) const
{
    return toFFmpegFormat(VideoFormat::toFFmpeg(format), size);
}

VideoFrame VideoFrame::toFFmpegFormat(int avPixelFormat, const QSize& size) const
{
    if (!m_frame || avPixelFormat < 0)
        return VideoFrame();
    const QSize out = size.isEmpty() ? this->size() : size;
    if (avPixelFormat == m_frame->format && out == this->size())
        return *this;
    const int key[7] = {m_frame->width, m_frame->height, m_frame->format, out.width(), out.height(), avPixelFormat,
                        out == this->size() ? SWS_POINT : SWS_BILINEAR};
    SwsContext* ctx = t_scaler.context(key);
    if (!ctx)
        return VideoFrame();
    AVFrame* f = t_scaler.frame(avPixelFormat, out.width(), out.height());
    if (!f)
        return VideoFrame();
    av_frame_copy_props(f, m_frame.get());
    const int fullRange = isFullRange() ? 1 : 0;
    if (t_scaler.colorspace != m_frame->colorspace || t_scaler.fullRange != fullRange) {
        const int* coef = sws_getCoefficients(m_frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT);
        sws_setColorspaceDetails(ctx, coef, fullRange, coef, 1, 0, 1 << 16, 1 << 16);
        t_scaler.colorspace = m_frame->colorspace;
        t_scaler.fullRange = fullRange;
    }
    // sws_scale_frame() runs the slices on the context's threads (sws_scale() would not)
    if (sws_scale_frame(ctx, f, m_frame.get()) < 0) {
        av_frame_free(&f);
        return VideoFrame();
    }
    VideoFrame result;
    result.m_frame = std::shared_ptr<AVFrame>(f, freeFrame);
    result.m_timestamp = m_timestamp;
    return result;
}

QImage VideoFrame::toImage(const QSize& size) const
{
    const VideoFrame rgb = toFFmpegFormat(AV_PIX_FMT_BGR0, size);
    if (!rgb.isValid())
        return QImage();
    const QImage view(rgb.constBits(0), rgb.width(), rgb.height(), rgb.bytesPerLine(0), QImage::Format_RGB32);
    return view.copy();
}

} // namespace QtAV
