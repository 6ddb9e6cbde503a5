#include "filelock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The lock file is the one its path names now, not one removed or replaced since it was opened.
bool namesTheSameFile(int fd, const QByteArray& path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

} // namespace

FileLock::FileLock(const QString& path, Removal removal)
    : m_path(path)
    , m_removal(removal)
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
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    int pauseMs = 1;
    // A holder that removes the file lets go after it: whoever opened it meanwhile holds a
    // file that is no longer the lock and tries again with the new one.
    for (int replaced = 0; replaced < 8;) {
        int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        const int openFailure = errno;
        if (fd < 0 && (openFailure == EACCES || openFailure == EROFS))
            fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // a lock needs no write access
        if (fd < 0) {
            // a folder that cannot be written says so, not that the file is missing
            return fail(CannotOpen, errno == ENOENT ? openFailure : errno);
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (namesTheSameFile(fd, native)) {
                m_fd = fd;
                m_error = NoError;
                m_errno = 0;
                m_errorString.clear();
                return true;
            }
            ::close(fd);
            ++replaced;
            continue;
        }
        const int failure = errno;
        ::close(fd);
        if (failure == EINTR)
            continue;
        if (failure != EWOULDBLOCK)
            return fail(CannotOpen, failure);
        if (deadline.hasExpired())
            return fail(Busy, failure);
        QThread::msleep(ulong(qMin<qint64>(pauseMs, qMax<qint64>(1, deadline.remainingTime()))));
        pauseMs = qMin(pauseMs * 2, 50);
    }
    return fail(Busy, EWOULDBLOCK);
}

bool FileLock::fail(Error error, int systemError)
{
    m_error = error;
    m_errno = error == Busy ? 0 : systemError;
    m_errorString = qt_error_string(systemError);
    return false;
}

void FileLock::unlock()
{
    if (m_fd < 0)
        return;
    // Removed while still held, and only when it is still ours: a folder replaced meanwhile
    // keeps whatever is there now.
    if (m_removal == RemovedOnUnlock) {
        const QByteArray native = QFile::encodeName(m_path);
        if (namesTheSameFile(m_fd, native))
            ::unlink(native.constData());
    }
    ::close(m_fd); // ends the lock
    m_fd = -1;
}

} // namespace platform
