#pragma once
// A System V shared-memory segment attached to the X server (MIT-SHM), for XShmPutImage
// and XvShmPutImage. attach() fails cleanly (nothing left behind) when the server cannot
// attach it, e.g. over a remote connection; callers then use XPutImage.

#include <cstddef>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace QtAV {
namespace internal {

class X11ShmSegment
{
public:
    X11ShmSegment() = default;
    ~X11ShmSegment();
    X11ShmSegment(const X11ShmSegment&) = delete;
    X11ShmSegment& operator=(const X11ShmSegment&) = delete;

    // Whether the display offers MIT-SHM at all.
    static bool isSupported(Display* display);

    bool attach(Display* display, size_t size);
    void detach();
    bool isAttached() const { return m_display != nullptr; }
    char* data() const { return m_info.shmaddr; }
    XShmSegmentInfo* info() { return &m_info; }

private:
    Display* m_display = nullptr;
    XShmSegmentInfo m_info{};
};

} // namespace internal
} // namespace QtAV
