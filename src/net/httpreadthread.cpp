#include "httpreadthread.h"

#include "httpconnectionpool.h"
#include "queuedcalls.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// The thread's home: its jobs come to it.
class Home : public QObject
{
    Q_OBJECT
public:
    QueuedCalls<Home> jobs;

    Q_INVOKABLE void runQueuedCall() { jobs.runNext(this); }
};

} // namespace

HttpReadThread* HttpReadThread::instance()
{
    static QPointer<HttpReadThread> thread;
    if (!thread) {
        thread = new HttpReadThread;
        thread->setParent(QCoreApplication::instance());
    }
    return thread;
}

HttpReadThread::HttpReadThread()
{
    setObjectName(QStringLiteral("http reader"));
    // Made here, moved there: home() is valid as soon as instance() returns.
    m_home = new Home;
    m_home->moveToThread(this);
    start();
}

HttpReadThread::~HttpReadThread()
{
    quit();
    wait();
}

void HttpReadThread::post(std::function<void()> job)
{
    Home* home = static_cast<Home*>(m_home);
    home->jobs.post(home, [job = std::move(job)](Home*) { job(); });
}

void HttpReadThread::run()
{
    exec();
    // The readers still running, their replies and their connections end here, on their thread,
    // and the pool after them: the thread ends as the application object goes, whose events,
    // deferred deletions among them, are no longer delivered then.
    delete m_home;
    m_home = nullptr;
    HttpConnectionPool::endForThisThread();
}

#include "httpreadthread.moc"
