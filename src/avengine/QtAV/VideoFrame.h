#pragma once
// A decoded video picture. Implicitly shared: copies share one reference-counted AVFrame,
// so passing frames between threads is cheap. The pixels of a shared frame are read-only;
// a filter that changes a picture makes a new frame (or calls makeWritable() first).
//
// For filters working on FFmpeg frames (libavfilter): avFrame() is the frame to feed in,
// and a result is handed back with `*frame = VideoFrame(outputAVFrame)` followed by
// setTimestamp() when the filter does not keep the input's timestamp. The constructor takes
// its own reference (av_frame_ref); the caller still frees its AVFrame.

#include <QtAV/VideoFormat.h>
#include <QImage>
#include <memory>
#include <QSize>

struct AVFrame;

namespace QtAV {

class VideoFrame
{
public:
    VideoFrame();
    // References src (av_frame_ref); timestamp() is 0 until set.
    explicit VideoFrame(const AVFrame* src, qint64 timestampMs = 0);
    // A frame holding a copy of a QImage (RGB32/ARGB32/RGB888).
    explicit VideoFrame(const QImage& image, qint64 timestampMs = 0);

    bool isValid() const;
    int width() const;
    int height() const;
    QSize size() const { return QSize(width(), height()); }
    VideoFormat format() const;
    int pixelFormatFFmpeg() const;
    int planeCount() const;
    const uchar* constBits(int plane = 0) const;
    int bytesPerLine(int plane = 0) const;
    // Width/height of plane p in pixels (chroma planes are subsampled).
    QSize planeSize(int plane) const;

    qint64 timestamp() const { return m_timestamp; }
    void setTimestamp(qint64 ms) { m_timestamp = ms; }
    // Display aspect ratio (sample aspect ratio applied); width/height when unknown.
    qreal displayAspectRatio() const;
    // AVColorSpace and AVColorRange values of the frame.
    int colorSpace() const;
    bool isFullRange() const;

    // The underlying FFmpeg frame (owned by this object; do not free it).
    const AVFrame* avFrame() const;
    // Makes the pixels private to this object and returns the frame to write into.
    AVFrame* makeWritable();

    // Converts with libswscale; an empty size keeps the size. Invalid frame on failure.
    VideoFrame to(VideoFormat::PixelFormat format, const QSize& size = QSize()) const;
    VideoFrame toFFmpegFormat(int avPixelFormat, const QSize& size = QSize()) const;
    // RGB32 picture of the frame (a deep copy).
    QImage toImage(const QSize& size = QSize()) const;

private:
    std::shared_ptr<AVFrame> m_frame;
    qint64 m_timestamp = 0;
};

} // namespace QtAV
