#pragma once
// A bounded hand-over of demuxed packets from the demux thread to one decode thread.
// Every packet carries the serial of the queue at the time it was put; flush() bumps the
// serial so that a decoder can drop what belongs to the time before a seek.
// abort() wakes every waiter and makes get() return false until start() is called again.

#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <mutex>

struct AVPacket;

namespace QtAV {

class PacketQueue
{
public:
    struct Item
    {
        AVPacket* packet = nullptr;  // null = end of stream (drain the decoder)
        int serial = 0;
    };

    PacketQueue();
    ~PacketQueue();

    void start();
    void abort();
    // Takes the packet over (may be null for end of stream). False when aborted.
    bool put(AVPacket* packet);
    // Blocks until a packet is there (block) or returns false at once when empty. The caller
    // frees item.packet. False when aborted or (non-blocking) empty.
    bool get(Item* item, bool block);
    // Drops every packet and bumps the serial; returns the new serial.
    int flush();
    int serial() const;
    int packets() const;
    qint64 bytes() const;
    qint64 durationMs() const;
    bool isAborted() const;
    void setTimeBase(double secondsPerTick);

private:
    void clearLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    // guarded by m_mutex:
    std::deque<Item> m_items;
    int m_serial = 0;
    qint64 m_bytes = 0;
    qint64 m_durationTicks = 0;
    double m_timeBase = 0;
    bool m_aborted = true;
};

} // namespace QtAV
