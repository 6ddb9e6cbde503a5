#pragma once
// The download-record store: one JSON object {"ConfigData": [records]} in the file
// "<local app data>/<APP_TITLE>config.json". A change takes effect here at once and reaches
// the disk soon after, written atomically on a thread of the store's own, so that the window
// never waits for it: the changes made while a write is under way go out together in the
// next one. Saving (saveConfig(), the application's end) writes what is left before it returns.
// A write that does not reach the disk whole (a full disk) keeps the previous file, is logged
// and reported once (until a write succeeds).
//
// Several clients may share the file: every write takes the lock beside it (held until the
// write ends, released by the system if its holder dies), reads the file again when another
// client has written it since, and applies this store's own changes to what it finds. A
// change never replaces or removes a record that another client has changed since this store
// read it: that client's record stays.

#include "records/recordfile.h"
#include "records/recordlist.h"
#include "records/recordwritescheduler.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ConfigData : public QObject
{
    Q_OBJECT
public:
    static ConfigData* getInstance();

    explicit ConfigData(QObject* parent = nullptr);
    // Waits for a write under way, and writes the changes not yet on disk.
    ~ConfigData() override;

    // Makes the data folder, removes the temporary copies that an interrupted write left and
    // reads the records; a missing file gives none, a file that cannot be read whole the
    // records that can (see unreadableCopy()).
    void loadConfig();
    QJsonArray getConfigData() const;
    // Adds a record, or replaces at its place the record of the same file (the partial
    // download suffix ignored). A record without "FileName" is ignored.
    void addConfigData(QJsonObject record);
    // addConfigData() of each record, in one write.
    void addConfigData(const QList<QJsonObject>& records);
    // Replaces the record of fileName (the partial download suffix ignored) by record, at
    // its place, in one write; adds record when fileName has none.
    void replaceConfigData(const QString& fileName, QJsonObject record);
    // The stored record of that file (the partial download suffix ignored), or an empty one.
    QJsonObject record(const QString& fileName) const;
    // Removes the first record of that file (the partial download suffix ignored).
    void removeConfigData(QString fileName);
    // Writes the records and ends this store; the next getInstance() makes a new one.
    void saveConfig();

    // Reads the file again, off the calling thread, and then calls done in context's thread
    // (not at all once context is gone): the records here are then those on disk, another
    // client's included, with this store's changes applied. Called before acting on a record
    // that another client may have changed. done runs later, never within this call.
    void refresh(QObject* context, std::function<void()> done);
    // Writes now every change not yet on disk, after the write under way; false when that
    // failed (as told by writeFailed()).
    bool flush();
    // Calls done in context's thread (not at all once context is gone) once every change made
    // before this call is on disk: after the write that took them, however many writes fail
    // first (within flush() when it is flush() that writes them), or soon when they all are
    // already (or the store keeps no file). Never within this call; never when no write takes them
    // before this store ends.
    void afterWritten(QObject* context, std::function<void()> done);

    // The record file's full path (empty before loadConfig()).
    QString filePath() const { return m_path; }
    // Where the last loadConfig() kept a record file it could not read whole (unreadable,
    // malformed, not a plain file, too large, or holding bad records), under a name of its own
    // for each one, never reused; empty when the file was read whole or there was none.
    QString unreadableCopy() const { return m_unreadableCopy; }

signals:
    // A write failed, the first time since the last that succeeded (of any store): the records
    // on disk are the earlier ones.
    void writeFailed(QString path, QString reason);

private:
    // The file as the writing thread knows it: the records last read or written. Those read
    // at the start are indexed by the first job, on its own thread.
    struct OnDisk
    {
        RecordList records;
        RecordFile::Id seen;
        QJsonArray unindexed;
        bool indexed = true;
    };
    using Job = RecordWriteScheduler::Job;
    using Outcome = RecordWriteScheduler::Outcome;

    void change(const QList<QPair<QString, QJsonObject>>& changes);
    // A job's outcome, on this thread: the records another client wrote, a failure told.
    void takeOutcome(const Outcome& outcome, bool wrote, const QList<RecordChange>& later);
    // Brings the file, and disk, up to date with the job's changes (on the writing thread).
    static Outcome run(const Job& job, OnDisk& disk);
    void reportFailure(const QString& reason);
    void ensureLoaded();

    QString m_path;
    RecordList m_records;
    OnDisk m_disk; // used by the job under way only
    QString m_unreadableCopy;
    RecordWriteScheduler m_writes; // after m_disk: its end waits for the job that uses it

    static ConfigData* s_instance;
    static bool s_failureReported; // until a write succeeds again
};
