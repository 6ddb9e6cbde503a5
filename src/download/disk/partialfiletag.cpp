#include "partialfiletag.h"

#include "downloadfile.h"
#include "logprefix.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

#include <sys/xattr.h>
#include <unistd.h>

namespace {

const char* const kUrl = "user.orvanto.url";
const char* const kValidator = "user.orvanto.validator";
const char* const kRename = "user.orvanto.rename";
const QString kBesideSuffix = QStringLiteral(".orvanto-tag");
// The tag beside a file is written under this name first and then renamed into place.
const QString kNewSuffix = QStringLiteral(".new");
// Far more than an address and a validator take; a larger file is not a tag.
const qint64 kMaxBesideBytes = 64 * 1024;
// What earlier versions wrote a tag beside its file under first: its name and six characters.
const QRegularExpression kEarlierNew(QStringLiteral("^\\..+\\.orvanto-tag\\.[A-Za-z0-9]{6}$"));

using RenameMark = PartialFileTag::RenameMark;

QJsonObject markObject(const RenameMark& mark)
{
    return QJsonObject{ { QStringLiteral("from"), mark.from },
                        { QStringLiteral("to"), mark.to },
                        { QStringLiteral("token"), QString::fromLatin1(mark.token) } };
}

RenameMark markOf(const QJsonObject& object)
{
    RenameMark mark;
    mark.from = object.value(QStringLiteral("from")).toString();
    mark.to = object.value(QStringLiteral("to")).toString();
    mark.token = object.value(QStringLiteral("token")).toString().toLatin1();
    // Names in the same folder only: a mark never leads anywhere else.
    if (mark.from.isEmpty() || mark.to.isEmpty() || mark.from.contains(QLatin1Char('/'))
        || mark.to.contains(QLatin1Char('/')))
        return RenameMark();
    return mark;
}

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

// The tag kept beside path and its rename mark.
struct Beside
{
    PartialFileTag tag;
    RenameMark mark;
    bool found = false;
};

Beside readBeside(const QString& path)
{
    Beside beside;
    QFile file(besidePath(path));
    if (!DownloadFile::isPlainFile(file.fileName()) || QFileInfo(file.fileName()).size() > kMaxBesideBytes
        || !file.open(QIODevice::ReadOnly))
        return beside;
    const QJsonObject object = QJsonDocument::fromJson(file.read(kMaxBesideBytes)).object();
    beside.found = true;
    beside.tag.url = object.value(QStringLiteral("url")).toString();
    beside.tag.validator = object.value(QStringLiteral("validator")).toString().toLatin1();
    beside.mark = markOf(object.value(QStringLiteral("rename")).toObject());
    return beside;
}

// Written whole under the name of the new tag, then renamed over the old one: a process killed
// meanwhile leaves the old tag, and the new one's file, which the next write of this tag or its
// removal takes away. A link at either name is refused, never written through or replaced.
bool writeBeside(const QString& path, const PartialFileTag& tag, const RenameMark& mark)
{
    const QString beside = besidePath(path);
    const QString fresh = beside + kNewSuffix;
    QFile file;
    QString reason;
    if (!DownloadFile::openForWriting(file, fresh, QIODevice::Truncate, &reason)) {
        LOG_DEBUG << "cannot write the tag" << fresh << reason;
        return false;
    }
    QJsonObject object{ { QStringLiteral("url"), tag.url },
                        { QStringLiteral("validator"), QString::fromLatin1(tag.validator) } };
    if (!mark.isEmpty())
        object.insert(QStringLiteral("rename"), markObject(mark));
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
        return readBeside(path).tag;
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
    const RenameMark mark = readBeside(path).mark;
    if (tag.url.isEmpty() && tag.validator.isEmpty() && mark.isEmpty()) {
        removeBeside(path);
        return true;
    }
    return writeBeside(path, tag, mark);
}

void PartialFileTag::copyBeside(const QString& path, const QString& target)
{
    if (!DownloadFile::isPlainFile(besidePath(path)))
        return;
    const Beside beside = readBeside(path);
    writeBeside(target, beside.tag, beside.mark);
}

bool PartialFileTag::markRename(const QString& path, const QString& target)
{
    if (!DownloadFile::isPlainFile(path))
        return false;
    RenameMark mark;
    mark.from = QFileInfo(path).fileName();
    mark.to = QFileInfo(target).fileName();
    mark.token = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const QByteArray native = QFile::encodeName(path);
    const QByteArray text = QJsonDocument(markObject(mark)).toJson(QJsonDocument::Compact);
    if (setAttribute(native, kRename, text))
        return true;
    // Beside the file, with the rest of its tag (written there too when it has attributes).
    const Beside beside = readBeside(path);
    return writeBeside(path, beside.found ? beside.tag : read(path), mark);
}

PartialFileTag::RenameMark PartialFileTag::renameMark(const QString& path)
{
    if (!DownloadFile::isPlainFile(path))
        return RenameMark();
    const QByteArray text = attribute(QFile::encodeName(path), kRename);
    if (!text.isEmpty())
        return markOf(QJsonDocument::fromJson(text).object());
    return readBeside(path).mark;
}

void PartialFileTag::clearRenameMark(const QString& path)
{
    if (!DownloadFile::isPlainFile(path))
        return;
    setAttribute(QFile::encodeName(path), kRename, QByteArray());
    const Beside beside = readBeside(path);
    if (beside.mark.isEmpty())
        return;
    if (beside.tag.url.isEmpty() && beside.tag.validator.isEmpty())
        removeBeside(path);
    else
        writeBeside(path, beside.tag, RenameMark());
}

void PartialFileTag::removeBeside(const QString& path)
{
    const QString beside = besidePath(path);
    removePlain(beside);
    removePlain(beside + kNewSuffix);
}

bool PartialFileTag::isBesideName(const QString& fileName)
{
    return (fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(kBesideSuffix)) || isNewBesideName(fileName);
}

bool PartialFileTag::isNewBesideName(const QString& fileName)
{
    return (fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(kBesideSuffix + kNewSuffix))
           || kEarlierNew.match(fileName).hasMatch();
}

QString PartialFileTag::taggedFileOf(const QString& besidePath)
{
    const QFileInfo info(besidePath);
    QString name = info.fileName();
    if (!isBesideName(name))
        return QString();
    name = name.mid(1, name.lastIndexOf(kBesideSuffix) - 1);
    return name.isEmpty() ? QString() : info.path() + QLatin1Char('/') + name;
}
