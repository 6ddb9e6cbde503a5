#pragma once
// Pixel formats of video frames. The numbers are part of the interface (4 = 32-bit RGB).

#include <QString>

namespace QtAV {

class VideoFormat
{
public:
    enum PixelFormat {
        Format_Invalid = -1,
        Format_ARGB32 = 0,
        Format_BGRA32 = 1,
        Format_ABGR32 = 2,
        Format_RGBA32 = 3,
        Format_RGB32 = 4,   // 0xffRRGGBB in native order, as QImage::Format_RGB32
        Format_RGB24 = 5,
        Format_YUV420P = 6,
        Format_YUV422P = 7,
        Format_YUV444P = 8,
        Format_NV12 = 9,
        Format_NV21 = 10,
        Format_YUYV = 11,
        Format_UYVY = 12,
        Format_Y8 = 13,
        Format_User = 100
    };

    VideoFormat(PixelFormat format = Format_Invalid);
    // From FFmpeg's AVPixelFormat value; unknown ones keep the FFmpeg value.
    static VideoFormat fromFFmpeg(int avPixelFormat);

    bool isValid() const { return m_ff >= 0; }
    PixelFormat pixelFormat() const { return m_format; }
    int pixelFormatFFmpeg() const { return m_ff; }
    QString name() const;
    bool isRGB() const;
    int planeCount() const;

    bool operator==(const VideoFormat& o) const { return m_ff == o.m_ff; }
    bool operator!=(const VideoFormat& o) const { return m_ff != o.m_ff; }

    static int toFFmpeg(PixelFormat format);
    static PixelFormat fromFFmpegValue(int avPixelFormat);

private:
    PixelFormat m_format;
    int m_ff;
};

} // namespace QtAV
