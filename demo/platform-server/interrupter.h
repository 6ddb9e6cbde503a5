#pragma once
// Interruptible waits for the server threads: stop() ends every wait at once.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace demo {

class Interrupter {
public:
    // Waits ms milliseconds; false when stop() came first.
    bool sleep(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopped; });
    }
    void stop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_cv.notify_all();
    }
    void reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = false;
    }
    bool stopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopped = false;
};

} // namespace demo
