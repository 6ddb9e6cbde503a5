#pragma once
// The small ring of decoded video frames between the video decode thread and the
// presentation on the GUI thread. push() blocks while the ring is full; the GUI side never
// blocks (peek/pop). The last frame taken is kept (keep-last) so that a repaint, a capture or
// a paused seek can show it.

#include <QtAV/VideoFrame.h>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace QtAV {

class FrameQueue
{
public:
    struct Item
    {
        VideoFrame display;   // converted for the renderer
        VideoFrame source;    // as decoded (after the player's filters)
        qint64 pts = 0;       // ms
        qint64 duration = 0;  // ms
        int serial = 0;
    };

    explicit FrameQueue(int capacity = 3);

    void start();
    void abort();
    // Blocks while full; false when aborted. wasEmpty tells whether the consumer may wait.
    bool push(Item item, bool* wasEmpty);
    bool peek(Item* item, int index = 0) const;
    int size() const;
    // Takes the first frame; it becomes the kept last frame.
    bool pop(Item* item);
    void flush();
    Item last() const;
    void clearLast();

private:
    const int m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    // guarded by m_mutex:
    std::deque<Item> m_items;
    Item m_last;
    bool m_aborted = true;
};

} // namespace QtAV
