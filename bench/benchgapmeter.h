#pragma once
// The longest the calling thread's event loop went without turning (a timer of intervalMs
// that notes the time since its last turn): how long a window on that thread would be held.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

class BenchGapMeter
{
public:
    explicit BenchGapMeter(int intervalMs)
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestNs = std::max(m_longestNs, m_sinceTurn.nsecsElapsed());
            m_sinceTurn.start();
        });
    }
    void start()
    {
        m_sinceTurn.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return double(m_longestNs) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTurn;
    qint64 m_longestNs = 0;
};
