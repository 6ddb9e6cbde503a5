#pragma once
// When the changes of the download records reach their file: one job at a time, in order, on a
// thread of its own (ended when idle), so that the window never waits for the disk. A job writes
// every change not on disk yet, or (a refresh with none) only reads what another client wrote;
// the changes made while a job is under way go out together in the next one. flush() runs a
// job on the calling thread, after the one under way.
//
// The owner says how a job runs (on the writing thread) and takes its outcome (on the owner's
// thread). Those who wait for a job, or for their changes to be on disk, are called in the
// thread of their context object, never once it is gone.

#include "recordlist.h"

#include <QFuture>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class QObject;

class RecordWriteScheduler
{
public:
    struct Job
    {
        QString path;
        QList<RecordChange> changes; // not on disk yet
        bool write = true;           // false: only read what another client wrote
    };
    struct Outcome
    {
        QString failure;     // empty: done
        bool reread = false; // records is what the file held, with the job's changes
        // Shared by every copy of the outcome, so that the one who takes the list takes it whole
        // (changing it then copies nothing).
        std::shared_ptr<RecordList> records;
    };
    // Brings the file up to date with a job, on the writing thread.
    using Runner = std::function<Outcome(const Job& job)>;
    // Takes a job's outcome on the owner's thread: wrote when it was a write; later holds the
    // changes made since the job began.
    using Taker = std::function<void(const Outcome& outcome, bool wrote, const QList<RecordChange>& later)>;

    RecordWriteScheduler(QObject* owner, Runner run, Taker take);
    // Waits for the job under way, without taking its outcome.
    ~RecordWriteScheduler();
    RecordWriteScheduler(const RecordWriteScheduler&) = delete;
    RecordWriteScheduler& operator=(const RecordWriteScheduler&) = delete;

    // The record file; empty for none, and then the changes are kept in memory only.
    void setPath(const QString& path) { m_path = path; }
    // Changes to write: with the next job, started now when none is under way.
    void changed(const QList<RecordChange>& changes);
    bool hasPending() const { return !m_pending.isEmpty(); }
    // The changes not on disk give way to what the file holds: they never reach the disk, and
    // nobody waits for them any more.
    void dropPending();

    // done runs after the next job, which reads the file again (and writes what is pending).
    void refresh(QObject* context, std::function<void()> done);
    // Runs a job now, after the one under way; false when it failed.
    bool flush();
    // done runs once every change made before this call is on disk (see ConfigData).
    void afterWritten(QObject* context, std::function<void()> done);
    // Waits for the job under way, and takes its outcome, without starting another.
    void settle();
    // Runs task on the writing thread, after the jobs before it: for freeing there what grows
    // with the records.
    void runThere(std::function<void()> task);

private:
    using Waiter = QPair<QPointer<QObject>, std::function<void()>>;
    struct WrittenWaiter
    {
        quint64 changes; // due once this many changes are on disk
        Waiter waiter;
    };

    void startJob(bool write);
    void finishJob(bool startNext);
    bool takeOutcome(const Outcome& outcome);
    static void finishWaiters(QList<Waiter>* waiters);
    // Calls the waiters whose changes are all on disk now.
    void finishWritten();

    QObject* m_owner;
    Runner m_run;
    Taker m_take;
    QString m_path;
    QList<RecordChange> m_pending; // not on disk yet

    QThreadPool m_pool; // one thread at most, ended when idle
    QFuture<Outcome> m_job; // the job under way
    bool m_jobRunning = false;
    int m_jobNumber = 0;  // of the last job started
    int m_jobChanges = 0; // how many of m_pending the job under way writes
    bool m_jobWrites = false;
    bool m_writeWanted = false; // changes came while a job was under way
    QList<Waiter> m_waiting;      // for the next job
    QList<Waiter> m_waitingOnJob; // for the job under way
    quint64 m_changeCount = 0;    // changes made to be written, since the scheduler was made
    QList<WrittenWaiter> m_waitingWritten; // in the order they came, so in order of changes
};
