/*
 * Draws YUV 4:2:0 frames on the widget's own X window through an XVideo port. The constructor
 * picks the first usable port and its image format, or disables the painter so that isAvailable()
 * is false. Each paint grabs the port once and keeps one XvImage of the frame's size, in shared
 * memory when a segment attaches and heap memory otherwise. It copies the frame's planes into that
 * image and has the port scale the source rectangle onto the target.
 */
#include "xvrenderer.h"

#include <QRegion>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
}

// Xlib last: its macros (None, Status, Bool) would clash with the headers above.
#include "x11shmsegment.h"
#include <X11/Xutil.h>
#include <X11/extensions/Xvlib.h>

namespace QtAV {

namespace {

const bool registered = VideoRenderer::registerRenderer(VideoRendererId_XV, "XV", [] {
    return static_cast<VideoRenderer*>(new XVRenderer);
});

constexpr int kFourccI420 = 0x30323449;  // Y, U, V planes
constexpr int kFourccYV12 = 0x32315659;  // Y, V, U planes

// The first of the port's formats, in the port's own order, whose id is I420 or YV12; 0 when it
// lists neither. The list is freed either way.
int imageFormatOf(Display* display, XvPortID port)
{
    int count = 0;
    XvImageFormatValues* formats = XvListImageFormats(display, port, &count);
    int found = 0;
    for (int i = 0; i < count && !found; ++i) {
        if (formats[i].id == kFourccI420 || formats[i].id == kFourccYV12)
            found = formats[i].id;
    }
    if (formats)
        XFree(formats);
    return found;
}

XvImage* xvImage(void* p)
{
    return static_cast<XvImage*>(p);
}

} // namespace

XVRenderer::XVRenderer(QWidget* parent) : QWidget(parent), m_shm(new internal::X11ShmSegment)
{
    Q_UNUSED(registered);
    QWidget::setAttribute(Qt::WA_NativeWindow);
    QWidget::setAttribute(Qt::WA_PaintOnScreen);
    QWidget::setAttribute(Qt::WA_NoSystemBackground);
    QWidget::setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setPreferredPixelFormat(VideoFormat::Format_YUV420P);
    Display* display = m_x.display();
    unsigned version, release, request, event, error;
    unsigned count = 0;
    XvAdaptorInfo* adaptors = nullptr;
    // Without the extension or its adaptor list the painter is disabled, so paintEvent() draws
    // nothing and m_port stays 0.
    if (!display || XvQueryExtension(display, &version, &release, &request, &event, &error) != Success
        || XvQueryAdaptors(display, DefaultRootWindow(display), &count, &adaptors) != Success) {
        m_x.disable();
        return;
    }
    // Only adaptors taking input images are searched. The first port listing I420 or YV12 ends
    // both loops, and its format is used for every image created later.
    for (unsigned a = 0; a < count && !m_port; ++a) {
        if (!(adaptors[a].type & XvInputMask) || !(adaptors[a].type & XvImageMask))
            continue;
        for (unsigned long p = adaptors[a].base_id; p < adaptors[a].base_id + adaptors[a].num_ports && !m_port; ++p) {
            if (const int fourcc = imageFormatOf(display, p)) {
                m_port = p;
                m_fourcc = fourcc;
            }
        }
    }
    if (adaptors)
        XvFreeAdaptorInfo(adaptors);
    if (!m_port)
        m_x.disable();
}

XVRenderer::~XVRenderer()
{
    releaseImage();
    if (m_grabbed)
        XvUngrabPort(m_x.display(), m_port, CurrentTime);
}

bool XVRenderer::isSupported(int avPixelFormat) const
{
    // The J variant has the same three planes, so the plane copy in paintEvent() treats both
    // alike.
    return avPixelFormat == AV_PIX_FMT_YUV420P || avPixelFormat == AV_PIX_FMT_YUVJ420P;
}

bool XVRenderer::setPortAttribute(const char* name, qreal value)
{
    Display* display = m_x.display();
    if (!display)
        return false;
    int count = 0;
    XvAttribute* attributes = XvQueryPortAttributes(display, m_port, &count);
    bool done = false;
    for (int i = 0; i < count && !done; ++i) {
        if (qstrcmp(attributes[i].name, name) != 0 || !(attributes[i].flags & XvSettable))
            continue;
        const int lo = attributes[i].min_value, hi = attributes[i].max_value;
        // The value is clamped to -1..1 and mapped linearly onto the attribute's range: with min
        // -1000 and max 1000, 0.5 gives -1000 + 0.75 * 2000 = 500, and 0 gives 0.
        const int v = lo + int((qBound<qreal>(-1, value, 1) + 1) / 2 * (hi - lo));
        done = XvSetPortAttribute(display, m_port, XInternAtom(display, name, False), v) == Success;
    }
    if (attributes)
        XFree(attributes);
    return done;
}

void XVRenderer::releaseImage()
{
    if (!m_image)
        return;
    // The buffer must be freed the way ensureImage() got it: the shared segment when attached,
    // otherwise the heap block.
    if (m_shm->isAttached())
        m_shm->detach();
    else
        std::free(xvImage(m_image)->data);
    XFree(m_image);
    m_image = nullptr;
}

bool XVRenderer::ensureImage(const QSize& size)
{
    if (m_image && xvImage(m_image)->width == size.width() && xvImage(m_image)->height == size.height())
        return true;
    releaseImage();
    Display* display = m_x.display();
    // Shared memory is tried first. If the image or a segment of its data_size fails, a plain
    // image with a heap buffer is used, and false comes only when that fails too.
    XvImage* image = XvShmCreateImage(display, m_port, m_fourcc, nullptr, size.width(), size.height(), m_shm->info());
    if (image && m_shm->attach(display, size_t(image->data_size))) {
        image->data = m_shm->data();
        m_image = image;
        return true;
    }
    if (image)
        XFree(image);
    image = XvCreateImage(display, m_port, m_fourcc, nullptr, size.width(), size.height());
    if (!image)
        return false;
    image->data = static_cast<char*>(std::malloc(size_t(image->data_size)));
    if (!image->data) {
        XFree(image);
        return false;
    }
    m_image = image;
    return true;
}

void XVRenderer::paintEvent(QPaintEvent*)
{
    if (!m_x.begin(this))
        return;
    Display* display = m_x.display();
    // Grabbed on the first paint that has a display, and tried again on each later paint until it
    // succeeds.
    if (!m_grabbed)
        m_grabbed = XvGrabPort(display, m_port, CurrentTime) == Success;
    const QRect all = m_x.area();
    const VideoFrame frame = currentFrame();
    // The video rectangle in device pixels, rounded outward and cut to the widget; when it is
    // empty nothing is shown.
    const QRect target = videoRect(QSizeF(all.size())).toAlignedRect() & all;
    const bool show = frame.isValid() && isSupported(frame.pixelFormatFFmpeg()) && !target.isEmpty()
        && ensureImage(frame.size());
    // Everything outside the picture is filled black, or the whole widget when no frame is drawn;
    // that path only flushes.
    m_x.fillBlack(show ? QRegion(all) - QRegion(target) : QRegion(all));
    if (!show) {
        XFlush(display);
        return;
    }
    XvImage* image = xvImage(m_image);
    // Our planes are Y, U, V; YV12 stores V before U.
    const int order[3] = {0, m_fourcc == kFourccYV12 ? 2 : 1, m_fourcc == kFourccYV12 ? 1 : 2};
    for (int p = 0; p < 3; ++p) {
        const QSize ps = frame.planeSize(p);
        const uchar* src = frame.constBits(p);
        char* dst = image->data + image->offsets[order[p]];
        // Each row copies the plane width, at most one image pitch, to a row starting at that
        // pitch; source rows start at the frame's bytesPerLine.
        const int bytes = qMin(ps.width(), image->pitches[order[p]]);
        for (int y = 0; y < ps.height(); ++y)
            std::memcpy(dst + y * image->pitches[order[p]], src + y * frame.bytesPerLine(p), size_t(bytes));
    }
    const QRect source = sourceRect().toAlignedRect();
    if (m_shm->isAttached())
        XvShmPutImage(display, m_port, m_x.window(), m_x.gc(), image, source.x(), source.y(), unsigned(source.width()),
                      unsigned(source.height()), target.x(), target.y(), unsigned(target.width()),
                      unsigned(target.height()), False);
    else
        XvPutImage(display, m_port, m_x.window(), m_x.gc(), image, source.x(), source.y(), unsigned(source.width()),
                   unsigned(source.height()), target.x(), target.y(), unsigned(target.width()),
                   unsigned(target.height()));
    // XSync waits until the server has handled the put, where XFlush on the black-only path just
    // sends the requests.
    XSync(display, False);
}

} // namespace QtAV
