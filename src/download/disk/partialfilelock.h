#pragma once
// The lock a download holds beside its partial file ("<partial>.lock") while it writes it, so
// that no other client writes it meanwhile. The system ends it with its holder, however that
// ends; the lock file goes when the lock is let go.

#include "platform/filelock.h"

#include <QString>

#include <memory>

class PartialFileLock
{
public:
    // Takes the lock of partial; kept when this holds it already (a release put off is called
    // off then). Busy while another client holds it, CannotOpen when the lock file cannot be
    // made (errorString() and systemError() say why).
    platform::FileLock::Error take(const QString& partial);
    QString errorString() const { return m_errorString; }
    int systemError() const { return m_systemError; }

    // Lets go of the lock; when later, not before settle().
    void release(bool later = false);
    // A release put off happens now.
    void settle();
    // The lock, for whoever finishes the file; this no longer holds it.
    std::shared_ptr<platform::FileLock> handOver();

    static QString pathOf(const QString& partial);
    // The partial file whose lock file path is, or empty when path is no such lock file.
    static QString partialOf(const QString& path);
    // The lock of partial, held, when no live client holds it; else null. Its lock file goes
    // when it is let go.
    static std::unique_ptr<platform::FileLock> tryHold(const QString& partial);

private:
    std::unique_ptr<platform::FileLock> m_lock;
    QString m_partial;
    bool m_releaseLater = false;
    QString m_errorString;
    int m_systemError = 0;
};
