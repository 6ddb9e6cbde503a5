/*
 * Implements the bounded frame hand-over with one mutex and one condition variable. push() waits
 * on the variable until there is room or the queue is aborted, and pop(), flush() and abort()
 * notify it after they change the state. A queue starts aborted, so start() must run before any
 * push() can succeed.
 */
#include "FrameQueue.h"

namespace QtAV {

FrameQueue::FrameQueue(int capacity) : m_capacity(capacity) {}

void FrameQueue::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = false;
}

void FrameQueue::abort()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aborted = true;
    }
    m_cond.notify_all();
}

bool FrameQueue::push(Item item, bool* wasEmpty)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits for room: with capacity 3 and three frames queued, the producer sleeps until pop() or
    // flush() frees a slot, or abort() ends the wait.
    m_cond.wait(lock, [this] { return m_aborted || int(m_items.size()) < m_capacity; });
    if (m_aborted)
        return false;
    if (wasEmpty)
        *wasEmpty = m_items.empty();
    m_items.push_back(std::move(item));
    return true;
}

bool FrameQueue::peek(Item* item, int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= int(m_items.size()))
        return false;
    *item = m_items[size_t(index)];
    return true;
}

int FrameQueue::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_items.size());
}

bool FrameQueue::pop(Item* item)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_items.empty())
            return false;
        // The taken frame stays in m_last until clearLast(); flush() leaves it, so last() can
        // still return it.
        m_last = std::move(m_items.front());
        m_items.pop_front();
        if (item)
            *item = m_last;
    }
    m_cond.notify_all();
    return true;
}

void FrameQueue::flush()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.clear();
    }
    m_cond.notify_all();
}

FrameQueue::Item FrameQueue::last() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_last;
}

void FrameQueue::clearLast()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = Item();
}

} // namespace QtAV
