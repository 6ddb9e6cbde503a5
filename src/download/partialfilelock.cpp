#include "partialfilelock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

PartialFileLock::PartialFileLock(const QString& lockPath)
    : m_path(lockPath)
{
}

PartialFileLock::~PartialFileLock()
{
    unlock();
}

PartialFileLock::Result PartialFileLock::tryLock()
{
    if (m_fd >= 0)
        return Locked;
    m_error.clear();
    m_errno = 0;
    const QByteArray native = QFile::encodeName(m_path);
    // A holder removes the file before it lets go: whoever opened it meanwhile locks a file
    // that is no longer the lock and tries again with the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            m_errno = errno;
            m_error = QString::fromLocal8Bit(std::strerror(m_errno));
            return Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Busy;
            m_errno = error;
            m_error = QString::fromLocal8Bit(std::strerror(error));
            return Failed;
        }
        if (namesTheSameFile(fd, native)) {
            m_fd = fd;
            return Locked;
        }
        ::close(fd);
    }
    return Busy;
}

void PartialFileLock::unlock()
{
    if (m_fd < 0)
        return;
    // Removed while still held, and only when it is still ours: a folder replaced meanwhile
    // keeps whatever is there now.
    const QByteArray native = QFile::encodeName(m_path);
    if (namesTheSameFile(m_fd, native))
        ::unlink(native.constData());
    ::close(m_fd);
    m_fd = -1;
}
