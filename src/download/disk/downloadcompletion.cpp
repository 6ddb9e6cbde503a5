#include "downloadcompletion.h"

#include "downloadfile.h"
#include "downloadnames.h"
#include "logprefix.h"
#include "partialfiletag.h"
#include "platform/filelock.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <unistd.h>

namespace {

// How often a final name is chosen again when the one chosen is taken before the rename.
const int kRenameAttempts = 8;

// The downloads' own threads for these steps: a folder that holds them up holds up no one else
// who runs work on a pool.
QThreadPool* finishing()
{
    static QThreadPool pool;
    return &pool;
}

} // namespace

void DownloadCompletion::start(int fd, const QString& partial, std::shared_ptr<platform::FileLock> lock,
                               QObject* context, std::function<void(const Result&)> done)
{
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(
        QtConcurrent::run(finishing(), [fd, partial, lock]() mutable { return run(fd, partial, std::move(lock)); }));
}

DownloadCompletion::Result DownloadCompletion::run(int fd, const QString& partial,
                                                   std::shared_ptr<platform::FileLock> lock)
{
    Result result;
    const bool named = DownloadFile::isNamed(fd, partial);
    // Every byte reaches the disk before the file takes its final name: a cut of power never
    // leaves a short or empty file under the name of a finished download.
    const bool synced = !named || ::fsync(fd) == 0;
    const int syncError = errno;
    if (fd >= 0)
        ::close(fd);
    if (!named) {
        result.outcome = Gone;
        return result;
    }
    if (!DownloadFile::isPlainFile(partial)) {
        LOG_DEBUG << "the partial file is gone:" << partial;
        result.outcome = Vanished;
        return result;
    }
    if (!synced) {
        result.outcome = NotRenamed;
        result.reason = QStringLiteral("cannot write %1 to the disk: %2").arg(partial, DownloadFile::systemReason(syncError));
        result.size = QFileInfo(partial).size();
        LOG_DEBUG << result.reason;
        return result;
    }
    // Never onto or through what has the final name (a link put there, say): a name taken
    // after it was chosen is left as it is and the next free one is taken. Each try is marked
    // on the file first, so that a rename cut halfway is known by its marks at the next start.
    QString finalName;
    QString reason = QStringLiteral("every name taken");
    DownloadFile::Rename renamed = DownloadFile::Taken;
    for (int attempt = 0; attempt < kRenameAttempts && renamed == DownloadFile::Taken; ++attempt) {
        finalName = DownloadNames::freeFinalName(partial);
        LOG_DEBUG << "copyName:" << finalName;
        if (!PartialFileTag::markRename(partial, finalName))
            LOG_DEBUG << "no rename mark kept on" << partial;
        PartialFileTag::copyBeside(partial, finalName);
        renamed = DownloadFile::rename(partial, finalName, &reason);
        if (renamed != DownloadFile::Renamed)
            PartialFileTag::removeBeside(finalName);
    }
    result.finalName = finalName;
    if (renamed != DownloadFile::Renamed) {
        // The bytes stay under the partial name; a resume finds them complete and tries again.
        PartialFileTag::clearRenameMark(partial);
        result.outcome = NotRenamed;
        result.reason = reason;
        result.size = QFileInfo(partial).size();
        LOG_DEBUG << "cannot rename" << partial << "to" << finalName << reason;
        return result;
    }
    // Held until the rename: no other client reopens the partial name between the two.
    lock.reset();
    PartialFileTag::removeBeside(partial);
    PartialFileTag::clearRenameMark(finalName);
    QString folderReason;
    if (!DownloadFile::syncFolderOf(finalName, &folderReason))
        LOG_DEBUG << "the final name of" << finalName << "may not be on the disk yet:" << folderReason;
    result.outcome = Renamed;
    return result;
}
