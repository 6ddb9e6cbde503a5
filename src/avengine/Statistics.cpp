#include <QtAV/Statistics.h>
#include <QElapsedTimer>
#include <deque>
#include <mutex>

namespace QtAV {

// Times at which frames were shown, shared by all copies of one VideoOnly.
class DisplayRateHistory
{
public:
    DisplayRateHistory() { clock.start(); }
    // The rate is measured over this window: long enough to smooth the presentation jitter.
    static constexpr qint64 kWindowMs = 1000;

    std::mutex mutex;
    std::deque<qint64> shown;  // guarded by mutex
    QElapsedTimer clock;       // started in the constructor; read-only after
};

Statistics::Statistics() = default;

void Statistics::reset()
{
    *this = Statistics();
}

Statistics::VideoOnly::VideoOnly() : m_history(new DisplayRateHistory) {}

void Statistics::VideoOnly::frameDisplayed(qint64 wallMs)
{
    if (wallMs < 0)
        wallMs = m_history->clock.elapsed();
    std::lock_guard<std::mutex> lock(m_history->mutex);
    m_history->shown.push_back(wallMs);
    while (!m_history->shown.empty() && m_history->shown.front() < wallMs - DisplayRateHistory::kWindowMs)
        m_history->shown.pop_front();
}

qreal Statistics::VideoOnly::currentDisplayFPS() const
{
    const qint64 now = m_history->clock.elapsed();
    std::lock_guard<std::mutex> lock(m_history->mutex);
    int n = 0;
    for (qint64 t : m_history->shown)
        if (t >= now - DisplayRateHistory::kWindowMs)
            ++n;
    return n * 1000.0 / DisplayRateHistory::kWindowMs;
}

void Statistics::VideoOnly::resetHistory()
{
    std::lock_guard<std::mutex> lock(m_history->mutex);
    m_history->shown.clear();
}

} // namespace QtAV
