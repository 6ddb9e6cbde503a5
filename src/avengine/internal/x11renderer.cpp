/*
 * Puts decoded frames on the widget's native X window. paintEvent computes the video rectangle,
 * gets a picture of exactly that size, copies it row by row into an XImage kept between frames,
 * lets the filters paint on it, and sends it with XShmPutImage or XPutImage. ensureImage rebuilds
 * the XImage only when the size changes and prefers a shared segment until one attach fails. The
 * rest of the window is filled black.
 */
#include "x11renderer.h"
#include "x11filtercontext.h"

#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <cstdlib>
#include <cstring>

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "x11shmsegment.h"
#include <X11/Xutil.h>

namespace QtAV {

namespace {

const bool registered = VideoRenderer::registerRenderer(VideoRendererId_X11, "X11", [] {
    return static_cast<VideoRenderer*>(new X11Renderer);
});

// Our frames are 0xffRRGGBB words: the visual must lay pixels out the same way.
bool visualFits(Display* display)
{
    const int screen = DefaultScreen(display);
    const Visual* v = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // With an LSB-first image on a little-endian host, a 0xffRRGGBB word is stored as the bytes B,
    // G, R, 0xff, the order these masks describe; the masks leave the top byte out, so depth 32
    // fits too.
    return (depth == 24 || depth == 32) && v->red_mask == 0xff0000 && v->green_mask == 0xff00 && v->blue_mask == 0xff
        && ImageByteOrder(display) == LSBFirst && Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
}

} // namespace

X11Renderer::X11Renderer(QWidget* parent) : WidgetRenderer(parent), m_shm(new internal::X11ShmSegment)
{
    Q_UNUSED(registered);
    // Paint-on-screen with a null paintEngine() lets the widget draw on its native window itself;
    // no background fill keeps Qt from painting over the frame.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    if (m_x.display() && !visualFits(m_x.display()))
        m_x.disable();
}

X11Renderer::~X11Renderer()
{
    releaseImage();
}

bool X11Renderer::usesSharedMemory() const
{
    return m_shm->isAttached();
}

void X11Renderer::releaseImage()
{
    if (!m_image)
        return;
    if (m_shm->isAttached()) {
        m_shm->detach();
        // XDestroyImage frees the data pointer; clearing it keeps the detached shared segment from
        // being freed as heap memory.
        m_image->data = nullptr;
    }
    XDestroyImage(m_image);  // frees the data of a plain XImage too
    m_image = nullptr;
}

bool X11Renderer::ensureImage(const QSize& size)
{
    if (m_image && m_image->width == size.width() && m_image->height == size.height())
        return true;
    releaseImage();
    Display* display = m_x.display();
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // m_shmFailed stays set for the renderer's life, so after one failed attach every later size
    // uses plain images.
    if (!m_shmFailed && internal::X11ShmSegment::isSupported(display)) {
        m_image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, m_shm->info(),
                                  unsigned(size.width()), unsigned(size.height()));
        // The segment is sized from the row stride chosen for the image, times its height.
        if (m_image && m_shm->attach(display, size_t(m_image->bytes_per_line) * size_t(m_image->height))) {
            m_image->data = m_shm->data();
            return true;
        }
        if (m_image) {
            XDestroyImage(m_image);
            m_image = nullptr;
        }
        // Remote or restricted server: plain images from now on.
        m_shmFailed = true;
    }
    // Plain image: rows of exactly width*4 bytes, padded to 32 bits; for example, 1280 pixels give
    // 5120 bytes per row.
    const int bytesPerLine = size.width() * 4;
    char* data = static_cast<char*>(std::malloc(size_t(bytesPerLine) * size_t(size.height())));
    if (!data)
        return false;
    m_image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, data, unsigned(size.width()),
                           unsigned(size.height()), 32, bytesPerLine);
    if (!m_image) {
        std::free(data);
        return false;
    }
    return true;
}

QImage X11Renderer::picture(const VideoFrame& frame, const QSize& size) const
{
    // Frames in a format isSupported accepts are wrapped as RGB32 without a copy; the others are
    // converted by toImage().
    const bool rgb = isSupported(frame.pixelFormatFFmpeg());
    const QImage whole = rgb ? QImage(frame.constBits(0), frame.width(), frame.height(), frame.bytesPerLine(0),
                                      QImage::Format_RGB32)
                             : frame.toImage();
    const QRect source = sourceRect().toAlignedRect();
    if (whole.size() == size && source == whole.rect() && orientation() == 0)
        return whole;  // the frame's own pixels, no copy
    // Otherwise the source rectangle is cropped, rotated by the orientation, and scaled to exactly
    // size, ignoring aspect so the picture fills it.
    QImage part = whole.copy(source);
    if (orientation() != 0)
        part = part.transformed(QTransform().rotate(orientation()));
    return part.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void X11Renderer::paintEvent(QPaintEvent*)
{
    if (!m_x.begin(this))
        return;
    Display* display = m_x.display();
    const QRect all = m_x.area();
    const VideoFrame frame = currentFrame();
    // Rounded as the decode thread rounds the size it scales to, so that frames fit as they are.
    const QRectF video = videoRect(QSizeF(all.size()));
    // Clipped to the window area, so the copy below never writes past the image.
    const QRect target = QRect(video.topLeft().toPoint(), video.size().toSize()) & all;
    const QImage pic = frame.isValid() && !target.isEmpty() ? picture(frame, target.size()) : QImage();
    // With no frame, an empty target or no image, the whole area goes black and nothing else is
    // drawn.
    if (pic.isNull() || !ensureImage(target.size())) {
        m_x.fillBlack(all);
        XFlush(display);
        return;
    }
    m_x.fillBlack(QRegion(all) - QRegion(target));
    // pic has the target's size, so each of its rows holds target.width()*4 bytes of pixels; the
    // minimum also covers a picture with a shorter stride.
    const int rowBytes = qMin(pic.bytesPerLine(), target.width() * 4);
    for (int y = 0; y < target.height(); ++y)
        std::memcpy(m_image->data + y * m_image->bytes_per_line, pic.constScanLine(y), size_t(rowBytes));
    {
        // The canvas wraps the XImage's own memory, so filters paint into the pixels about to be
        // sent; the scope ends the painter before the put.
        QImage canvas(reinterpret_cast<uchar*>(m_image->data), target.width(), target.height(),
                      m_image->bytes_per_line, QImage::Format_RGB32);
        QPainter painter(&canvas);
        X11FilterContext context(&painter);
        context.rect = canvas.rect();
        applyFilters(&context);
    }
    if (m_shm->isAttached())
        XShmPutImage(display, m_x.window(), m_x.gc(), m_image, 0, 0, target.x(), target.y(),
                     unsigned(target.width()), unsigned(target.height()), False);
    else
        XPutImage(display, m_x.window(), m_x.gc(), m_image, 0, 0, target.x(), target.y(), unsigned(target.width()),
                  unsigned(target.height()));
    // The server must have read the shared image before the next frame overwrites it.
    XSync(display, False);
    // Keeps the decode-side scale in step with aspect-ratio or region changes.
    updateTargetSize();
}

} // namespace QtAV
