#pragma once
// The longest time the GUI thread kept its event loop from running while a page filled from
// a reply: a timer due every 5 ms notes the gaps between its runs. The figure means
// something only when the machine let the thread run, which the run delay meter tells.
//
//   GuiStallMeter stall;
//   stall.start();
//   ... the page loads and is drawn ...
//   stall.stop();
//   GUI_STALL_VERIFY(stall, GuiStallMeter::kBoundMs); // the row's last check

#include "rundelaymeter.h"

#include <QElapsedTimer>
#include <QTest>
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

    GuiStallMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { note(); });
    }

    void start()
    {
        m_longestMs = 0;
        m_cpu.start();
        m_since.start();
        m_tick.start();
    }
    void stop()
    {
        note(); // a stall that lasts until now counts too
        m_tick.stop();
        m_cpu.stop();
    }

    qint64 longestMs() const { return m_longestMs; }
    // No thread of the process waited for a CPU for a twentieth of the time or more.
    bool hadCpu() const { return m_cpu.hadCpu(0.05); }
    // A stall over boundMs says nothing of the client where the machine held the process
    // back by as much as the stall's excess: the time its busiest thread waited for a CPU
    // could have fallen inside the stall.
    bool heldBackBeyond(qint64 boundMs) const
    {
        return !hadCpu() || m_longestMs - m_cpu.worstThreadMs() <= boundMs;
    }
    QString summary() const
    {
        return QStringLiteral("longest stall %1 ms; %2").arg(m_longestMs).arg(m_cpu.summary());
    }

private:
    void note()
    {
        m_longestMs = qMax(m_longestMs, m_since.restart());
    }

    QTimer m_tick;
    QElapsedTimer m_since;
    RunDelayMeter m_cpu;
    qint64 m_longestMs = 0;
};

// Fails where a stall was longer than boundMs. Where the machine held the process back by
// enough to explain the excess the figure says nothing, so the row skips with it: a starved
// run never passes silently. It returns from the test function, so it is the row's last check.
#define GUI_STALL_VERIFY(meter, boundMs)                                                           \
    do {                                                                                           \
        if ((meter).longestMs() > (boundMs) && (meter).heldBackBeyond(boundMs))                    \
            QSKIP(qPrintable(QStringLiteral("the stall is not checked, the machine held the "      \
                                            "process back: ")                                      \
                             + (meter).summary()));                                                \
        QVERIFY2((meter).longestMs() <= (boundMs), qPrintable((meter).summary()));                 \
    } while (false)
