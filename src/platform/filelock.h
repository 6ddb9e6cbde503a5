#pragma once
// Stands for a Windows file opened without sharing: a lock on a file that ends when its holder
// closes it or dies, however it dies, so that no later process (not even one that gets the
// same process id) can take it for a live holder.

#include <QString>

namespace platform {

// An advisory lock (flock) on its own open description of the lock file: two FileLocks on one
// path exclude each other within one process too. The lock file is made when missing. A lock
// taken holds only while the path still names the file it locked: one removed or replaced
// meanwhile is let go and the new one is locked, so that a holder may remove the file as it
// lets go (RemovedOnUnlock) without a third holder locking a new file while a second still
// holds the old one.
class FileLock
{
public:
    enum Error { NoError, Busy, CannotOpen };
    enum Removal { KeptOnUnlock, RemovedOnUnlock };

    explicit FileLock(const QString& path, Removal removal = KeptOnUnlock);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock, waiting up to timeoutMs (0: one try) while another holder has it.
    bool tryLock(int timeoutMs = 0);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // Why the last tryLock() failed: Busy while another holder has the lock, CannotOpen when
    // the lock file cannot be made or opened (errorString() says why).
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }
    // The errno of the last failure (0 when it was Busy or none).
    int systemError() const { return m_errno; }

private:
    bool fail(Error error, int systemError);

    QString m_path;
    Removal m_removal;
    int m_fd = -1;
    int m_errno = 0;
    Error m_error = NoError;
    QString m_errorString;
};

} // namespace platform
