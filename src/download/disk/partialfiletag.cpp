#include "partialfiletag.h"

#include "downloadfile.h"
#include "logprefix.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

const char* const kUrl = "user.orvanto.url";
const char* const kValidator = "user.orvanto.validator";
const QString kBesideSuffix = QStringLiteral(".orvanto-tag");
// The tag beside a file is written under this name first and then renamed into place.
const QString kNewSuffix = QStringLiteral(".new");
// Far more than an address and a validator take; a larger file is not a tag.
const qint64 kMaxBesideBytes = 64 * 1024;

// The attributes of the name itself: a link's are never those of the file it points to.
QByteArray attribute(const QByteArray& path, const char* name)
{
    char value[1024];
    const ssize_t size = ::lgetxattr(path.constData(), name, value, sizeof value);
    return size > 0 ? QByteArray(value, int(size)) : QByteArray();
}

bool setAttribute(const QByteArray& path, const char* name, const QByteArray& value)
{
    if (value.isEmpty())
        return ::lremovexattr(path.constData(), name) == 0 || errno == ENODATA;
    return ::lsetxattr(path.constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

// "<folder>/.<name>.orvanto-tag"
QString besidePath(const QString& path)
{
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + kBesideSuffix;
}

PartialFileTag readBeside(const QString& path)
{
    PartialFileTag tag;
    QFile file(besidePath(path));
    if (!DownloadFile::isPlainFile(file.fileName()) || QFileInfo(file.fileName()).size() > kMaxBesideBytes
        || !file.open(QIODevice::ReadOnly))
        return tag;
    const QJsonObject object = QJsonDocument::fromJson(file.read(kMaxBesideBytes)).object();
    tag.url = object.value(QStringLiteral("url")).toString();
    tag.validator = object.value(QStringLiteral("validator")).toString().toLatin1();
    return tag;
}

// Written whole under the name of the new tag, then renamed over the old one: a process killed
// meanwhile leaves the old tag, and the new one's file, which the next write of this tag or its
// removal takes away. A link at either name is refused, never written through or replaced.
bool writeBeside(const QString& path, const PartialFileTag& tag)
{
    const QString beside = besidePath(path);
    const QString fresh = beside + kNewSuffix;
    QFile file;
    QString reason;
    if (!DownloadFile::openForWriting(file, fresh, QIODevice::Truncate, &reason)) {
        LOG_DEBUG << "cannot write the tag" << fresh << reason;
        return false;
    }
    const QJsonObject object{ { QStringLiteral("url"), tag.url },
                              { QStringLiteral("validator"), QString::fromLatin1(tag.validator) } };
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const bool written = file.write(text) == text.size() && ::fdatasync(file.handle()) == 0;
    file.close();
    const bool placed = written && (DownloadFile::isPlainFile(beside) || !DownloadFile::isTaken(beside))
                        && ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(beside).constData()) == 0;
    if (!placed) {
        LOG_DEBUG << "cannot put the tag in place:" << beside;
        QFile::remove(fresh);
    }
    return placed;
}

// Removes name when it is a plain file (a link there is someone else's).
void removePlain(const QString& name)
{
    if (DownloadFile::isPlainFile(name))
        QFile::remove(name);
}

} // namespace

PartialFileTag PartialFileTag::read(const QString& path)
{
    PartialFileTag tag;
    if (!DownloadFile::isPlainFile(path))
        return tag;
    const QByteArray native = QFile::encodeName(path);
    tag.url = QString::fromUtf8(attribute(native, kUrl));
    tag.validator = attribute(native, kValidator);
    if (tag.url.isEmpty() && tag.validator.isEmpty())
        return readBeside(path);
    return tag;
}

bool PartialFileTag::write(const QString& path, const PartialFileTag& tag)
{
    const QByteArray native = QFile::encodeName(path);
    if (setAttribute(native, kUrl, tag.url.toUtf8()) && setAttribute(native, kValidator, tag.validator))
        return true;
    // The file system refuses user attributes: the tag goes beside the file, when it is one.
    if (!DownloadFile::isPlainFile(path))
        return false;
    if (tag.url.isEmpty() && tag.validator.isEmpty()) {
        removeBeside(path);
        return true;
    }
    return writeBeside(path, tag);
}

void PartialFileTag::copyBeside(const QString& path, const QString& target)
{
    if (DownloadFile::isPlainFile(besidePath(path)))
        writeBeside(target, readBeside(path));
}

void PartialFileTag::removeBeside(const QString& path)
{
    const QString beside = besidePath(path);
    removePlain(beside);
    removePlain(beside + kNewSuffix);
}

bool PartialFileTag::isBesideName(const QString& fileName)
{
    return fileName.startsWith(QLatin1Char('.'))
           && (fileName.endsWith(kBesideSuffix) || fileName.endsWith(kBesideSuffix + kNewSuffix));
}
