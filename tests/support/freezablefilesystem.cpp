/*
 * Builds a scratch ext4 file system in an image file inside a temporary folder, formats it with
 * mkfs.ext4 and loop-mounts it over the caller's path, then freezes and thaws it with the FIFREEZE
 * and FITHAW ioctls on the mount point. m_error keeps the message of the last failed step, and
 * m_mounted and m_frozen gate later calls: freeze does nothing unless mounted, and the destructor
 * thaws, stops the watchdog and lazily unmounts, in that order. A bounded freeze starts a detached
 * shell whose pid sits in m_watchdog; thaw sends it SIGTERM so that it cannot thaw a later freeze.
 */
#include "freezablefilesystem.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Runs a program to its end; empty when it succeeded, else what it said.
QString run(const QString& program, const QStringList& arguments)
{
    // Output and errors are merged so that a failure message carries whatever the program printed
    // on either channel.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that runs over a minute, crashes or exits with a non-zero code counts as failed;
    // the message then is the program name, Qt's error text and the program's output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1: %2 %3").arg(program, process.errorString(), QString::fromLocal8Bit(process.readAll()));
    return QString();
}

} // namespace

FreezableFileSystem::FreezableFileSystem(const QString& at, int megabytes)
    : m_path(at)
{
    // m_dir is made with the object; without it there is nowhere to put the image, and m_mounted
    // stays false.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString image = m_dir.filePath(QStringLiteral("disk.img"));
    QFile file(image);
    // Resizing the empty file sets its length to megabytes times 2^20 bytes: 64 gives 67108864.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20)) {
        m_error = QStringLiteral("cannot make %1: %2").arg(image, file.errorString());
        return;
    }
    file.close();
    // -F makes mkfs.ext4 format a regular file without asking; the mount runs only if formatting
    // left m_error empty.
    m_error = run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), image});
    if (m_error.isEmpty())
        m_error = run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, m_path});
    m_mounted = m_error.isEmpty();
}

FreezableFileSystem::~FreezableFileSystem()
{
    // Thawing before the detached unmount lets any writer blocked on the frozen file system go on;
    // MNT_DETACH unmounts even while files there are still open.
    if (m_frozen)
        thaw();
    stopWatchdog();
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

bool FreezableFileSystem::ioctl(unsigned long request, const char* what)
{
    // Any descriptor on the file system carries the freeze ioctls, so the mount point's own folder
    // is opened read-only.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool done = fd >= 0 && ::ioctl(fd, request, 0) == 0;
    // errno is read here, before close can change it, and holds the failure of open or of the
    // ioctl, whichever came first.
    if (!done)
        m_error = QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), m_path, QString::fromLocal8Bit(strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return done;
}

bool FreezableFileSystem::freeze(int boundMs)
{
    // Not mounted gives false and already frozen gives true, with no second ioctl and no second
    // watchdog.
    if (!m_mounted || m_frozen)
        return m_frozen;
    if (!ioctl(FIFREEZE, "freeze"))
        return false;
    m_frozen = true;
    // A bound of 0 or less starts no watchdog: only thaw() or the destructor will thaw.
    if (boundMs <= 0)
        return true;
    // The shell gets the mount path as $0, sleeps for the bound in seconds with three decimals
    // (20000 becomes 20.000), then runs fsfreeze -u on it; on SIGTERM it kills its sleep and exits
    // without thawing.
    const QString script = QStringLiteral("trap 'kill $s; exit' TERM; sleep %1 & s=$!; wait $s; fsfreeze -u \"$0\"")
                               .arg(double(boundMs) / 1000.0, 0, 'f', 3);
    // The detached shell's pid goes into m_watchdog for stopWatchdog; the shell is not a QProcess
    // child of this object, so a suite that dies while frozen still gets its thaw.
    QProcess::startDetached(QStringLiteral("sh"), {QStringLiteral("-c"), script, m_path}, QString(), &m_watchdog);
    return true;
}

bool FreezableFileSystem::thaw()
{
    // The watchdog is stopped first so that it cannot thaw after this call has returned and a new
    // freeze has begun.
    stopWatchdog();
    if (!m_frozen)
        return true;
    // m_frozen is cleared whatever the ioctl says, so the destructor does not try the thaw again.
    m_frozen = false;
    // The watchdog may have thawed it already.
    return ioctl(FITHAW, "thaw") || m_error.endsWith(QString::fromLocal8Bit(strerror(EINVAL)));
}

void FreezableFileSystem::stopWatchdog()
{
    // Only a positive pid is signalled; 0 means none was started or it was already stopped.
    if (m_watchdog > 0)
        ::kill(pid_t(m_watchdog), SIGTERM);
    m_watchdog = 0;
}

bool FreezableFileSystem::otherThreadWaits()
{
    // Threads of this process are listed as folders of /proc/self/task named by thread id, so the
    // caller's own id is skipped by name.
    const QString self = QString::number(::gettid());
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self)
            continue;
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        // A thread that ended after the listing has no stat file left and is skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The thread's name in parentheses may itself hold ')', so the last one marks its end; the
        // state letter follows after one space.
        const int end = line.lastIndexOf(')');
        // In "1234 (worker) D ..." end is the index of ')' and end + 2 is the D.
        if (end > 0 && line.mid(end + 2, 1) == "D")
            return true;
    }
    return false;
}
