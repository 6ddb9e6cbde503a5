#pragma once
// What the X11 and XV renderers share to draw on their widget's own X window: the
// display, a graphics context, the widget's area in device pixels and black filling.
// No Xlib header here, so that its macros stay out of the files including this one.

#include <QRect>

class QRegion;
class QWidget;
struct _XDisplay;
struct _XGC;

namespace QtAV {
namespace internal {

class X11WindowPainter
{
public:
    // The display of the X11 platform; null elsewhere.
    X11WindowPainter();
    ~X11WindowPainter();
    X11WindowPainter(const X11WindowPainter&) = delete;
    X11WindowPainter& operator=(const X11WindowPainter&) = delete;

    _XDisplay* display() const { return m_display; }
    // Used when the display cannot serve the renderer (wrong visual, no Xv port).
    void disable() { m_display = nullptr; }

    // Starts drawing on the window of `widget` (GUI thread, in its paint event); false
    // without a display.
    bool begin(QWidget* widget);
    unsigned long window() const { return m_window; }
    _XGC* gc() const { return m_gc; }
    // The widget in device pixels.
    QRect area() const { return m_area; }
    void fillBlack(const QRegion& region);
    // Sends what was drawn to the X server.
    void flush();

private:
    _XDisplay* m_display = nullptr;
    _XGC* m_gc = nullptr;
    unsigned long m_window = 0;
    QRect m_area;
};

} // namespace internal
} // namespace QtAV
