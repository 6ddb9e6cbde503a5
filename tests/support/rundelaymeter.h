#pragma once
// How long the threads of this process waited, runnable, for a CPU (the run delay the Linux
// scheduler keeps per thread in /proc/self/task/<tid>/schedstat) while something ran in real
// time: a check of real-time behaviour (a share of frames shown on time) is sound only when
// the machine let the process run, and only as far as the wait explains a figure past its
// bound (TimeBounds).
//
//   RunDelayMeter cpu;
//   cpu.start();                      // before the player starts its threads
//   ... play to the end ...
//   cpu.stop();
//   bounds.over("frames missing", missingMs, cpu.worstThreadMs());
//
// Every thread is read at start(), every 50 ms while the event loop runs, and at stop(); a
// thread that ends between two readings loses its last stretch, so the figure is a lower
// bound by at most one interval per ended thread.

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class RunDelayMeter : public QObject
{
public:
    explicit RunDelayMeter(QObject* parent = nullptr);

    void start();
    void stop();

    // The kernel reports run delays (schedstat exists).
    bool isAvailable() const { return m_available; }
    qint64 wallMs() const;
    // Summed over every thread of the process that ran between start() and stop().
    qint64 runDelayMs() const;
    // The longest delay of one thread: the one that the machine held back most.
    qint64 worstThreadMs() const;
    // "run delay 120 ms of one thread (2.3 %), 310 ms of 24 threads, in 5230 ms of wall
    // time", or why there is none.
    QString summary() const;

    // The run delay of the calling thread so far, in ns (-1 where the kernel keeps none):
    // read before and after a span, it tells what that one thread waited inside it.
    static qint64 threadRunDelayNs();

private:
    void sample();

    QTimer m_timer;
    QElapsedTimer m_wall;
    qint64 m_wallMs = -1;          // set by stop()
    struct Thread {
        qint64 firstNs = 0;  // run delay at its first reading (0 when started since start())
        qint64 lastNs = 0;
    };
    QHash<qint64, Thread> m_threads;  // by thread id
    bool m_available = false;
};
