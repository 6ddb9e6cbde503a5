#pragma once
// A player filter that notes the time and the size of every frame the player gives it, in
// order.

#include <QtAV/Filter.h>
#include <QtAV/VideoFrame.h>
#include <QSize>
#include <QVector>
#include <mutex>

class FrameLog : public QtAV::VideoFilter
{
public:
    ~FrameLog() override { uninstallEverywhere(); }
    // copies of their own: a shared one would be read while the decode thread appends in place
    QVector<qint64> times() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QVector<qint64>(m_times.cbegin(), m_times.cend());
    }
    QVector<QSize> sizes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QVector<QSize>(m_sizes.cbegin(), m_sizes.cend());
    }

protected:
    void process(QtAV::Statistics*, QtAV::VideoFrame* frame) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_times << (frame ? frame->timestamp() : -1);
        m_sizes << (frame ? QSize(frame->width(), frame->height()) : QSize());
    }

private:
    mutable std::mutex m_mutex;
    QVector<qint64> m_times;
    QVector<QSize> m_sizes;
};
