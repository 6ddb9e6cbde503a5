/*
 * Runs a single-shot timer that, when it fires, compares the time since the last data with the
 * timeout. It either reports a stall or arms itself again for the time that is left.
 */
#include "downloadstallwatch.h"

DownloadStallWatch::DownloadStallWatch(QObject* context, std::function<bool()> waitsForDisk,
                                       std::function<void(qint64 quietMs)> stalled)
    : m_waitsForDisk(std::move(waitsForDisk))
    , m_stalled(std::move(stalled))
{
    m_timer.setSingleShot(true);
    // The callback runs on context's thread, and the connection goes away with context.
    QObject::connect(&m_timer, &QTimer::timeout, context, [this] { check(); });
}

void DownloadStallWatch::start()
{
    m_sinceData.start();
    m_timer.start(m_timeoutMs);
}

void DownloadStallWatch::check()
{
    const qint64 quiet = m_sinceData.elapsed();
    if (quiet >= m_timeoutMs && !m_waitsForDisk()) {
        m_stalled(quiet);
        return;
    }
    // For example, with a timeout of 60000 ms and 45000 ms of quiet, the next check is in 15000
    // ms. While the disk is being waited for, checks come every 1000 ms.
    m_timer.start(int(qMax<qint64>(m_timeoutMs - quiet, 1000)));
}
