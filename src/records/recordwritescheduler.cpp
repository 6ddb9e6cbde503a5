/*
 * Queues record changes made on the owner's thread and hands them, with the path, to a pool of one
 * thread that runs one job at a time. A job's outcome returns through a queued call on the owner
 * and goes to the taker together with the changes that arrived meanwhile. Changes that arrive
 * while a job runs go out with the next job, started when the running one finishes. flush() and
 * settle() block instead. Callbacks wait either for the end of the next job or for every change
 * counted so far to be written.
 */
#include "recordwritescheduler.h"

#include <QThread>
#include <QtConcurrent>

RecordWriteScheduler::RecordWriteScheduler(QObject* owner, Runner run, Taker take)
    : m_owner(owner)
    , m_run(std::move(run))
    , m_take(std::move(take))
{
    m_pool.setMaxThreadCount(1); // one write at a time, in order
}

RecordWriteScheduler::~RecordWriteScheduler()
{
    if (m_jobRunning)
        m_job.waitForFinished();
}

void RecordWriteScheduler::changed(const QList<RecordChange>& changes)
{
    m_pending += changes;
    // m_changeCount counts every queued change; the pending ones are its tail, so the count minus
    // pending is the number written.
    m_changeCount += quint64(changes.size());
    if (m_jobRunning)
        m_writeWanted = true; // goes out with the next write
    else
        startJob(true);
}

void RecordWriteScheduler::dropPending()
{
    // The dropped changes leave the count, so written counts stay consistent; callbacks waiting
    // for writes are dropped without being called.
    m_changeCount -= quint64(m_pending.size());
    m_pending.clear();
    m_waitingWritten.clear();
}

void RecordWriteScheduler::refresh(QObject* context, std::function<void()> done)
{
    m_waiting.append({ QPointer<QObject>(context), std::move(done) });
    if (m_path.isEmpty()) {
        finishWaiters(&m_waiting);
        return;
    }
    if (!m_jobRunning)
        startJob(!m_pending.isEmpty());
}

bool RecordWriteScheduler::flush()
{
    // The running job's outcome is taken first. This run then carries every pending change on the
    // calling thread.
    settle();
    if (m_path.isEmpty())
        return false;
    m_jobChanges = m_pending.size();
    m_jobWrites = true;
    const bool written = takeOutcome(m_run({ m_path, m_pending, true }));
    finishWaiters(&m_waiting);
    finishWritten();
    return written;
}

void RecordWriteScheduler::afterWritten(QObject* context, std::function<void()> done)
{
    if (m_pending.isEmpty()) {
        QList<Waiter> now{ { QPointer<QObject>(context), std::move(done) } };
        finishWaiters(&now);
        return;
    }
    // The threshold is the count now: the callback runs once that many changes have been written.
    m_waitingWritten.append({ m_changeCount, { QPointer<QObject>(context), std::move(done) } });
}

void RecordWriteScheduler::runThere(std::function<void()> task)
{
    m_pool.start(std::move(task));
}

void RecordWriteScheduler::finishWritten()
{
    const quint64 written = m_changeCount - quint64(m_pending.size());
    // Thresholds only grow, and dropPending clears this list, so the first unreached one ends the
    // loop. For example, with a count of 10 and 3 pending, 7 are written: a waiter at 7 runs and
    // one at 9 waits.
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

void RecordWriteScheduler::startJob(bool write)
{
    // takeOutcome treats the pending changes beyond this number as arrivals after the job.
    m_jobChanges = m_pending.size();
    m_jobWrites = write;
    m_writeWanted = false;
    m_waitingOnJob += m_waiting;
    m_waiting.clear();
    m_jobRunning = true;
    // A queued finish of an older job compares unequal and is ignored.
    const int number = ++m_jobNumber;
    // The job holds its own copy of the pending list, so later appends do not reach it.
    const Job job{ m_path, m_pending, write };
    m_job = QtConcurrent::run(&m_pool, [this, job, number] {
        Outcome outcome = m_run(job);
        QMetaObject::invokeMethod(
            m_owner, [this, number] { if (number == m_jobNumber) finishJob(true); }, Qt::QueuedConnection);
        return outcome;
    });
}

void RecordWriteScheduler::settle()
{
    while (m_jobRunning) {
        m_job.waitForFinished();
        // finishJob(false) starts no next job, so the pending changes are left to the caller.
        finishJob(false);
    }
}

void RecordWriteScheduler::finishJob(bool startNext)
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

bool RecordWriteScheduler::takeOutcome(const Outcome& outcome)
{
    // On failure, or for a read-only job, m_pending stays whole, so the next write carries those
    // changes again.
    const QList<RecordChange> later = m_pending.mid(m_jobChanges);
    m_take(outcome, m_jobWrites, later);
    if (!outcome.failure.isEmpty())
        return false;
    if (m_jobWrites)
        m_pending = later;
    return true;
}

void RecordWriteScheduler::finishWaiters(QList<Waiter>* waiters)
{
    // The list is copied and cleared before dispatch. Each call is queued, so a callback runs
    // later on its context's thread and never inside this call.
    const QList<Waiter> due = *waiters;
    waiters->clear();
    for (const Waiter& waiter : due) {
        if (waiter.first)
            QMetaObject::invokeMethod(waiter.first.data(), waiter.second, Qt::QueuedConnection);
    }
}
