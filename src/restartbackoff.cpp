/*
 * Paces restarts: each failure returns the current delay and doubles the next, up to kMaxDelayMs;
 * a run longer than kLongRunMs starts over.
 */
#include "restartbackoff.h"

#include <algorithm>

void RestartBackoff::reset()
{
    *this = RestartBackoff();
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
    m_nextDelayMs = std::min(m_nextDelayMs * 2, kMaxDelayMs);
    if (m_quickFailures >= kWarnAfterFailures && !m_warned) {
        m_warned = true;
        step.warn = true;
    }
    return step;
}
