#pragma once
// Catches the X errors of a few requests instead of letting Xlib's default handler end the
// program. Used on the GUI thread around requests that may fail (XShmAttach).

#include <X11/Xlib.h>

namespace QtAV {
namespace internal {

class X11ErrorTrap
{
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server and tells whether one of the requests since the trap was set
    // (or since the last call) failed.
    bool failed();

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*);
};

} // namespace internal
} // namespace QtAV
