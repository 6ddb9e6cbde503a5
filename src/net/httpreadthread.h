#pragma once
// The thread on which the connections of OffThreadReply are read, one for the process, with
// the connection pool of its own (HttpConnectionPool::forThisThread there). It starts on first
// use and ends with the application: what still runs on it then (its readers, their replies
// and connections) is deleted on it before it ends.

#include <QThread>

#include <functional>

class HttpReadThread : public QThread
{
    Q_OBJECT
public:
    // Made and started on first use; call it on the application's thread.
    static HttpReadThread* instance();
    ~HttpReadThread() override;

    // Lives on the thread: what runs there is its child, so that it ends with the thread.
    QObject* home() const { return m_home; }

    // Runs job on the thread, after the jobs posted before it, from any thread. The job is
    // handed over under a lock of ours: what the poster wrote before is what the job reads.
    void post(std::function<void()> job);

protected:
    void run() override;

private:
    HttpReadThread();

    QObject* m_home = nullptr;
};
