#include "rundelaymeter.h"

#include <QDir>
#include <QFile>

namespace {

constexpr int kSampleMs = 50;

// The second field of a schedstat file, or -1.
qint64 runDelayNs(const QString& schedstat)
{
    QFile f(schedstat);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    bool ok = false;
    const qint64 ns = fields.size() >= 2 ? fields.at(1).toLongLong(&ok) : -1;
    return ok ? ns : -1;
}

// Each thread's run delay (ns spent runnable on a run queue, not running: the second field
// of its schedstat), by thread id. Empty when the kernel keeps none.
QHash<qint64, qint64> runDelays()
{
    QHash<qint64, qint64> delays;
    const QString tasks = QStringLiteral("/proc/self/task/");
    const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& id : ids) {
        const qint64 ns = runDelayNs(tasks + id + QStringLiteral("/schedstat"));
        if (ns >= 0)  // else ended meanwhile
            delays.insert(id.toLongLong(), ns);
    }
    return delays;
}

} // namespace

RunDelayMeter::RunDelayMeter(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(kSampleMs);
    connect(&m_timer, &QTimer::timeout, this, &RunDelayMeter::sample);
}

void RunDelayMeter::start()
{
    m_threads.clear();
    m_wallMs = -1;
    m_available = false;
    m_wall.start();
    // what the threads running now waited before start() is not part of it
    const QHash<qint64, qint64> delays = runDelays();
    for (auto it = delays.cbegin(); it != delays.cend(); ++it)
        m_threads.insert(it.key(), {it.value(), it.value()});
    m_available = !m_threads.isEmpty();
    m_timer.start();
}

void RunDelayMeter::stop()
{
    m_timer.stop();
    sample();
    m_wallMs = m_wall.elapsed();
}

qint64 RunDelayMeter::threadRunDelayNs()
{
    return runDelayNs(QStringLiteral("/proc/thread-self/schedstat"));
}

qint64 RunDelayMeter::wallMs() const
{
    return m_wallMs >= 0 ? m_wallMs : (m_wall.isValid() ? m_wall.elapsed() : 0);
}

void RunDelayMeter::sample()
{
    // a thread first seen now was started since the last reading: all its delay counts
    const QHash<qint64, qint64> delays = runDelays();
    for (auto it = delays.cbegin(); it != delays.cend(); ++it)
        m_threads[it.key()].lastNs = it.value();
}

qint64 RunDelayMeter::runDelayMs() const
{
    qint64 ns = 0;
    for (const Thread& t : m_threads)
        ns += t.lastNs - t.firstNs;
    return ns / 1000000;
}

qint64 RunDelayMeter::worstThreadMs() const
{
    qint64 ns = 0;
    for (const Thread& t : m_threads)
        ns = qMax(ns, t.lastNs - t.firstNs);
    return ns / 1000000;
}

QString RunDelayMeter::summary() const
{
    if (!m_available)
        return QStringLiteral("this kernel reports no run delay (no /proc/self/task/*/schedstat)");
    const qint64 wall = wallMs();
    return QStringLiteral("run delay %1 ms of one thread (%2 %), %3 ms of %4 threads, in %5 ms of wall time")
        .arg(worstThreadMs())
        .arg(wall > 0 ? 100.0 * double(worstThreadMs()) / double(wall) : 0.0, 0, 'f', 1)
        .arg(runDelayMs())
        .arg(m_threads.size())
        .arg(wall);
}
