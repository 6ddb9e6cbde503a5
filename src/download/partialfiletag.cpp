/*
 * Keeps a partial file's source address and validator in two user extended attributes of the file
 * and, where the file system refuses them, in a small JSON file beside it whose name besidePath
 * builds. read prefers the attributes and turns to the beside file only when both attributes are
 * empty. write tries the attributes first and writes or removes the beside file only when that
 * fails and the file exists. copyBeside, removeBeside and isBesideName let callers carry a beside
 * file over to another name, delete it, or tell it apart from other names in a folder.
 */
#include "partialfiletag.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>

#include <sys/xattr.h>

namespace {

const char* const kUrl = "user.orvanto.url";
const char* const kValidator = "user.orvanto.validator";
const QString kBesideSuffix = QStringLiteral(".orvanto-tag");
// Far more than an address and a validator take; a larger file is not a tag.
const qint64 kMaxBesideBytes = 64 * 1024;

QByteArray attribute(const QByteArray& path, const char* name)
{
    char value[1024];
    const ssize_t size = ::getxattr(path.constData(), name, value, sizeof value);
    // getxattr gives -1 for a missing attribute or an error and 0 for an empty value; all of these
    // read as an empty array, so an absent attribute and an empty one look alike.
    return size > 0 ? QByteArray(value, int(size)) : QByteArray();
}

bool setAttribute(const QByteArray& path, const char* name, const QByteArray& value)
{
    // An empty value removes the attribute, and ENODATA (it was not there) counts as success, so
    // clearing an already clear tag still succeeds.
    if (value.isEmpty())
        return ::removexattr(path.constData(), name) == 0 || errno == ENODATA;
    return ::setxattr(path.constData(), name, value.constData(), size_t(value.size()), 0) == 0;
}

// "<folder>/.<name>.orvanto-tag"
QString besidePath(const QString& path)
{
    const QFileInfo info(path);
    // Example: "/data/film.mkv" gives "/data/.film.mkv" followed by kBesideSuffix, a hidden name
    // in the same folder.
    return info.path() + QStringLiteral("/.") + info.fileName() + kBesideSuffix;
}

PartialFileTag readBeside(const QString& path)
{
    PartialFileTag tag;
    QFile file(besidePath(path));
    const QFileInfo info(file.fileName());
    // A link, anything that is not a regular file, or a file over kMaxBesideBytes gives an empty
    // tag without being read.
    if (!info.isFile() || info.isSymLink() || info.size() > kMaxBesideBytes || !file.open(QIODevice::ReadOnly))
        return tag;
    // Malformed JSON yields an empty object, so both fields come out empty.
    const QJsonObject object = QJsonDocument::fromJson(file.read(kMaxBesideBytes)).object();
    tag.url = object.value(QStringLiteral("url")).toString();
    tag.validator = object.value(QStringLiteral("validator")).toString().toLatin1();
    return tag;
}

bool writeBeside(const QString& path, const PartialFileTag& tag)
{
    // QSaveFile replaces the beside file only on commit, so a failed write leaves the earlier tag
    // whole.
    QSaveFile file(besidePath(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QJsonObject object{ { QStringLiteral("url"), tag.url },
                              { QStringLiteral("validator"), QString::fromLatin1(tag.validator) } };
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return file.commit();
}

} // namespace

PartialFileTag PartialFileTag::read(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    PartialFileTag tag;
    tag.url = QString::fromUtf8(attribute(native, kUrl));
    tag.validator = attribute(native, kValidator);
    // One non-empty attribute means the attributes are in use, and the beside file is then
    // ignored.
    if (tag.url.isEmpty() && tag.validator.isEmpty())
        return readBeside(path);
    return tag;
}

bool PartialFileTag::write(const QString& path, const PartialFileTag& tag)
{
    const QByteArray native = QFile::encodeName(path);
    // The address is set before the validator; when the validator fails, the address may stay set
    // on the file and the fallback still runs.
    if (setAttribute(native, kUrl, tag.url.toUtf8()) && setAttribute(native, kValidator, tag.validator))
        return true;
    // The file system refuses user attributes: the tag goes beside the file.
    if (!QFileInfo::exists(path))
        return false;
    // An empty tag removes the fallback file instead of writing an empty object, just as
    // setAttribute removes empty attributes.
    if (tag.url.isEmpty() && tag.validator.isEmpty()) {
        removeBeside(path);
        return true;
    }
    return writeBeside(path, tag);
}

void PartialFileTag::copyBeside(const QString& path, const QString& target)
{
    // Nothing is written for the target when the source has no beside file.
    if (QFileInfo::exists(besidePath(path)))
        writeBeside(target, readBeside(path));
}

void PartialFileTag::removeBeside(const QString& path)
{
    const QString beside = besidePath(path);
    if (QFileInfo(beside).isFile())
        QFile::remove(beside);
}

bool PartialFileTag::isBesideName(const QString& fileName)
{
    // Needs both the leading dot and the suffix, so a visible file that merely ends in the suffix
    // is not taken for a tag.
    return fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(kBesideSuffix);
}
