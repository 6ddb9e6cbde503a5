#pragma once
// Calls handed from any thread to the thread of one receiver and run there in the order they
// were posted. A call goes through a lock of ours, not through Qt's event queue, so that the
// thread checker sees the hand-over: what the poster wrote before post() is what the call reads.
// Qt's queue carries only the wake-up, made by Qt itself (a queued call of the receiver's
// invokable runQueuedCall(), which calls runNext(this)): nothing of ours crosses through it.
// Each call has a wake-up of its own, so a nested event loop in one call (a dialog, a wait)
// still runs the next.
//
// The poster makes sure that the receiver lives while it posts. The receiver clears the calls
// as it is destroyed (Qt drops the wake-ups still posted to it), and the calls live at least as
// long as the receiver. A call may delete the receiver and the calls.

#include <QMetaObject>

#include <deque>
#include <functional>
#include <mutex>

template<typename Receiver>
class QueuedCalls
{
public:
    using Call = std::function<void(Receiver*)>;

    void post(Receiver* receiver, Call call)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls.push_back(std::move(call));
        }
        // One wake-up per call; each takes the oldest call, so the order is that of the posts.
        QMetaObject::invokeMethod(receiver, "runQueuedCall", Qt::QueuedConnection);
    }

    // From the receiver's runQueuedCall().
    void runNext(Receiver* receiver)
    {
        Call call;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_calls.empty())
                return;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        // Nothing of this object is touched after the call: it may end it.
        call(receiver);
    }

    void clear()
    {
        std::deque<Call> calls;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            calls.swap(m_calls);
        }
        // Ended outside the lock: what they hold may post again.
    }

private:
    std::mutex m_mutex;
    std::deque<Call> m_calls;
};
