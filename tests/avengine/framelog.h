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
    QVector<qint64> times() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }
    QVector<QSize> sizes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sizes;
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
