/*
 * Registers the "VAAPI" decoder and connects libavcodec to a VA-API device. prepare() checks that
 * the codec has a device-context VA-API config, opens the device and installs pickFormat as the
 * format callback. postProcess() then turns each decoded hardware surface into a frame in system
 * memory. When VA-API is not offered for the stream, pickFormat falls back to a software format,
 * and such frames pass through postProcess() untouched.
 */
#include "videodecodervaapi.h"
#include "fferrortext.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace QtAV {

namespace {

const bool registered = VideoDecoder::registerDecoder(VideoDecoderId_VAAPI, "VAAPI", [] {
    return static_cast<VideoDecoder*>(new VideoDecoderVAAPI);
});

bool hasVaapiConfig(const AVCodec* codec)
{
    // avcodec_get_hw_config returns null past the last config, which ends the loop.
    for (int i = 0; const AVCodecHWConfig* cfg = avcodec_get_hw_config(codec, i); ++i) {
        if (cfg->device_type == AV_HWDEVICE_TYPE_VAAPI && (cfg->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
            return true;
    }
    return false;
}

// Surfaces when the stream's profile is supported, else libavcodec's software format.
AVPixelFormat pickFormat(AVCodecContext*, const AVPixelFormat* formats)
{
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_VAAPI)
            return *f;
    }
    // Reached only when VA-API is not offered: the first format without the hwaccel flag, so
    // libavcodec decodes in software; none at all makes decoding fail.
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(*f);
        if (desc && !(desc->flags & AV_PIX_FMT_FLAG_HWACCEL))
            return *f;
    }
    return AV_PIX_FMT_NONE;
}


} // namespace

VideoDecoderVAAPI::VideoDecoderVAAPI(QObject* parent) : VideoDecoder(parent)
{
    Q_UNUSED(registered);
}

QString VideoDecoderVAAPI::description() const
{
    return tr("VA-API hardware decoding through FFmpeg; frames are copied to system memory");
}

QString VideoDecoderVAAPI::detailDevice() const
{
    return tr("DRM render node (/dev/dri/renderD128) or X11 display; empty: the first one found");
}

bool VideoDecoderVAAPI::prepare(AVCodecContext* context)
{
    // The context may not have its codec set yet; the decoder for its id then stands in.
    const AVCodec* codec = context->codec ? context->codec : avcodec_find_decoder(context->codec_id);
    if (!codec || !hasVaapiConfig(codec)) {
        setErrorString(tr("no VA-API support for codec %1").arg(QLatin1String(avcodec_get_name(context->codec_id))));
        return false;
    }
    AVBufferRef* device = nullptr;
    const QByteArray name = m_device.toUtf8();
    const int ret = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, name.isEmpty() ? nullptr : name.constData(),
                                           nullptr, 0);
    if (ret < 0) {
        setErrorString(tr("no VA-API device: %1").arg(internal::ffErrorText(ret)));
        return false;
    }
    // The codec context takes over this reference to the device, so it is not released here.
    context->hw_device_ctx = device;
    context->get_format = pickFormat;
    return true;
}

int VideoDecoderVAAPI::postProcess(AVFrame* frame)
{
    if (frame->format != AV_PIX_FMT_VAAPI)
        return 0;
    AVFrame* copy = av_frame_alloc();
    if (!copy)
        return AVERROR(ENOMEM);
    int ret = av_hwframe_transfer_data(copy, frame, 0);
    // The transfer moves only the pixels; timestamps and other properties are copied separately.
    if (ret >= 0)
        ret = av_frame_copy_props(copy, frame);
    // The frame is replaced only on success; on failure it keeps the surface and the error is
    // returned. After the move copy is empty, so freeing it below releases nothing the frame uses.
    if (ret >= 0) {
        av_frame_unref(frame);
        av_frame_move_ref(frame, copy);
    }
    av_frame_free(&copy);
    return ret < 0 ? ret : 0;
}

} // namespace QtAV
