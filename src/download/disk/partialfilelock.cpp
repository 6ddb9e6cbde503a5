/*
 * Holds the lock file beside a partial file and lets it go. take() keeps one lock per partial
 * path, so a repeated call for the same path only calls off a put-off release. release(true) marks
 * the lock, and settle() lets go of it then. handOver() gives the lock away as shared ownership.
 * pathOf() and partialOf() map between a partial file and its lock path.
 */
#include "partialfilelock.h"

#include "downloadnames.h"
#include "logprefix.h"

namespace {

std::unique_ptr<platform::FileLock> lockOf(const QString& partial)
{
    return std::make_unique<platform::FileLock>(PartialFileLock::pathOf(partial), platform::FileLock::RemovedOnUnlock);
}

} // namespace

platform::FileLock::Error PartialFileLock::take(const QString& partial)
{
    if (m_lock && m_partial == partial) {
        m_releaseLater = false;
        return platform::FileLock::NoError;
    }
    // Any lock held before, for another partial, is let go here, before the new one is tried.
    m_lock = lockOf(partial);
    m_releaseLater = false;
    if (m_lock->tryLock()) {
        m_partial = partial;
        return platform::FileLock::NoError;
    }
    const platform::FileLock::Error result = m_lock->error();
    m_errorString = m_lock->errorString();
    m_systemError = m_lock->systemError();
    if (result == platform::FileLock::Busy)
        LOG_DEBUG << "partial file locked by another client:" << partial;
    m_lock.reset();
    m_partial.clear();
    return result;
}

void PartialFileLock::release(bool later)
{
    if (later && m_lock) {
        m_releaseLater = true;
        return;
    }
    m_releaseLater = false;
    m_lock.reset();
    m_partial.clear();
}

void PartialFileLock::settle()
{
    if (m_releaseLater)
        release();
}

std::shared_ptr<platform::FileLock> PartialFileLock::handOver()
{
    // m_lock is null afterwards, so a later release() or settle() leaves the handed lock alone.
    const std::shared_ptr<platform::FileLock> lock(m_lock.release());
    m_partial.clear();
    m_releaseLater = false;
    return lock;
}

QString PartialFileLock::pathOf(const QString& partial)
{
    return partial + QStringLiteral(".lock");
}

QString PartialFileLock::partialOf(const QString& path)
{
    // Cuts the length of ".lock" from the end. The pathOf() check then rejects any path not ending
    // in ".lock", and the suffix check rejects one that is not a partial file's.
    const QString partial = path.left(path.size() - pathOf(QString()).size());
    return partial.endsWith(DownloadNames::partialSuffix()) && pathOf(partial) == path ? partial : QString();
}

std::unique_ptr<platform::FileLock> PartialFileLock::tryHold(const QString& partial)
{
    std::unique_ptr<platform::FileLock> lock = lockOf(partial);
    // A failed try drops the lock object, so null is returned.
    if (!lock->tryLock())
        lock.reset();
    return lock;
}
