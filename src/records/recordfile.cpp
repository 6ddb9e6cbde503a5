#include "recordfile.h"

#include "constants.h"
#include "logprefix.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// What one value of a record may hold: far more than any address, validator or number.
constexpr int kMaxValueLength = 64 * 1024;
// What a record file may hold: 200,000 records take about 60 MB.
constexpr qint64 kMaxFileBytes = 256 << 20;

// A path the file system can hold: no name in it longer than a name may be, not longer
// than a path may be.
bool fitsFileSystem(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.size() >= PATH_MAX)
        return false;
    int partStart = 0;
    for (int i = 0; i <= native.size(); ++i) {
        if (i == native.size() || native.at(i) == '/') {
            if (i - partStart > NAME_MAX)
                return false;
            partStart = i + 1;
        }
    }
    return true;
}

// A record is an object of plain values, each of a sensible length, naming a file that can exist.
bool isUsable(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject record = value.toObject();
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        const QJsonValue member = it.value();
        if (member.isArray() || member.isObject())
            return false;
        if (member.isString() && member.toString().size() > kMaxValueLength)
            return false;
    }
    return fitsFileSystem(record.value(KEY_FILE_NAME).toString());
}

// Why a write of the record file stopped short, in the system's words: a short write counts as
// done without a reason until the next write to the file is refused, with one.
QString writeFailure(QFileDevice* file, qint64 size)
{
    const QString unknown = QFile().errorString();
    file->flush();
    if (file->error() != QFileDevice::NoError && file->errorString() != unknown)
        return file->errorString();
    struct statvfs disk;
    const QByteArray folder = QFile::encodeName(QFileInfo(file->fileName()).absolutePath());
    if (::statvfs(folder.constData(), &disk) == 0 && disk.f_bavail == 0)
        return qt_error_string(ENOSPC);
    return size < 0 ? QStringLiteral("the write stopped after %1 bytes").arg(file->size())
                    : QStringLiteral("the write stopped after %1 of %2 bytes").arg(file->size()).arg(size);
}

} // namespace

QString RecordFile::lockPath(const QString& path)
{
    return path + QStringLiteral(".lock");
}

QString RecordFile::write(const QString& path, const RecordList& records)
{
    // The file is UTF-8, the local 8-bit encoding of the Linux desktop, whatever the locale
    // of this process, so that no file name is lost on the way.
    // The text goes to a new file that replaces the old one only once all of it is on disk:
    // commit() alone is not trusted with that (it has reported success on a full disk and
    // left an empty file), so each step is checked and the size read back first.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    const qint64 size = records.writeTo(&file);
    const bool written = size >= 0 && file.flush() && file.size() == size && file.error() == QFileDevice::NoError;
    if (!written) {
        const QString failure = writeFailure(&file, size);
        file.cancelWriting();
        return failure;
    }
    return file.commit() ? QString() : file.errorString();
}

RecordFile::Id RecordFile::idOf(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return Id();
    return { qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
             qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
}

RecordFile::State RecordFile::read(const QString& path, QJsonArray* records, QString* error, Id* id)
{
    *records = QJsonArray();
    // Opened without waiting: a FIFO in its place would otherwise hold the start until a
    // writer came.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return State::Missing;
        *error = qt_error_string(errno);
        return State::Damaged;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return State::Damaged;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        *error = qt_error_string(errno);
        return State::Damaged;
    }
    *id = { qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
    if (!S_ISREG(info.st_mode)) {
        *error = QStringLiteral("not a plain file");
        return State::Damaged;
    }
    if (info.st_size > kMaxFileBytes) {
        *error = QStringLiteral("%1 bytes, more than any records take").arg(info.st_size);
        return State::Damaged;
    }
    const QByteArray text = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return State::Damaged;
    }
    if (text.size() > kMaxFileBytes) {
        *error = QStringLiteral("grew past %1 bytes while read").arg(kMaxFileBytes);
        return State::Damaged;
    }
    file.close();
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = parse.errorString();
        return State::Damaged;
    }
    const QJsonValue list = document.object().value(KEY_CONFIG_DATA);
    if (!document.isObject() || !list.isArray()) {
        *error = QStringLiteral("no record list");
        return State::Damaged;
    }
    const QJsonArray all = list.toArray();
    int bad = 0;
    for (const QJsonValue& record : all) {
        if (isUsable(record))
            records->append(record);
        else
            ++bad;
    }
    if (bad == 0) {
        *records = all; // shares the data read
        return State::Whole;
    }
    *error = QStringLiteral("%1 of %2 records unusable").arg(bad).arg(all.size());
    return State::Damaged;
}

QString RecordFile::keepAside(const QString& path, const QString& why)
{
    // A name of its own: an earlier copy is never overwritten. The file is moved (even one
    // that cannot be opened can be), or else copied.
    const QString stem = path + QStringLiteral(".bad-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0
        || (QFileInfo(path).isFile() && QFile::copy(path, aside))) {
        LOG_DEBUG << "download records not read whole (" << why << "), kept as" << aside;
        return aside;
    }
    LOG_DEBUG << "download records not read whole (" << why << ") could not be kept aside" << aside;
    return QString();
}

void RecordFile::removeStaleCopies(const QString& path)
{
    // A write interrupted before its rename leaves its temporary copy, "<file>.XXXXXX".
    const QFileInfo info(path);
    const QRegularExpression temporary(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$")
                                           .arg(QRegularExpression::escape(info.fileName())));
    QDir dir = info.dir();
    const QStringList candidates = dir.entryList({ info.fileName() + QStringLiteral(".??????") },
                                                 QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : candidates) {
        if (!temporary.match(name).hasMatch())
            continue;
        if (dir.remove(name))
            LOG_DEBUG << "removed the stale copy" << name;
        else
            LOG_DEBUG << "cannot remove the stale copy" << name;
    }
}
