#include "childprocess.h"

#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace platform {

namespace {

// Every descriptor above 2 is closed by the exec. Those that already close on exec keep
// doing so: one of them tells QProcess whether the exec succeeded.
void closeOnExecAbove2()
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    struct rlimit limit;
    rlim_t last = 65536;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        last = limit.rlim_cur;
    for (rlim_t fd = 3; fd < last; ++fd) {
        const int flags = fcntl(int(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

void resetSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            sigaction(sig, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

ChildProcess::ChildProcess(QObject* parent)
    : QProcess(parent)
    , m_parent(getpid())
{
}

void ChildProcess::setupChildProcess()
{
    resetSignals();
    // SIGTERM lets an encoder finish its stream; it comes when the thread that started the
    // child ends, so children are started from the GUI thread only.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The client may have died before the request took effect.
    if (getppid() != m_parent)
        _exit(127);
    closeOnExecAbove2();
}

} // namespace platform
