#pragma once
// The XVideo renderer: YUV 4:2:0 frames handed to an Xv port, which scales and converts
// them (and adjusts brightness, contrast, hue and saturation when the port offers it).
// Unavailable when the X server has no Xv adaptor with an I420 or YV12 image format (as
// under Xvfb). Renderer filters are not run: the picture never passes through our memory
// as RGB.

#include <QtAV/VideoRenderer.h>
#include <QWidget>
#include <memory>

#include "x11windowpainter.h"

namespace QtAV {

namespace internal {
class X11ShmSegment;
}

class XVRenderer : public QWidget, public VideoRenderer
{
public:
    explicit XVRenderer(QWidget* parent = nullptr);
    ~XVRenderer() override;

    VideoRendererId id() const override { return VideoRendererId_XV; }
    bool isAvailable() const override { return m_port != 0; }
    QWidget* widget() override { return this; }
    bool isSupported(int avPixelFormat) const override;
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool onSetBrightness(qreal v) override { return setPortAttribute("XV_BRIGHTNESS", v); }
    bool onSetContrast(qreal v) override { return setPortAttribute("XV_CONTRAST", v); }
    bool onSetHue(qreal v) override { return setPortAttribute("XV_HUE", v); }
    bool onSetSaturation(qreal v) override { return setPortAttribute("XV_SATURATION", v); }

private:
    bool setPortAttribute(const char* name, qreal value);
    bool ensureImage(const QSize& size);
    void releaseImage();

    internal::X11WindowPainter m_x;
    unsigned long m_port = 0;
    int m_fourcc = 0;
    bool m_grabbed = false;
    void* m_image = nullptr;   // XvImage*
    std::unique_ptr<internal::X11ShmSegment> m_shm;
};

} // namespace QtAV
