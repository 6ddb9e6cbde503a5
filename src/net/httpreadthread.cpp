#include "httpreadthread.h"

#include <QCoreApplication>
#include <QPointer>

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
    m_home = new QObject;
    m_home->moveToThread(this);
    start();
}

HttpReadThread::~HttpReadThread()
{
    quit();
    wait();
}

void HttpReadThread::run()
{
    exec();
    // The readers still running, their replies and their connections end here, on their thread.
    delete m_home;
    m_home = nullptr;
}
