#include "configdata.h"

#include "constants.h"
#include "logprefix.h"
#include "platform/filelock.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QtConcurrent>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// How long a write waits for another client's write to end; far more than one takes.
constexpr int kLockWaitMs = 10000;
// What one value of a record may hold: far more than any address, validator or number.
constexpr int kMaxValueLength = 64 * 1024;
// What a record file may hold: 200,000 records take about 60 MB.
constexpr qint64 kMaxFileBytes = 256 << 20;

QString lockPath(const QString& path)
{
    return path + QStringLiteral(".lock");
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
    m_pool.setMaxThreadCount(1); // one write at a time, in order
    // Every other way out of the application still keeps the records.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (!m_path.isEmpty())
                flush();
        });
    }
}

ConfigData::~ConfigData()
{
    settle();
    if (!m_pending.isEmpty())
        flush();
    if (s_instance == this)
        s_instance = nullptr;
}

void ConfigData::loadConfig()
{
    settle();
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
    platform::FileLock lock(lockPath(m_path));
    const bool locked = lock.tryLock(kLockWaitMs);
    if (locked)
        removeStaleCopies();
    else
        LOG_DEBUG << "the record file stays locked:" << lock.errorString();
    QJsonArray records;
    QString error;
    FileId id;
    const FileState state = readFile(m_path, &records, &error, &id);
    if (state == FileState::Missing)
        return; // the records stay as they were
    if (state == FileState::Damaged) {
        // Kept aside before the next write replaces it; a locked file is left to its writer.
        m_unreadableCopy = locked ? keepAside(m_path, error) : QString();
        id = FileId(); // read again before the next write
    }
    // The changes not on disk give way to the file's records: they never reach the disk.
    m_changeCount -= quint64(m_pending.size());
    m_pending.clear();
    m_waitingWritten.clear();
    m_records = RecordList(records);
    m_disk = { RecordList(), id, records, false };
}

ConfigData::FileId ConfigData::idOf(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return FileId();
    return { qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
             qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
}

ConfigData::FileState ConfigData::readFile(const QString& path, QJsonArray* records, QString* error, FileId* id)
{
    *records = QJsonArray();
    // Opened without waiting: a FIFO in its place would otherwise hold the start until a
    // writer came.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return FileState::Missing;
        *error = qt_error_string(errno);
        return FileState::Damaged;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return FileState::Damaged;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        *error = qt_error_string(errno);
        return FileState::Damaged;
    }
    *id = { qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec };
    if (!S_ISREG(info.st_mode)) {
        *error = QStringLiteral("not a plain file");
        return FileState::Damaged;
    }
    if (info.st_size > kMaxFileBytes) {
        *error = QStringLiteral("%1 bytes, more than any records take").arg(info.st_size);
        return FileState::Damaged;
    }
    const QByteArray text = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return FileState::Damaged;
    }
    if (text.size() > kMaxFileBytes) {
        *error = QStringLiteral("grew past %1 bytes while read").arg(kMaxFileBytes);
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

QString ConfigData::keepAside(const QString& path, const QString& why)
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
    return m_records.toArray();
}

void ConfigData::addConfigData(QJsonObject record)
{
    replaceConfigData(record.value(KEY_FILE_NAME).toString(), record);
}

void ConfigData::addConfigData(const QList<QJsonObject>& records)
{
    QList<QPair<QString, QJsonObject>> changes;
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
    if (m_records.record(fileName).isEmpty())
        return;
    change({ { fileName, QJsonObject() } });
}

QJsonObject ConfigData::record(const QString& fileName) const
{
    return m_records.record(fileName);
}

