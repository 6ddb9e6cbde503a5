/*
 * Creates a private System V segment, maps it here and has the server attach it; the segment is
 * marked for removal right after, and detach() undoes both sides.
 */
#include "x11shmsegment.h"
#include "x11errortrap.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace QtAV {
namespace internal {

X11ShmSegment::~X11ShmSegment()
{
    detach();
}

bool X11ShmSegment::isSupported(Display* display)
{
    return display && XShmQueryExtension(display);
}

bool X11ShmSegment::attach(Display* display, size_t size)
{
    // Any earlier segment is released first, so one object holds at most one.
    detach();
    if (!isSupported(display) || size == 0)
        return false;
    m_info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (m_info.shmid < 0)
        return false;
    m_info.shmaddr = static_cast<char*>(shmat(m_info.shmid, nullptr, 0));
    if (m_info.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(m_info.shmid, IPC_RMID, nullptr);
        m_info = XShmSegmentInfo{};
        return false;
    }
    m_info.readOnly = False;
    bool ok;
    {
        X11ErrorTrap trap(display);
        // XShmAttach only queues the request; failed() syncs, so a refusal by the server is seen
        // here.
        ok = XShmAttach(display, &m_info) && !trap.failed();
    }
    // Marked for removal now: the segment goes away with the last detach, even after a crash.
    shmctl(m_info.shmid, IPC_RMID, nullptr);
    if (!ok) {
        shmdt(m_info.shmaddr);
        m_info = XShmSegmentInfo{};
        return false;
    }
    m_display = display;
    return true;
}

void X11ShmSegment::detach()
{
    if (!m_display)
        return;
    XShmDetach(m_display, &m_info);
    // The sync makes the server detach before the memory is unmapped here.
    XSync(m_display, False);
    shmdt(m_info.shmaddr);
    m_info = XShmSegmentInfo{};
    m_display = nullptr;
}

} // namespace internal
} // namespace QtAV
