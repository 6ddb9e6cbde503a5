#pragma once
// The last steps on disk of a download whose bytes are all written: the partial file, still
// the one written, takes a free final name (never onto or through what has a name there), its
// lock is let go and what was beside it goes. They run on a pool of the downloads' own, since a slow
// or busy folder may hold every one of them; done runs on context's thread afterwards (not at
// all once context is gone). The order on disk is that of a download finished in place: the
// rename, the lock file, the partial's tag; the finished record is the caller's, after done.

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace platform {
class FileLock;
}

class DownloadCompletion
{
public:
    enum Outcome {
        Renamed,    // finalName is the file
        NotRenamed, // every name was taken or the rename failed (reason); the bytes stay
        Gone,       // the file written no longer has the partial name
        Vanished,   // nothing plain has the partial name any more
    };
    struct Result
    {
        Outcome outcome = Gone;
        QString finalName;
        QString reason;
        qint64 size = 0; // the partial file's, when not renamed
    };

    // fd: a descriptor of the file written (closed by these steps), lock: the partial's, held
    // until the rename is done or given up.
    static void start(int fd, const QString& partial, std::shared_ptr<platform::FileLock> lock, QObject* context,
                      std::function<void(const Result&)> done);
    // The same steps on the calling thread.
    static Result run(int fd, const QString& partial, std::shared_ptr<platform::FileLock> lock);
};
