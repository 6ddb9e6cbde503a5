/*
 * Maps the library's pixel-format enum to FFmpeg AVPixelFormat values through one table. Name, RGB
 * test and plane count come from libavutil's descriptor for the stored FFmpeg value. Each
 * VideoFormat keeps both values, so a format without an enum entry still carries its exact FFmpeg
 * format.
 */
#include <QtAV/VideoFormat.h>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

namespace QtAV {

namespace {
struct FormatEntry
{
    VideoFormat::PixelFormat format;
    AVPixelFormat ff;
};
// Q_BYTE_ORDER little endian: QImage::Format_RGB32 is BGRA in memory.
const FormatEntry kFormats[] = {
    {VideoFormat::Format_ARGB32, AV_PIX_FMT_BGRA},
    {VideoFormat::Format_BGRA32, AV_PIX_FMT_BGRA},
    {VideoFormat::Format_ABGR32, AV_PIX_FMT_RGBA},
    {VideoFormat::Format_RGBA32, AV_PIX_FMT_RGBA},
    {VideoFormat::Format_RGB32, AV_PIX_FMT_BGR0},
    {VideoFormat::Format_RGB24, AV_PIX_FMT_RGB24},
    {VideoFormat::Format_YUV420P, AV_PIX_FMT_YUV420P},
    {VideoFormat::Format_YUV422P, AV_PIX_FMT_YUV422P},
    {VideoFormat::Format_YUV444P, AV_PIX_FMT_YUV444P},
    {VideoFormat::Format_NV12, AV_PIX_FMT_NV12},
    {VideoFormat::Format_NV21, AV_PIX_FMT_NV21},
    {VideoFormat::Format_YUYV, AV_PIX_FMT_YUYV422},
    {VideoFormat::Format_UYVY, AV_PIX_FMT_UYVY422},
    {VideoFormat::Format_Y8, AV_PIX_FMT_GRAY8},
};
} // namespace

VideoFormat::VideoFormat(PixelFormat format) : m_format(format), m_ff(toFFmpeg(format)) {}

VideoFormat VideoFormat::fromFFmpeg(int avPixelFormat)
{
    VideoFormat f;
    f.m_format = fromFFmpegValue(avPixelFormat);
    f.m_ff = avPixelFormat;
    return f;
}

// A format not in the table gives AV_PIX_FMT_NONE, which is negative.
int VideoFormat::toFFmpeg(PixelFormat format)
{
    for (const FormatEntry& e : kFormats)
        if (e.format == format)
            return e.ff;
    return AV_PIX_FMT_NONE;
}

// BGRA and RGBA each belong to two enum entries, so they are decided here: BGRA gives ARGB32, RGBA
// gives RGBA32 (table order alone would give ABGR32). Other unlisted values give Format_User,
// negative ones Format_Invalid.
VideoFormat::PixelFormat VideoFormat::fromFFmpegValue(int avPixelFormat)
{
    if (avPixelFormat == AV_PIX_FMT_BGRA)
        return Format_ARGB32;
    if (avPixelFormat == AV_PIX_FMT_RGBA)
        return Format_RGBA32;
    for (const FormatEntry& e : kFormats)
        if (e.ff == avPixelFormat)
            return e.format;
    return avPixelFormat < 0 ? Format_Invalid : Format_User;
}

QString VideoFormat::name() const
{
    const char* n = av_get_pix_fmt_name(AVPixelFormat(m_ff));
    return n ? QString::fromLatin1(n) : QString();
}

bool VideoFormat::isRGB() const
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(m_ff));
    return desc && (desc->flags & AV_PIX_FMT_FLAG_RGB);
}

int VideoFormat::planeCount() const
{
    const int n = av_pix_fmt_count_planes(AVPixelFormat(m_ff));
    // A negative error code from libavutil becomes 0 planes.
    return n < 0 ? 0 : n;
}

} // namespace QtAV
