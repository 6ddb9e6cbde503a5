#pragma once
// The lock of a partial file, held while a transfer writes it: an advisory lock (flock) on a
// lock file beside it, which the system releases when its holder ends, however it ends. No
// process id is kept or compared, so a new process that happens to get the id of a dead
// holder is never taken for it. The lock file is removed when the lock is released.

#include <QString>

class PartialFileLock
{
public:
    enum Result { Locked, Busy, Failed };

    explicit PartialFileLock(const QString& lockPath);
    ~PartialFileLock();
    PartialFileLock(const PartialFileLock&) = delete;
    PartialFileLock& operator=(const PartialFileLock&) = delete;

    // Busy while another holder has it; Failed when the lock file cannot be made (a folder that
    // cannot be written, or one that is gone), with the system's reason in errorString().
    Result tryLock();
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }
    // The errno of the last failure.
    int systemError() const { return m_errno; }

private:
    QString m_path;
    int m_fd = -1;
    QString m_error;
    int m_errno = 0;
};
