/*
 * Guards the packet deque and its byte and tick totals with one mutex. put() appends and wakes one
 * waiter, get() takes from the front, and flush() frees everything and returns the next serial. A
 * packet belongs to the queue from put() until get() hands it out, and the destructor frees any
 * still queued.
 */
#include "PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace QtAV {

PacketQueue::PacketQueue() = default;

PacketQueue::~PacketQueue()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    clearLocked();
}

void PacketQueue::clearLocked()
{
    for (Item& i : m_items)
        av_packet_free(&i.packet);
    m_items.clear();
    m_bytes = 0;
    m_durationTicks = 0;
}

void PacketQueue::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = false;
}

void PacketQueue::abort()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aborted = true;
    }
    m_cond.notify_all();
}

bool PacketQueue::put(AVPacket* packet)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A put on an aborted queue still takes the packet over: it is freed here and false is
        // returned.
        if (m_aborted) {
            av_packet_free(&packet);
            return false;
        }
        m_items.push_back({packet, m_serial});
        // A null end-of-stream marker is queued with the serial but adds nothing to the byte or
        // tick totals.
        if (packet) {
            m_bytes += packet->size;
            m_durationTicks += packet->duration;
        }
    }
    m_cond.notify_one();
    return true;
}

bool PacketQueue::get(Item* item, bool block)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (block)
        m_cond.wait(lock, [this] { return m_aborted || !m_items.empty(); });
    // Checked again after the wait: abort wins even while packets remain, and a non-blocking call
    // on an empty queue returns false.
    if (m_aborted || m_items.empty())
        return false;
    *item = m_items.front();
    m_items.pop_front();
    if (item->packet) {
        m_bytes -= item->packet->size;
        m_durationTicks -= item->packet->duration;
    }
    return true;
}

int PacketQueue::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    clearLocked();
    return ++m_serial;
}

int PacketQueue::serial() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_serial;
}

int PacketQueue::packets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_items.size());
}

qint64 PacketQueue::bytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

qint64 PacketQueue::durationMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ticks times seconds per tick, in ms: 180000 ticks at 1/90000 s give 2000 ms; before
    // setTimeBase() the base is 0, so the result is 0.
    return qint64(m_durationTicks * m_timeBase * 1000.0);
}

bool PacketQueue::isAborted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborted;
}

void PacketQueue::setTimeBase(double secondsPerTick)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeBase = secondsPerTick;
}

} // namespace QtAV
