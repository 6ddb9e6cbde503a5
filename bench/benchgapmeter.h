#pragma once
// The longest the calling thread's event loop went without turning (a timer of intervalMs
// that notes the time since its last turn): how long a window on that thread would be held.
// Beside it, the most CPU time the thread itself spent inside one such gap: on a loaded
// machine a gap also holds the time the thread waited for a CPU, which this leaves out.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include <time.h>

class BenchGapMeter
{
public:
    explicit BenchGapMeter(int intervalMs)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_sinceTurn.nsecsElapsed());
            const qint64 cpu = threadCpuNs();
            m_longestCpuNs = std::max(m_longestCpuNs, cpu - m_cpuAtTurn);
            m_cpuAtTurn = cpu;
            m_sinceTurn.start();
        });
    }
    void start()
    {
        m_sinceTurn.start();
        m_cpuAtTurn = threadCpuNs();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return double(m_longestNs) / 1e6; }
    double longestCpuMs() const { return double(m_longestCpuNs) / 1e6; }

private:
    static qint64 threadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTurn;
    qint64 m_longestNs = 0;
    qint64 m_cpuAtTurn = 0;
    qint64 m_longestCpuNs = 0;
};
