#pragma once
// The "VAAPI" decoder: libavcodec with a VA-API hardware device; decoded surfaces are
// copied to system memory. open() fails when there is no usable device or the codec has
// no VA-API support, so the player goes on to the next decoder of its priority list.

#include <QtAV/VideoDecoder.h>

namespace QtAV {

class VideoDecoderVAAPI : public VideoDecoder
{
    Q_OBJECT
    Q_PROPERTY(QString device READ device WRITE setDevice)
    Q_PROPERTY(QString detail_device READ detailDevice)
public:
    explicit VideoDecoderVAAPI(QObject* parent = nullptr);

    VideoDecoderId id() const override { return VideoDecoderId_VAAPI; }
    QString description() const override;

    // A DRM render node such as /dev/dri/renderD128, or an X11 display name; empty = the
    // first device FFmpeg finds.
    QString device() const { return m_device; }
    void setDevice(const QString& device) { m_device = device; }
    QString detailDevice() const;

protected:
    bool prepare(AVCodecContext* context) override;
    int postProcess(AVFrame* frame) override;

private:
    QString m_device;
};

} // namespace QtAV
