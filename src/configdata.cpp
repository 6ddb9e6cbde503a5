#include "configdata.h"

#include "constants.h"
#include "logprefix.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>
#include <climits>

namespace {

// The download manager names a file with this suffix until the download is complete.
const QString kPartialSuffix = QStringLiteral(".kestrune");

// How long a write waits for another client's write to end; far more than one takes.
constexpr int kLockWaitMs = 10000;
// What one value of a record may hold: far more than any address, validator or number.
constexpr int kMaxValueLength = 64 * 1024;

QString withoutPartialSuffix(QString name)
{
    if (name.endsWith(kPartialSuffix))
        name.chop(kPartialSuffix.size());
    return name;
}

QString fileKey(const QJsonValue& record)
{
    return withoutPartialSuffix(record.toObject().value(KEY_FILE_NAME).toString());
}

int indexOfFile(const QJsonArray& records, const QString& fileName)
{
    const QString wanted = withoutPartialSuffix(fileName);
    for (int i = 0; i < records.size(); ++i) {
        if (fileKey(records.at(i)) == wanted)
            return i;
    }
    return -1;
}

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

} // namespace

ConfigData* ConfigData::s_instance = nullptr;
bool ConfigData::s_failureReported = false;

ConfigData* ConfigData::getInstance()
{
    if (!s_instance)
        s_instance = new ConfigData(nullptr);
    return s_instance;
}

ConfigData::ConfigData(QObject* parent)
    : QObject(parent)
{
    // Every other way out of the application still keeps the records.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (!m_path.isEmpty())
                writeFile();
        });
    }
}

ConfigData::~ConfigData()
{
    if (s_instance == this)
        s_instance = nullptr;
}

void ConfigData::loadConfig()
{
    const QString base = platform::localAppDataDir();
    if (base.isEmpty()) {
        LOG_DEBUG << "no local application data folder: download records are not kept";
        return;
    }
    const QString dataDir = base + QLatin1Char('/') + APP_TITLE;
    if (!QDir().mkpath(dataDir))
        LOG_DEBUG << "cannot create" << dataDir;
    m_path = dataDir + QStringLiteral("config.json");

    m_unreadableCopy.clear();
    QLockFile lock(m_path + QStringLiteral(".lock"));
    const bool locked = lock.tryLock(kLockWaitMs);
    if (locked)
        removeStaleCopies();
    else
        LOG_DEBUG << "the record file stays locked:" << lock.error();
    QJsonArray records;
    QString error;
    const FileState state = readFile(&records, &error);
    if (state == FileState::Missing)
        return; // the records stay as they were
    if (state == FileState::Damaged) {
        // Kept aside before the next write replaces it; a locked file is left to its writer.
        m_unreadableCopy = locked ? keepAside(error) : QString();
    }
    m_document = QJsonDocument(QJsonObject{ { KEY_CONFIG_DATA, records } });
    m_pending.clear();
    setRecords(records);
}

ConfigData::FileState ConfigData::readFile(QJsonArray* records, QString* error)
{
    *records = QJsonArray();
    QFile file(m_path);
    if (!file.exists())
        return FileState::Missing;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return FileState::Damaged;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return FileState::Damaged;
    }
    file.close();
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = parse.errorString();
        return FileState::Damaged;
    }
    const QJsonValue list = document.object().value(KEY_CONFIG_DATA);
    if (!document.isObject() || !list.isArray()) {
        *error = QStringLiteral("no record list");
        return FileState::Damaged;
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
        return FileState::Whole;
    }
    *error = QStringLiteral("%1 of %2 records unusable").arg(bad).arg(all.size());
    return FileState::Damaged;
}

QString ConfigData::keepAside(const QString& why)
{
    // A name of its own: an earlier copy is never overwritten. The file is moved (even one
    // that cannot be opened can be), or else copied.
    const QString stem = m_path + QStringLiteral(".bad-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = stem;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(m_path, aside) || QFile::copy(m_path, aside)) {
        LOG_DEBUG << "download records not read whole (" << why << "), kept as" << aside;
        return aside;
    }
    LOG_DEBUG << "download records not read whole (" << why << ") could not be kept aside" << aside;
    return QString();
}

