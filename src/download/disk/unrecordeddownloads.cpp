#include "unrecordeddownloads.h"

#include "configdata.h"
#include "constants.h"
#include "downloaddeletion.h"
#include "downloadnames.h"
#include "logprefix.h"
#include "partialfilelock.h"
#include "partialfilerepair.h"
#include "partialfiletag.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

#include <optional>

namespace {

// The addresses of unfinished records whose partial file is gone.
QSet<QString> addressesWithoutPartial(const ConfigData& store)
{
    QSet<QString> addresses;
    const QJsonArray records = store.getConfigData();
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        if (record.value(KEY_DOWNLOAD_STATE).toString() == STATE_DOWNLOAD_FINISHED)
            continue;
        const QString name = record.value(KEY_FILE_NAME).toString();
        if (!name.isEmpty() && !QFileInfo::exists(name))
            addresses.insert(record.value(KEY_FILE_URL).toString());
    }
    return addresses;
}

} // namespace

QList<QJsonObject> UnrecordedDownloads::find(const QString& dir, const ConfigData& store)
{
    QList<QJsonObject> found;
    if (dir.isEmpty())
        return found;
    std::optional<QSet<QString>> waiting; // read when the first candidate needs it
    // Names only: the disk is asked about a file only when no record names it.
    QStringList candidates;
    QSet<QString> written; // partial files a live client writes now
    QDirIterator files(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (files.hasNext()) {
        files.next();
        const QString path = dir + QLatin1Char('/') + files.fileName();
        const QString lockedPartial = PartialFileLock::partialOf(path);
        if (!lockedPartial.isEmpty()) {
            // Left by a client killed while it wrote that partial file, unless one writes it now.
            PartialFileRepair::removeLeftoverLock(lockedPartial);
            if (QFileInfo::exists(path))
                written.insert(lockedPartial);
            continue;
        }
        if (!PartialFileTag::isBesideName(files.fileName()) && !DownloadDeletion::isMarkName(files.fileName())
            && store.record(path).isEmpty())
            candidates << path;
    }
    candidates.sort();
    // A finished download whose rename was cut between its two steps has a partial name too:
    // that name goes first, so that the file is found as its record's or as one without any.
    for (const QString& path : qAsConst(candidates))
        PartialFileRepair::finishHalfRename(path);
    for (const QString& path : qAsConst(candidates)) {
        const bool partial = path.endsWith(DownloadNames::partialSuffix());
        if (partial && written.contains(path))
            continue;
        const PartialFileTag tag = PartialFileTag::read(path);
        if (tag.url.isEmpty())
            continue;
        if (!partial) {
            if (!waiting)
                waiting = addressesWithoutPartial(store);
            if (waiting->contains(tag.url))
                continue;
        }
        LOG_DEBUG << (partial ? "partial download without a record:" : "finished download without a record:") << path;
        const QString total = partial ? QString() : QStringLiteral("%1").arg(QFileInfo(path).size());
        QJsonObject record{ { KEY_FILE_NAME, path },
                            { KEY_FILE_URL, tag.url },
                            { KEY_DOWNLOAD_STATE, partial ? STATE_DOWNLOAD_START : STATE_DOWNLOAD_FINISHED },
                            { KEY_FILE_TOTAL_BYTE, total } };
        if (!tag.validator.isEmpty())
            record.insert(KEY_FILE_VALIDATOR, QString::fromLatin1(tag.validator));
        found.append(record);
    }
    return found;
}
