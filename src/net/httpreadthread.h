#pragma once
// The thread on which the connections of OffThreadReply are read, one for the process, with
// the connection pool of its own (HttpConnectionPool::forThisThread there). It starts on first
// use and ends with the application: what still runs on it then (its readers, their replies
// and connections) is deleted on it before it ends.

#include <QThread>

class HttpReadThread : public QThread
{
    Q_OBJECT
public:
    // Made and started on first use; call it on the application's thread.
    static HttpReadThread* instance();
    ~HttpReadThread() override;

    // Lives on the thread: what runs there is its child, so that it ends with the thread.
    QObject* home() const { return m_home; }

protected:
    void run() override;

private:
    HttpReadThread();

    QObject* m_home = nullptr;
};