void ConfigData::change(const QList<QPair<QString, QJsonObject>>& changes)
{
    if (changes.isEmpty())
        return;
    ensureLoaded();
    // The records as read hold every record of the file: freed on the writing thread, which
    // then holds the last reference.
    QJsonArray source = m_records.takeSource();
    if (!source.isEmpty())
        m_pool.start([source = std::move(source)]() mutable { source = QJsonArray(); });
    for (const auto& one : changes) {
        const RecordChange change = m_records.changeFor(one.first, one.second);
        m_records.apply(change, false);
        if (!m_path.isEmpty()) {
            m_pending.append(change);
            ++m_changeCount;
        }
    }
    if (m_path.isEmpty())
        return; // nowhere to write: the changes are kept in memory only
    if (m_jobRunning)
        m_writeWanted = true; // goes out with the next write
    else
        startJob(true);
}

void ConfigData::refresh(QObject* context, std::function<void()> done)
{
    ensureLoaded();
    m_waiting.append({ QPointer<QObject>(context), std::move(done) });
    if (m_path.isEmpty()) {
        finishWaiters(&m_waiting);
        return;
    }
    if (!m_jobRunning)
        startJob(!m_pending.isEmpty());
}

bool ConfigData::flush()
{
    ensureLoaded();
    settle();
    if (m_path.isEmpty())
        return false;
    m_jobChanges = m_pending.size();
    m_jobWrites = true;
    const bool written = takeOutcome(run(makeJob(true), m_disk));
    finishWaiters(&m_waiting);
    finishWritten();
    return written;
}

void ConfigData::afterWritten(QObject* context, std::function<void()> done)
{
    ensureLoaded();
    if (m_pending.isEmpty()) {
        QList<Waiter> now{ { QPointer<QObject>(context), std::move(done) } };
        finishWaiters(&now);
        return;
    }
    m_waitingWritten.append({ m_changeCount, { QPointer<QObject>(context), std::move(done) } });
}

void ConfigData::finishWritten()
{
    const quint64 written = m_changeCount - quint64(m_pending.size());
    while (!m_waitingWritten.isEmpty() && m_waitingWritten.first().changes <= written) {
        const Waiter waiter = m_waitingWritten.takeFirst().waiter;
        if (!waiter.first)
            continue;
        if (waiter.first->thread() == QThread::currentThread())
            waiter.second();
        else
            QMetaObject::invokeMethod(waiter.first.data(), waiter.second, Qt::QueuedConnection);
    }
}

