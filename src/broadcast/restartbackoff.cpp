/*
 * Turns each ended run into the wait before the next start. A run longer than kLongRunMs starts
 * the series again; a shorter one counts toward the single warning.
 */
#include "restartbackoff.h"

#include <algorithm>

RestartBackoff::RestartBackoff(int firstDelayMs, int maxDelayMs)
    : m_firstDelayMs(firstDelayMs)
    , m_maxDelayMs(maxDelayMs)
    , m_nextDelayMs(firstDelayMs)
{
}

void RestartBackoff::reset()
{
    *this = RestartBackoff(m_firstDelayMs, m_maxDelayMs);
}

RestartBackoff::Step RestartBackoff::failed(qint64 runMs)
{
    if (runMs > kLongRunMs) {
        reset();
    } else {
        ++m_quickFailures;
    }
    Step step;
    step.delayMs = m_nextDelayMs;
    // The wait handed out doubles up to the cap. With 1000 and 30000 the waits run 1000, 2000,
    // 4000, 8000, 16000, then 30000 each time, since 32000 is capped.
    m_nextDelayMs = std::min(m_nextDelayMs * 2, m_maxDelayMs);
    if (m_quickFailures >= kWarnAfterFailures && !m_warned) {
        m_warned = true;
        step.warn = true;
    }
    return step;
}
