/*
 * Sorts each figure by how far it went past its bound: within, over by no more than the CPU wait
 * (starved), or over by more (failed). time() scales the bound and hands the excess to over(), and
 * summary() lists failed lines before starved ones.
 */
#include "timebounds.h"

void TimeBounds::over(const QString& what, qint64 excessMs, qint64 waitMs)
{
    if (excessMs <= 0) {
        m_within << what;
        return;
    }
    const QString line = QStringLiteral("%1: over by %2 ms, waited %3 ms for a CPU").arg(what).arg(excessMs).arg(waitMs);
    // An excess equal to the wait still counts as starved.
    if (excessMs <= waitMs)
        m_starved << line;
    else
        m_failed << line + QStringLiteral(" (the wait does not explain it)");
}

void TimeBounds::time(const QString& what, qint64 ms, qint64 boundMs, qint64 waitMs)
{
    const qint64 bound = boundMs * kInstrumented;
    over(QStringLiteral("%1 %2 ms (bound %3 ms)").arg(what).arg(ms).arg(bound), ms - bound, waitMs);
}

QString TimeBounds::summary(const QString& context) const
{
    QStringList parts = m_failed + m_starved;
    if (!m_within.isEmpty())
        parts << QStringLiteral("within: ") + m_within.join(QStringLiteral(", "));
    if (!context.isEmpty())
        parts << context;
    return parts.join(QStringLiteral("; "));
}