void ConfigData::saveConfig()
{
    flush();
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

ConfigData::Job ConfigData::makeJob(bool write) const
{
    return { m_path, m_pending, write };
}

void ConfigData::startJob(bool write)
{
    m_jobChanges = m_pending.size();
    m_jobWrites = write;
    m_writeWanted = false;
    m_waitingOnJob += m_waiting;
    m_waiting.clear();
    m_jobRunning = true;
    const int number = ++m_jobNumber;
    const Job job = makeJob(write);
    m_job = QtConcurrent::run(&m_pool, [this, job, number] {
        Outcome outcome = run(job, m_disk);
        QMetaObject::invokeMethod(
            this, [this, number] { if (number == m_jobNumber) finishJob(true); }, Qt::QueuedConnection);
        return outcome;
    });
}

void ConfigData::settle()
{
    while (m_jobRunning) {
        m_job.waitForFinished();
        finishJob(false);
    }
}

void ConfigData::finishJob(bool startNext)
{
    if (!m_jobRunning)
        return; // already taken by settle()
    m_jobRunning = false;
    takeOutcome(m_job.result());
    finishWaiters(&m_waitingOnJob);
    if (startNext && (m_writeWanted || !m_waiting.isEmpty()))
        startJob(m_writeWanted || !m_pending.isEmpty());
    // Last: what they do may change the records again.
    finishWritten();
}

bool ConfigData::takeOutcome(const Outcome& outcome)
{
    if (!outcome.failure.isEmpty()) {
        if (m_jobWrites)
            reportFailure(outcome.failure);
        else
            LOG_DEBUG << "cannot read" << m_path << outcome.failure;
        return false;
    }
    const QList<RecordChange> later = m_pending.mid(m_jobChanges);
    if (outcome.reread) {
        // What the file held, with the changes made since the job began. The list it
        // replaces is freed on the writing thread.
        RecordList earlier = std::move(*outcome.records);
        for (const RecordChange& change : later)
            earlier.apply(change, false);
        std::swap(earlier, m_records);
        m_pool.start([earlier = std::move(earlier)]() mutable { earlier = RecordList(); });
    }
    if (m_jobWrites) {
        m_pending = later;
        s_failureReported = false; // a later failure is told again
    }
    return true;
}

void ConfigData::finishWaiters(QList<Waiter>* waiters)
{
    const QList<Waiter> due = *waiters;
    waiters->clear();
    for (const Waiter& waiter : due) {
        if (waiter.first)
            QMetaObject::invokeMethod(waiter.first.data(), waiter.second, Qt::QueuedConnection);
    }
}

ConfigData::Outcome ConfigData::run(const Job& job, OnDisk& disk)
{
    Outcome outcome;
    platform::FileLock lock(lockPath(job.path));
    if (!lock.tryLock(kLockWaitMs)) {
        outcome.failure = lock.error() == platform::FileLock::Busy
            ? QStringLiteral("the record file stays locked by another client")
            : QStringLiteral("cannot make its lock file: %1").arg(lock.errorString());
        return outcome;
    }
    // What is on disk now, another client's records included, read only when another client
    // wrote it since. A file that has gone is written again from what this store holds; a
    // damaged one is kept aside first.
    FileId now = idOf(job.path);
    if (now.inode >= 0 && !(now == disk.seen)) {
        QJsonArray onDisk;
        QString error;
        switch (readFile(job.path, &onDisk, &error, &now)) {
        case FileState::Whole:
            disk.records = RecordList(onDisk);
            outcome.reread = true;
            break;
        case FileState::Missing:
            break;
        case FileState::Damaged:
            if (keepAside(job.path, error).isEmpty()) {
                outcome.failure = QStringLiteral("an unreadable record file is in the way");
                return outcome;
            }
            now = FileId();
            break;
        }
    }
    if (outcome.reread || !disk.indexed) {
        if (!outcome.reread)
            disk.records = RecordList(disk.unindexed);
        disk.unindexed = QJsonArray();
        disk.indexed = true;
    }
    for (const RecordChange& change : job.changes) {
        if (!disk.records.apply(change, outcome.reread))
            LOG_DEBUG << "another client changed the record of" << change.replaced << "- it stays";
    }
    if (outcome.reread)
        outcome.records = std::make_shared<RecordList>(disk.records.detached());
    if (!job.write) {
        disk.seen = now;
        return outcome;
    }
    // Until this write is on disk, what disk.records holds is not: the next job reads the
    // file again.
    disk.seen = FileId();

    // The file is UTF-8, the local 8-bit encoding of the Linux desktop, whatever the locale
    // of this process, so that no file name is lost on the way.
    // The text goes to a new file that replaces the old one only once all of it is on disk:
    // commit() alone is not trusted with that (it has reported success on a full disk and
    // left an empty file), so each step is checked and the size read back first.
    QSaveFile file(job.path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.failure = file.errorString();
        return outcome;
    }
    const qint64 size = disk.records.writeTo(&file);
    const bool written = size >= 0 && file.flush() && file.size() == size && file.error() == QFileDevice::NoError;
    if (!written) {
        outcome.failure = writeFailure(&file, size);
        file.cancelWriting();
        return outcome;
    }
    if (!file.commit()) {
        outcome.failure = file.errorString();
        return outcome;
    }
    disk.seen = idOf(job.path);
    return outcome;
}

void ConfigData::reportFailure(const QString& reason)
{
    LOG_DEBUG << "cannot write" << m_path << reason << "- the previous records are kept";
    if (s_failureReported)
        return;
    s_failureReported = true;
    emit writeFailed(m_path, reason);
}
