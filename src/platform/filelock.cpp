#include "platform/filelock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

FileLock::FileLock(const QString& path)
    : m_path(path)
{
}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::tryLock(int timeoutMs)
{
    if (m_fd >= 0)
        return true;
    const QByteArray native = QFile::encodeName(m_path);
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // a lock needs no write access
    if (fd < 0) {
        m_error = CannotOpen;
        m_errorString = qt_error_string(errno);
        return false;
    }
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    int pauseMs = 1;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            m_error = NoError;
            m_errorString.clear();
            return true;
        }
        const int failure = errno;
        if (failure == EINTR)
            continue;
        if (failure != EWOULDBLOCK || deadline.hasExpired()) {
            ::close(fd);
            m_error = failure == EWOULDBLOCK ? Busy : CannotOpen;
            m_errorString = qt_error_string(failure);
            return false;
        }
        QThread::msleep(ulong(qMin<qint64>(pauseMs, qMax<qint64>(1, deadline.remainingTime()))));
        pauseMs = qMin(pauseMs * 2, 50);
    }
}

void FileLock::unlock()
{
    if (m_fd < 0)
        return;
    ::close(m_fd); // ends the lock
    m_fd = -1;
}

} // namespace platform
