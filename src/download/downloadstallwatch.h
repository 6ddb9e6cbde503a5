#pragma once
// Ends a request that receives nothing for a while (60 s unless set): a timer that is not
// restarted for every piece of data but looks at the time of the last one when it runs out.
// A request whose writer holds all it may waits for the disk, not for the server: it is not
// stalled. The callbacks run on the thread of context.

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

class DownloadStallWatch
{
public:
    DownloadStallWatch(QObject* context, std::function<bool()> waitsForDisk,
                       std::function<void(qint64 quietMs)> stalled);

    void setTimeout(int ms) { m_timeoutMs = ms; }
    // A request begins: the watch runs from now.
    void start();
    void stop() { m_timer.stop(); }
    // Data came (or the disk took some).
    void dataCame() { m_sinceData.start(); }

private:
    void check();

    QTimer m_timer;
    QElapsedTimer m_sinceData;
    int m_timeoutMs = 60000;
    std::function<bool()> m_waitsForDisk;
    std::function<void(qint64)> m_stalled;
};
