#pragma once
// When to start a failing encoder again: waits of 1, 2, 4 ... up to 30 seconds between
// quick failures, back to 1 second after a run that lasted more than 10 seconds, and one
// warning once five quick failures have come in a row.

#include <QtGlobal>

class RestartBackoff
{
public:
    static constexpr int kFirstDelayMs = 1000;
    static constexpr int kMaxDelayMs = 30000;
    static constexpr qint64 kLongRunMs = 10000;
    static constexpr int kWarnAfterFailures = 5;

    struct Step
    {
        int delayMs = 0;   // wait before the next start
        bool warn = false; // tell the user now (once per series of quick failures)
    };

    // The waits start at firstDelayMs and double up to maxDelayMs (tests use short ones).
    explicit RestartBackoff(int firstDelayMs = kFirstDelayMs, int maxDelayMs = kMaxDelayMs);

    // Forgets every failure (a new broadcast).
    void reset();
    // A run ended after runMs milliseconds (0: the encoder did not start at all).
    Step failed(qint64 runMs);
    int quickFailures() const { return m_quickFailures; }

    int firstDelayMs() const { return m_firstDelayMs; }

private:
    int m_firstDelayMs;
    int m_maxDelayMs;
    int m_nextDelayMs;
    int m_quickFailures = 0;
    bool m_warned = false;
};
