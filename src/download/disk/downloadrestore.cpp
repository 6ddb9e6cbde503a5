#include "downloadrestore.h"

#include "configdata.h"
#include "constants.h"
#include "downloaddeletion.h"
#include "downloadfile.h"
#include "downloadnames.h"
#include "logprefix.h"
#include "partialfilelock.h"
#include "partialfilerepair.h"
#include "partialfiletag.h"
#include "unrecordeddownloads.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {

// No live client writes a download that has or will have file as one of its names.
bool unheld(const QString& file)
{
    QStringList partials = DownloadNames::partialsFinishedAs(file);
    if (file.endsWith(DownloadNames::partialSuffix()))
        partials = QStringList{ file };
    for (const QString& partial : qAsConst(partials)) {
        if (!PartialFileLock::tryHold(partial))
            return false;
    }
    return true;
}

// The finished record of a download that ended as final, in place of the one of partial.
void recordFinished(ConfigData* store, const QString& partial, const QString& final)
{
    QJsonObject record = store->record(partial);
    if (record.isEmpty() || record.value(KEY_FILE_NAME).toString() != partial)
        return;
    record.insert(KEY_FILE_NAME, final);
    record.insert(KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED);
    record.insert(KEY_FILE_TOTAL_BYTE, QStringLiteral("%1").arg(QFileInfo(final).size()));
    store->replaceConfigData(partial, record);
}

bool removeLogged(const QString& path, const char* what)
{
    LOG_DEBUG << "removing" << what << path;
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    LOG_DEBUG << "cannot remove" << path << DownloadFile::systemReason(errno);
    return false;
}

} // namespace

DownloadRestore::Result DownloadRestore::run(const QString& dir, ConfigData* store)
{
    Result result;
    DownloadDeletion::finishPending(dir, store);
    completeCutRenames(dir, store);
    sweep(dir, *store);
    result.stored = store->getConfigData();
    result.unrecorded = UnrecordedDownloads::find(dir, *store);
    store->addConfigData(result.unrecorded);
    return result;
}

QStringList DownloadRestore::completeCutRenames(const QString& dir, ConfigData* store)
{
    QStringList finished;
    if (dir.isEmpty())
        return finished;
    QStringList marked;
    QDirIterator files(dir, { QLatin1Char('*') + DownloadNames::partialSuffix(), QStringLiteral("*.mp4") },
                       QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!PartialFileTag::renameMark(path).isEmpty())
            marked << path;
    }
    // Partial names first: a final name's mark is settled by its partial's.
    std::stable_partition(marked.begin(), marked.end(),
                          [](const QString& path) { return path.endsWith(DownloadNames::partialSuffix()); });
    for (const QString& path : qAsConst(marked)) {
        const QString partial = dir + QLatin1Char('/') + PartialFileTag::renameMark(path).from;
        const QString final = PartialFileRepair::completeMarkedRename(path);
        if (final.isEmpty())
            continue;
        recordFinished(store, partial, final);
        finished << final;
    }
    return finished;
}

QStringList DownloadRestore::sweep(const QString& dir, const ConfigData& store)
{
    QStringList removed;
    if (dir.isEmpty())
        return removed;
    QDirIterator files(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = files.fileName();
        bool remove = false;
        const char* what = "";
        if (PartialFileTag::isBesideName(name)) {
            // A tag's new file a kill left, or the tag of a file that is gone (the user's removal
            // of a finished video, say).
            const QString tagged = PartialFileTag::taggedFileOf(path);
            remove = !tagged.isEmpty() && (PartialFileTag::isNewBesideName(name) || !DownloadFile::isTaken(tagged))
                     && unheld(tagged);
            what = "a tag left behind:";
        } else if (name.endsWith(DownloadNames::partialSuffix())) {
            // What a client killed between making a new partial file and its first byte left,
            // which no record lists: nothing of it is anyone's.
            const PartialFileTag tag = PartialFileTag::read(path);
            remove = QFileInfo(path).size() == 0 && tag.url.isEmpty() && tag.validator.isEmpty()
                     && PartialFileTag::renameMark(path).isEmpty()
                     && store.record(path).value(KEY_FILE_NAME).toString() != path && unheld(path);
            what = "an empty partial file no record names:";
        }
        if (remove && DownloadFile::isPlainFile(path) && removeLogged(path, what))
            removed << path;
    }
    return removed;
}
