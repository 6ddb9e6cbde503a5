#pragma once
// Bounds on figures that a loaded machine stretches: a time, or something done in real time
// (frames shown when due). A figure over its bound is put down to the machine only where the
// time the process was kept waiting for a CPU covers the excess (excess <= wait); the row
// then skips with both figures. Any other figure over its bound fails the row with them, so
// no starved run passes silently and no load hides a real stall. The bounds of one row are
// checked together: a starved first figure does not hide a failing second one.
//
//   TimeBounds bounds;
//   bounds.time("window shown", shownMs, 3000, cpu.worstThreadMs());
//   bounds.over("frames not shown beyond 5 %", missing * 40, cpu.worstThreadMs());
//   TIME_BOUNDS_VERIFY(bounds, cpu.summary()); // the row's last check
//
// The wait is the one that could have delayed what was measured: the thread that did the
// work when it is known (its own run delay over the span), else the thread of the process
// that waited longest (RunDelayMeter::worstThreadMs()).

#include <QString>
#include <QStringList>
#include <QtTest>

class TimeBounds
{
public:
    // what: the figure and its bound, as the message shows them; excessMs: how far past its
    // bound it went, in milliseconds (0 or less: within); waitMs: what the machine held back.
    void over(const QString& what, qint64 excessMs, qint64 waitMs);
    // A time against its bound, the bound multiplied by kInstrumented in a sanitizer build
    // (instrumented code runs several times slower, whatever the machine).
    void time(const QString& what, qint64 ms, qint64 boundMs, qint64 waitMs);

#if defined(__SANITIZE_THREAD__)
    static constexpr int kInstrumented = 10;
#elif defined(__SANITIZE_ADDRESS__)
    static constexpr int kInstrumented = 3;
#else
    static constexpr int kInstrumented = 1;
#endif

    // Some figure is past its bound by more than its wait.
    bool failed() const { return !m_failed.isEmpty(); }
    // None failed, and some figure is past its bound by no more than its wait.
    bool starved() const { return m_failed.isEmpty() && !m_starved.isEmpty(); }
    QString summary(const QString& context) const;

private:
    QStringList m_failed;
    QStringList m_starved;
    QStringList m_within;
};

// Fails where a figure is over its bound beyond what the machine explains, skips where it
// explains every one over, passes otherwise. It may return from the test function, so it is
// the row's last check.
#define TIME_BOUNDS_VERIFY(bounds, context)                                                        \
    do {                                                                                           \
        const QString timeBoundsSummary_ = (bounds).summary(context);                              \
        QVERIFY2(!(bounds).failed(), qPrintable(timeBoundsSummary_));                              \
        if ((bounds).starved())                                                                    \
            QSKIP(qPrintable(QStringLiteral("not asserted, the machine held the process back: ")  \
                             + timeBoundsSummary_));                                               \
    } while (false)
