/*
 * Draws on a widget's native X window through Qt's X11 display. begin() must succeed before
 * fillBlack() is used, since it sets the window and creates the graphics context.
 */
#include "x11windowpainter.h"

#include <QRegion>
#include <QWidget>
#include <QX11Info>

// Xlib last: its macros would clash with the headers above.
#include <X11/Xlib.h>

namespace QtAV {
namespace internal {

X11WindowPainter::X11WindowPainter()
{
    if (QX11Info::isPlatformX11())
        m_display = QX11Info::display();
}

X11WindowPainter::~X11WindowPainter()
{
    if (m_gc)
        XFreeGC(m_display, m_gc);
}

bool X11WindowPainter::begin(QWidget* widget)
{
    if (!m_display)
        return false;
    m_window = widget->winId();
    // One GC, made on the first window, is kept until destruction.
    if (!m_gc)
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
    // The area is in device pixels: a 640×360 widget at ratio 2 gives 1280×720.
    m_area = QRect(QPoint(0, 0), widget->size() * widget->devicePixelRatioF());
    return true;
}

void X11WindowPainter::fillBlack(const QRegion& region)
{
    XSetForeground(m_display, m_gc, BlackPixel(m_display, DefaultScreen(m_display)));
    for (const QRect& r : region)
        XFillRectangle(m_display, m_window, m_gc, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()));
}

void X11WindowPainter::flush()
{
    XFlush(m_display);
}

} // namespace internal
} // namespace QtAV
