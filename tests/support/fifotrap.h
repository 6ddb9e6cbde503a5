#pragma once
// A FIFO that notes whether anybody opened it for reading, without leaving the reader
// blocked: while it is set, a thread keeps opening it for writing, which succeeds only when
// a reader waits, and closes it again at once, so that the reader reads an empty file.
//
//   FifoTrap fifo(dir.filePath("fifo"));
//   QVERIFY(fifo.made());
//   ... the case ...
//   QVERIFY(!fifo.opened());

#include <QByteArray>
#include <QString>

#include <atomic>
#include <thread>

class FifoTrap
{
public:
    explicit FifoTrap(const QString& path);
    ~FifoTrap();

    bool made() const { return m_made; }
    bool opened() const { return m_opened; }
    // The thread that opens it (0 until it runs), whose own calls a system-call trace shows.
    int threadId() const { return m_threadId; }

private:
    QByteArray m_path;
    bool m_made = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::atomic<int> m_threadId{0};
    std::thread m_thread;
};
