#include "configdata.h"

#include "constants.h"
#include "logprefix.h"
#include "platform/filelock.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// How long a write waits for another client's write to end; far more than one takes.
constexpr int kLockWaitMs = 10000;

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
    , m_writes(
          this, [this](const Job& job) { return run(job, m_disk); },
          [this](const Outcome& outcome, bool wrote, const QList<RecordChange>& later) {
              takeOutcome(outcome, wrote, later);
          })
{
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
    m_writes.settle();
    if (m_writes.hasPending())
        flush();
    if (s_instance == this)
        s_instance = nullptr;
}

void ConfigData::loadConfig()
{
    m_writes.settle();
    const QString base = platform::localAppDataDir();
    if (base.isEmpty()) {
        LOG_DEBUG << "no local application data folder: download records are not kept";
        return;
    }
    const QString dataDir = base + QLatin1Char('/') + APP_TITLE;
    if (!QDir().mkpath(dataDir))
        LOG_DEBUG << "cannot create" << dataDir;
    m_path = dataDir + QStringLiteral("config.json");
    m_writes.setPath(m_path);

    m_unreadableCopy.clear();
    platform::FileLock lock(RecordFile::lockPath(m_path));
    const bool locked = lock.tryLock(kLockWaitMs);
    if (locked)
        RecordFile::removeStaleCopies(m_path);
    else
        LOG_DEBUG << "the record file stays locked:" << lock.errorString();
    QJsonArray records;
    QString error;
    RecordFile::Id id;
    const RecordFile::State state = RecordFile::read(m_path, &records, &error, &id);
    if (state == RecordFile::State::Missing)
        return; // the records stay as they were
    if (state == RecordFile::State::Damaged) {
        // Kept aside before the next write replaces it; a locked file is left to its writer.
        m_unreadableCopy = locked ? RecordFile::keepAside(m_path, error) : QString();
        id = RecordFile::Id(); // read again before the next write
    }
    // The changes not on disk give way to the file's records: they never reach the disk.
    m_writes.dropPending();
    m_records = RecordList(records);
    m_disk = { RecordList(), id, records, false };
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
        m_writes.runThere([source = std::move(source)]() mutable { source = QJsonArray(); });
    QList<RecordChange> made;
    for (const auto& one : changes) {
        made.append(m_records.changeFor(one.first, one.second));
        m_records.apply(made.last(), false);
    }
    if (!m_path.isEmpty()) // else nowhere to write: the changes are kept in memory only
        m_writes.changed(made);
}

void ConfigData::refresh(QObject* context, std::function<void()> done)
{
    ensureLoaded();
    m_writes.refresh(context, std::move(done));
}

bool ConfigData::flush()
{
    ensureLoaded();
    return m_writes.flush();
}

void ConfigData::afterWritten(QObject* context, std::function<void()> done)
{
    ensureLoaded();
    m_writes.afterWritten(context, std::move(done));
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

void ConfigData::takeOutcome(const Outcome& outcome, bool wrote, const QList<RecordChange>& later)
{
    if (!outcome.failure.isEmpty()) {
        if (wrote)
            reportFailure(outcome.failure);
        else
            LOG_DEBUG << "cannot read" << m_path << outcome.failure;
        return;
    }
    if (outcome.reread) {
        // What the file held, with the changes made since the job began. The list it
        // replaces is freed on the writing thread.
        RecordList earlier = std::move(*outcome.records);
        for (const RecordChange& change : later)
            earlier.apply(change, false);
        std::swap(earlier, m_records);
        m_writes.runThere([earlier = std::move(earlier)]() mutable { earlier = RecordList(); });
    }
    if (wrote)
        s_failureReported = false; // a later failure is told again
}

ConfigData::Outcome ConfigData::run(const Job& job, OnDisk& disk)
{
    Outcome outcome;
    platform::FileLock lock(RecordFile::lockPath(job.path));
    if (!lock.tryLock(kLockWaitMs)) {
        outcome.failure = lock.error() == platform::FileLock::Busy
            ? QStringLiteral("the record file stays locked by another client")
            : QStringLiteral("cannot make its lock file: %1").arg(lock.errorString());
        return outcome;
    }
    // What is on disk now, another client's records included, read only when another client
    // wrote it since. A file that has gone is written again from what this store holds; a
    // damaged one is kept aside first.
    RecordFile::Id now = RecordFile::idOf(job.path);
    if (now.inode >= 0 && !(now == disk.seen)) {
        QJsonArray onDisk;
        QString error;
        switch (RecordFile::read(job.path, &onDisk, &error, &now)) {
        case RecordFile::State::Whole:
            disk.records = RecordList(onDisk);
            outcome.reread = true;
            break;
        case RecordFile::State::Missing:
            break;
        case RecordFile::State::Damaged:
            if (RecordFile::keepAside(job.path, error).isEmpty()) {
                outcome.failure = QStringLiteral("an unreadable record file is in the way");
                return outcome;
            }
            now = RecordFile::Id();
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
    disk.seen = RecordFile::Id();
    outcome.failure = RecordFile::write(job.path, disk.records);
    if (outcome.failure.isEmpty())
        disk.seen = RecordFile::idOf(job.path);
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
