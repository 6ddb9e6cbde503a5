#pragma once
// The X11 renderer: RGB32 frames (scaled on the decode thread to the size shown, as for
// the QPainter renderer) put on the widget's own X window with XShmPutImage, or XPutImage
// when the server cannot share memory with us. Renderer filters draw with the X11 context
// into the image before it is sent. Unavailable off X11 and on displays whose visual is
// not 24-bit true colour.

#include "WidgetRenderer.h"
#include "x11windowpainter.h"

#include <memory>

struct _XImage;

namespace QtAV {

namespace internal {
class X11ShmSegment;
}

class X11Renderer : public WidgetRenderer
{
public:
    explicit X11Renderer(QWidget* parent = nullptr);
    ~X11Renderer() override;

    VideoRendererId id() const override { return VideoRendererId_X11; }
    bool isAvailable() const override { return m_x.display() != nullptr; }
    QPaintEngine* paintEngine() const override { return nullptr; }
    // True while images go through shared memory.
    bool usesSharedMemory() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool ensureImage(const QSize& size);
    void releaseImage();
    QImage picture(const VideoFrame& frame, const QSize& size) const;

    internal::X11WindowPainter m_x;
    _XImage* m_image = nullptr;
    std::unique_ptr<internal::X11ShmSegment> m_shm;
    bool m_shmFailed = false;
};

} // namespace QtAV
