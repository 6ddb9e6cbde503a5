/*
 * Installs a handler that only sets a shared flag for the life of a trap; each sync flushes
 * pending requests, so their errors arrive before the handler changes or the flag is read and
 * cleared.
 */
#include "x11errortrap.h"

#include <atomic>

namespace QtAV {
namespace internal {

namespace {

std::atomic<bool> trappedError{false};

int recordError(Display*, XErrorEvent*)
{
    trappedError = true;
    return 0;
}

} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display)
{
    XSync(m_display, False);
    trappedError = false;
    m_previous = XSetErrorHandler(recordError);
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    XSetErrorHandler(m_previous);
}

bool X11ErrorTrap::failed()
{
    XSync(m_display, False);
    return trappedError.exchange(false);
}

} // namespace internal
} // namespace QtAV
