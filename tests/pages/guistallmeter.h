#pragma once
// The longest time the GUI thread kept its event loop from running while a page filled from
// a reply: a timer due every 5 ms notes the gaps between its runs, and what the thread itself
// waited for a CPU inside each gap (its run delay). A gap less that wait is what the client
// held the window for; only that wait can excuse a gap over the bound.
//
//   GuiStallMeter stall;
//   stall.start();
//   ... the page loads and is drawn ...
//   stall.stop();
//   GUI_STALL_VERIFY(stall, GuiStallMeter::kBoundMs); // the row's last check

#include "rundelaymeter.h"
#include "timebounds.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

class GuiStallMeter
{
public:
    // Before reply texts were bounded, the cases here held the window for 1.6 s to 47 s; a
    // page that fills in a few hundred milliseconds on a quiet machine may take more in an
    // instrumented or slow build, so the check fails only where the window is held for a
    // second (the suites log the figure).
    static constexpr qint64 kBoundMs = 1000;

    struct Gap {
        qint64 ms = 0;
        qint64 waitMs = 0;  // what the GUI thread waited for a CPU inside it
    };

    GuiStallMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { note(); });
    }

    void start()
    {
        m_longest = m_leastExcused = Gap();
        m_cpu.start();
        m_delayNs = RunDelayMeter::threadRunDelayNs();
        m_since.start();
        m_tick.start();
    }
    void stop()
    {
        note(); // a stall that lasts until now counts too
        m_tick.stop();
        m_cpu.stop();
    }

    qint64 longestMs() const { return m_longest.ms; }
    // The longest gap, and the gap that its wait excuses least (the longest less its wait).
    Gap longest() const { return m_longest; }
    Gap leastExcused() const { return m_leastExcused; }
    QString summary() const
    {
        return QStringLiteral("longest stall %1 ms, of which the GUI thread waited %2 ms for a CPU; %3")
            .arg(m_longest.ms).arg(m_longest.waitMs).arg(m_cpu.summary());
    }

private:
    void note()
    {
        const qint64 delayNs = RunDelayMeter::threadRunDelayNs();
        const Gap gap{m_since.restart(), delayNs >= 0 && m_delayNs >= 0 ? (delayNs - m_delayNs) / 1000000 : 0};
        m_delayNs = delayNs;
        if (gap.ms > m_longest.ms)
            m_longest = gap;
        if (gap.ms - gap.waitMs > m_leastExcused.ms - m_leastExcused.waitMs)
            m_leastExcused = gap;
    }

    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_delayNs = -1;
    RunDelayMeter m_cpu;
    Gap m_longest;
    Gap m_leastExcused;
};

// Fails where the GUI thread held the window longer than boundMs beyond what it waited for a
// CPU inside that stall, with both figures; skips where that wait excuses every stall over
// the bound. It may return from the test function, so it is the row's last check.
#define GUI_STALL_VERIFY(meter, boundMs)                                                           \
    do {                                                                                           \
        TimeBounds stallBounds_;                                                                   \
        const GuiStallMeter::Gap longest_ = (meter).longest();                                     \
        const GuiStallMeter::Gap leastExcused_ = (meter).leastExcused();                           \
        stallBounds_.time(QStringLiteral("GUI thread stalled"), longest_.ms, (boundMs), longest_.waitMs); \
        if (leastExcused_.ms != longest_.ms)                                                       \
            stallBounds_.time(QStringLiteral("GUI thread stalled"), leastExcused_.ms, (boundMs),   \
                              leastExcused_.waitMs);                                               \
        TIME_BOUNDS_VERIFY(stallBounds_, (meter).summary());                                       \
    } while (false)
