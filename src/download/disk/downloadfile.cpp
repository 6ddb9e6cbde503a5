#include "downloadfile.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<const DownloadFile::Quirks*> g_quirks{nullptr};

bool statOf(const QString& path, struct stat* info)
{
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), info) == 0;
}

} // namespace

bool DownloadFile::isTaken(const QString& path)
{
    struct stat info {};
    return statOf(path, &info);
}

bool DownloadFile::isPlainFile(const QString& path)
{
    struct stat info {};
    return statOf(path, &info) && S_ISREG(info.st_mode);
}

void DownloadFile::setQuirks(const Quirks* quirks)
{
    g_quirks = quirks;
}

bool DownloadFile::isSameFile(const QString& path, const QString& other)
{
    if (const Quirks* quirks = g_quirks.load(); quirks && quirks->namesNumberedApart)
        return false;
    struct stat one {};
    struct stat two {};
    return statOf(path, &one) && statOf(other, &two) && S_ISREG(one.st_mode) && S_ISREG(two.st_mode)
           && one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

bool DownloadFile::isNamed(int fd, const QString& path)
{
    struct stat open {};
    struct stat named {};
    return fd >= 0 && ::fstat(fd, &open) == 0 && statOf(path, &named) && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

int DownloadFile::linkCount(const QString& path)
{
    struct stat info {};
    if (!statOf(path, &info) || !S_ISREG(info.st_mode))
        return 0;
    const Quirks* quirks = g_quirks.load();
    return quirks && quirks->namesNumberedApart ? 1 : int(info.st_nlink);
}

bool DownloadFile::syncFolderOf(const QString& path, QString* reason)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // A folder that cannot be synced on its own (some network or FUSE folders) is written
        // as its file system goes: nothing more can be asked of it.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (error == EINVAL || error == ENOTSUP || error == EROFS)
            return true;
        *reason = systemReason(error);
        return false;
    }
    ::close(fd);
    return true;
}

QString DownloadFile::systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool DownloadFile::openForWriting(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* reason,
                                  int* error)
{
    int ignored = 0;
    int& failure = error ? *error : ignored;
    failure = 0;
    // Not through a link; and without waiting: a pipe put at the name fails at once instead
    // of blocking until someone reads it.
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (mode & QIODevice::NewOnly)
        flags |= O_CREAT | O_EXCL;
    else if (!(mode & QIODevice::ExistingOnly))
        flags |= O_CREAT;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    else if (mode & QIODevice::Truncate)
        flags |= O_TRUNC;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0) {
        failure = errno;
        *reason = failure == ELOOP
                      ? QStringLiteral("%1 is a symbolic link, not followed (%2)").arg(path, systemReason(failure))
                      : systemReason(failure);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        failure = EINVAL;
        *reason = QStringLiteral("%1 is not a plain file").arg(path);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const QIODevice::OpenMode kept = QIODevice::WriteOnly | QIODevice::Unbuffered | (mode & QIODevice::Append);
    if (!file.open(fd, kept, QFileDevice::AutoCloseHandle)) {
        failure = EBADF;
        *reason = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

DownloadFile::Rename DownloadFile::rename(const QString& from, const QString& to, QString* reason)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // Neither call follows a link at the new name, and neither replaces whatever is there.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return Renamed;
    int error = errno;
    if (error == EEXIST)
        return Taken;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // A file system that renames only with replacing (some FUSE folders): the new name is
        // made as a second name of the file, then the old one goes.
        if (::link(source.constData(), target.constData()) == 0) {
            if (::unlink(source.constData()) == 0 || errno == ENOENT)
                return Renamed;
            error = errno;
            ::unlink(target.constData());
        } else if (errno == EEXIST) {
            return Taken;
        } else if (errno == EPERM || errno == ENOTSUP || errno == ENOSYS) {
            // Nor second names: the plain rename, once the name is seen to be free.
            if (isTaken(to))
                return Taken;
            if (::rename(source.constData(), target.constData()) == 0)
                return Renamed;
            error = errno;
        } else {
            error = errno;
        }
    }
    *reason = systemReason(error);
    return Failed;
}
