#include "downloaddeletion.h"

#include "configdata.h"
#include "constants.h"
#include "downloadnames.h"
#include "logprefix.h"
#include "partialfiletag.h"
#include "records/recordlist.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMarkSuffix = QStringLiteral(".orvanto-deleted");

struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
};

FileId idOf(const QString& path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return FileId();
    return { info.st_dev, info.st_ino, true };
}

// Removes the marked file, unless a later deletion of the same name has put another in its place
// (that one goes when its own record's removal is on disk).
void removeMark(const QString& mark, const FileId& marked)
{
    const FileId now = idOf(mark);
    if (!now.valid || now.device != marked.device || now.inode != marked.inode)
        return;
    if (::unlink(QFile::encodeName(mark).constData()) != 0)
        LOG_DEBUG << "cannot remove" << mark << qt_error_string(errno);
}

// Removes mark once every change of store made so far is on disk.
void removeMarkAfterWrite(const QString& mark, ConfigData* store)
{
    const FileId marked = idOf(mark);
    if (marked.valid)
        store->afterWritten(store, [mark, marked] { removeMark(mark, marked); });
}

// Puts the file out of the way under mark, or marks a file that is gone by an empty file.
bool markDeleted(const QString& fileName, const QString& mark)
{
    const QByteArray file = QFile::encodeName(fileName);
    const QByteArray marked = QFile::encodeName(mark);
    struct stat info;
    if (::lstat(file.constData(), &info) == 0)
        return S_ISREG(info.st_mode) && ::rename(file.constData(), marked.constData()) == 0;
    if (errno != ENOENT)
        return false;
    const int fd = ::open(marked.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd >= 0 && ::close(fd) == 0;
}

} // namespace

QString DownloadDeletion::markOf(const QString& fileName)
{
    const QFileInfo info(RecordList::key(fileName));
    return info.path() + QStringLiteral("/.") + info.fileName() + kMarkSuffix;
}

bool DownloadDeletion::isMarkName(const QString& fileName)
{
    return fileName.size() > kMarkSuffix.size() + 1 && fileName.startsWith(QLatin1Char('.'))
           && fileName.endsWith(kMarkSuffix);
}

void DownloadDeletion::remove(const QString& fileName, const QString& dir, ConfigData* store)
{
    if (fileName.isEmpty())
        return;
    if (!DownloadNames::isInside(dir, fileName)) {
        LOG_DEBUG << "not in the download folder, left on disk:" << fileName;
        store->removeConfigData(fileName);
        return;
    }
    const QString mark = markOf(fileName);
    const bool marked = markDeleted(fileName, mark);
    const int why = errno;
    // A tag kept beside the file is of no use once the file has left its name.
    if (marked || !QFileInfo::exists(fileName))
        PartialFileTag::removeBeside(fileName);
    store->removeConfigData(fileName);
    if (marked) {
        removeMarkAfterWrite(mark, store);
        return;
    }
    // The file could not be put out of the way (a name too long for the mark, a folder that
    // refuses it): without its tag no start takes it for a download without a record, and it
    // goes once its record's removal is on disk.
    LOG_DEBUG << "cannot mark the deletion of" << fileName << qt_error_string(why);
    if (!QFileInfo::exists(fileName))
        return;
    PartialFileTag::write(fileName, PartialFileTag());
    store->afterWritten(store, [fileName] {
        if (!QFile::remove(fileName))
            LOG_DEBUG << "cannot remove" << fileName;
        PartialFileTag::removeBeside(fileName);
    });
}

void DownloadDeletion::finishPending(const QString& dir, ConfigData* store)
{
    if (dir.isEmpty())
        return;
    QDirIterator marks(dir, { QStringLiteral(".*") + kMarkSuffix }, QDir::Files | QDir::Hidden | QDir::System);
    while (marks.hasNext()) {
        marks.next();
        const QString name = marks.fileName();
        if (!isMarkName(name))
            continue;
        const QString mark = dir + QLatin1Char('/') + name;
        const QString deleted = dir + QLatin1Char('/') + name.mid(1, name.size() - 1 - kMarkSuffix.size());
        // A record whose file is there is a later download of the same name: it stays.
        const QString recorded = store->record(deleted).value(KEY_FILE_NAME).toString();
        LOG_DEBUG << "ending the deletion of" << deleted;
        if (!recorded.isEmpty() && !QFileInfo::exists(recorded)) {
            store->removeConfigData(recorded);
            removeMarkAfterWrite(mark, store);
        } else {
            removeMark(mark, idOf(mark));
        }
    }
}
