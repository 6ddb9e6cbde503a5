#include "partialfilerepair.h"

#include "downloadfile.h"
#include "downloadnames.h"
#include "logprefix.h"
#include "partialfilelock.h"
#include "partialfiletag.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

namespace {

// What of a file two names are compared by, from its start and from its end.
const qint64 kComparedBytes = 64 * 1024;

QByteArray headAndTail(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.read(kComparedBytes);
    if (file.size() > kComparedBytes && file.seek(qMax(kComparedBytes, file.size() - kComparedBytes)))
        bytes += file.read(kComparedBytes);
    return bytes;
}

// final is the second name a marked rename of partial gave it: its mark is the same, and so
// are its size and bytes.
bool isSecondName(const QString& partial, const PartialFileTag::RenameMark& mark, const QString& final)
{
    return DownloadFile::isPlainFile(final) && PartialFileTag::renameMark(final) == mark
           && QFileInfo(final).size() == QFileInfo(partial).size() && headAndTail(final) == headAndTail(partial);
}

} // namespace

QString PartialFileRepair::linkedFinal(const QString& partial)
{
    if (DownloadFile::linkCount(partial) < 2)
        return QString();
    return DownloadNames::findFinished(partial, 0, [&partial](const QString& name) {
        return !DownloadFile::isSameFile(partial, name);
    });
}

bool PartialFileRepair::dropPartialName(const QString& partial)
{
    if (::unlink(QFile::encodeName(partial).constData()) != 0 && errno != ENOENT) {
        LOG_DEBUG << "cannot remove the second name" << partial << DownloadFile::systemReason(errno);
        return false;
    }
    PartialFileTag::removeBeside(partial);
    return true;
}

QString PartialFileRepair::completeCutRename(const QString& partial)
{
    const QString linked = linkedFinal(partial);
    return !linked.isEmpty() && dropPartialName(partial) ? linked : QString();
}

QString PartialFileRepair::finishHalfRename(const QString& name)
{
    if (DownloadFile::linkCount(name) < 2)
        return QString();
    QString partial;
    QString finished;
    if (name.endsWith(DownloadNames::partialSuffix())) {
        partial = name;
        finished = linkedFinal(name);
    } else {
        for (const QString& candidate : DownloadNames::partialsFinishedAs(name)) {
            if (DownloadFile::isSameFile(candidate, name)) {
                partial = candidate;
                finished = name;
                break;
            }
        }
    }
    if (partial.isEmpty() || finished.isEmpty())
        return QString();
    // A client renaming it now holds its lock until the partial name is gone.
    const auto held = PartialFileLock::tryHold(partial);
    if (!held || !dropPartialName(partial))
        return QString();
    LOG_DEBUG << "rename to" << finished << "completed: its partial name went";
    return finished;
}

QString PartialFileRepair::completeMarkedRename(const QString& name)
{
    const PartialFileTag::RenameMark mark = PartialFileTag::renameMark(name);
    if (mark.isEmpty())
        return QString();
    const QString dir = QFileInfo(name).absolutePath() + QLatin1Char('/');
    const QString partial = dir + mark.from;
    const QString final = dir + mark.to;
    const auto held = PartialFileLock::tryHold(partial);
    if (!held)
        return QString(); // a live client renames it now
    if (QFileInfo(name).absoluteFilePath() != QFileInfo(partial).absoluteFilePath()) {
        // A final name whose rename went to its end before the mark came off.
        if (!DownloadFile::isTaken(partial))
            PartialFileTag::clearRenameMark(name);
        return QString();
    }
    if (!isSecondName(partial, mark, final)) {
        // Cut before the second name was made: the partial file stays, complete.
        PartialFileTag::clearRenameMark(partial);
        return QString();
    }
    LOG_DEBUG << "removing the first name of a rename cut halfway:" << partial;
    if (!dropPartialName(partial))
        return QString();
    PartialFileTag::clearRenameMark(final);
    LOG_DEBUG << "rename to" << final << "completed";
    return final;
}

bool PartialFileRepair::isOrphanOf(const QString& partial, const QString& url)
{
    // A finished download whose rename was cut halfway: the rename is completed, and its
    // finished file stays as it is (found at the next start).
    if (!finishHalfRename(partial).isEmpty())
        return false;
    // No bytes and no tag: what a client killed between making the file and tagging it left
    // (no record reached the disk either). Taking it up loses nothing.
    const PartialFileTag tag = PartialFileTag::read(partial);
    const bool untaggedEmpty = tag.url.isEmpty() && tag.validator.isEmpty() && QFileInfo(partial).size() == 0;
    if (tag.url != url && !untaggedEmpty)
        return false;
    return bool(PartialFileLock::tryHold(partial));
}

void PartialFileRepair::removeLeftovers(const QString& partial)
{
    if (DownloadFile::isTaken(partial))
        return;
    // Held while the tag goes, let go (and so removed) after it.
    const auto held = PartialFileLock::tryHold(partial);
    if (held)
        PartialFileTag::removeBeside(partial);
}

void PartialFileRepair::removeLeftoverLock(const QString& partial)
{
    if (QFileInfo::exists(PartialFileLock::pathOf(partial)))
        PartialFileLock::tryHold(partial); // let go, and so removed, at once
}