void ConfigData::removeStaleCopies()
{
    // A write interrupted before its rename leaves its temporary copy, "<file>.XXXXXX".
    const QFileInfo info(m_path);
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

QJsonArray ConfigData::getConfigData() const
{
    return m_records;
}

void ConfigData::addConfigData(QJsonObject record)
{
    replaceConfigData(record.value(KEY_FILE_NAME).toString(), record);
}

void ConfigData::addConfigData(const QList<QJsonObject>& records)
{
    QList<Change> changes;
    for (const QJsonObject& record : records) {
        if (!record.value(KEY_FILE_NAME).toString().isEmpty())
            changes.append({ QString(), record });
    }
    change(changes);
}

void ConfigData::replaceConfigData(const QString& fileName, QJsonObject record)
{
    if (record.value(KEY_FILE_NAME).toString().isEmpty())
        return;
    change({ { fileName, record } });
}

void ConfigData::removeConfigData(QString fileName)
{
    ensureLoaded();
    if (!m_index.contains(withoutPartialSuffix(fileName)))
        return;
    change({ { fileName, QJsonObject() } });
}

void ConfigData::change(const QList<Change>& changes)
{
    if (changes.isEmpty())
        return;
    ensureLoaded();
    m_pending += changes;
    writeFile();
}

void ConfigData::apply(QJsonArray& records, const Change& change)
{
    if (change.record.isEmpty()) {
        const int index = indexOfFile(records, change.fileName);
        if (index >= 0)
            records.removeAt(index);
        return;
    }
    const QString name = change.record.value(KEY_FILE_NAME).toString();
    int index = change.fileName.isEmpty() ? -1 : indexOfFile(records, change.fileName);
    if (index < 0)
        index = indexOfFile(records, name);
    if (index < 0) {
        records.append(change.record);
        return;
    }
    records.replace(index, change.record);
    // One record per file: another one of the new name would be a second row.
    const QString wanted = withoutPartialSuffix(name);
    for (int other = records.size() - 1; other >= 0; --other) {
        if (other != index && fileKey(records.at(other)) == wanted) {
            records.removeAt(other);
            if (other < index)
                --index;
        }
    }
}

QJsonObject ConfigData::record(const QString& fileName) const
{
    const int index = m_index.value(withoutPartialSuffix(fileName), -1);
    return index >= 0 ? m_records.at(index).toObject() : QJsonObject();
}

void ConfigData::setRecords(const QJsonArray& records)
{
    m_records = records;
    m_index.clear();
    m_index.reserve(records.size());
    for (int i = records.size() - 1; i >= 0; --i)
        m_index.insert(fileKey(records.at(i)), i); // the first of a name wins
}

void ConfigData::refresh(QObject* context, std::function<void()> done)
{
    ensureLoaded();
    QJsonArray records;
    QString error;
    if (!m_path.isEmpty() && readFile(&records, &error) == FileState::Whole) {
        m_document = QJsonDocument(QJsonObject{ { KEY_CONFIG_DATA, records } });
        for (const Change& change : qAsConst(m_pending))
            apply(records, change);
        setRecords(records);
    }
    QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
}

void ConfigData::saveConfig()
{
    ensureLoaded();
    writeFile();
    if (s_instance == this)
        s_instance = nullptr;
    deleteLater();
}

void ConfigData::ensureLoaded()
{
    // A store that was never loaded would overwrite the file with its own records only.
    if (m_path.isEmpty())
        loadConfig();
}

bool ConfigData::writeFile()
{
    // The records as this store has them: what the file held when last read or written,
    // with this store's changes since.
    QJsonArray held = m_document.object().value(KEY_CONFIG_DATA).toArray();
    if (m_path.isEmpty()) {
        // Nowhere to write: the changes are kept in memory only.
        for (const Change& change : qAsConst(m_pending))
            apply(held, change);
        m_pending.clear();
        m_document = QJsonDocument(QJsonObject{ { KEY_CONFIG_DATA, held } });
        setRecords(held);
        return false;
    }
    const auto keepHeld = [this](QJsonArray records) {
        for (const Change& change : qAsConst(m_pending))
            apply(records, change);
        setRecords(records);
    };

    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) {
        const int lockErrno = errno;
        keepHeld(held);
        reportFailure(lock.error() == QLockFile::LockFailedError
                          ? QStringLiteral("the record file stays locked by another client")
                          : QStringLiteral("cannot make its lock file: %1").arg(qt_error_string(lockErrno)));
        return false;
    }
    // What is on disk now, another client's records included. A file that has gone is
    // written again from what this store holds; a damaged one is kept aside first.
    QJsonArray records;
    QString error;
    switch (readFile(&records, &error)) {
    case FileState::Whole:
        m_document = QJsonDocument(QJsonObject{ { KEY_CONFIG_DATA, records } });
        break;
    case FileState::Missing:
        records = held;
        break;
    case FileState::Damaged:
        records = held;
        if (keepAside(error).isEmpty()) {
            keepHeld(records);
            reportFailure(QStringLiteral("an unreadable record file is in the way"));
            return false;
        }
        break;
    }
    for (const Change& change : qAsConst(m_pending))
        apply(records, change);
    setRecords(records);

    // The file is UTF-8, the local 8-bit encoding of the Linux desktop, whatever the locale
    // of this process, so that no file name is lost on the way.
    // The text goes to a new file that replaces the old one only once all of it is on disk:
    // commit() alone is not trusted with that (it has reported success on a full disk and
    // left an empty file), so each step is checked and the size read back first.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        reportFailure(file.errorString());
        return false;
    }
    const QJsonObject root{ { KEY_CONFIG_DATA, records } };
    const QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    const bool written = file.write(text) == text.size() && file.flush() && file.size() == text.size()
                         && file.error() == QFileDevice::NoError;
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        reportFailure(reason);
        return false;
    }
    if (!file.commit()) {
        reportFailure(file.errorString());
        return false;
    }
    m_document = QJsonDocument(root);
    m_pending.clear();
    s_failureReported = false; // a later failure is told again
    return true;
}

void ConfigData::reportFailure(const QString& reason)
{
    LOG_DEBUG << "cannot write" << m_path << reason << "- the previous records are kept";
    if (s_failureReported)
        return;
    s_failureReported = true;
    emit writeFailed(m_path, reason);
}
