#pragma once
// A small ext4 file system of its own on a loop device, mounted over a folder of the caller's
// choosing (needs the right to mount, as root in the test sandbox). While it is frozen every
// write to it waits, as on a disk that takes none for a while; metadata reads go on. A
// process of its own thaws it after a bound in any case, so that a caller that fails or dies
// while it is frozen leaves no thread waiting for ever. Unmounted at the end.
//
//   FreezableFileSystem disk(DOWNLOAD_DIR, 64);
//   if (!disk.mounted()) QSKIP(qPrintable(disk.error()));
//   disk.freeze(20000); ... disk.thaw();

#include <QString>
#include <QTemporaryDir>

class FreezableFileSystem
{
public:
    FreezableFileSystem(const QString& at, int megabytes);
    ~FreezableFileSystem();
    FreezableFileSystem(const FreezableFileSystem&) = delete;
    FreezableFileSystem& operator=(const FreezableFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    // Why it could not be mounted, frozen or thawed.
    QString error() const { return m_error; }
    QString path() const { return m_path; }

    // Writes wait from now on, until thaw() or for at most boundMs (until thaw() alone when
    // boundMs is 0: a caller that must thaw it itself, from a thread that never writes to it).
    bool freeze(int boundMs);
    bool thaw();
    bool isFrozen() const { return m_frozen; }

    // A thread of this process other than the calling one waits in the kernel, uninterruptibly
    // (state D, as a write to a frozen file system does).
    static bool otherThreadWaits();

private:
    bool ioctl(unsigned long request, const char* what);
    void stopWatchdog();

    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
    bool m_frozen = false;
    qint64 m_watchdog = 0;
    QString m_error;
};
