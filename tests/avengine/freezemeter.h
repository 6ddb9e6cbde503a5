#pragma once
// The longest the picture of a player stood still while it played: the longest time between
// two changes of the player's count of frames shown, read every 5 ms on the thread that
// shows them, from the picture's first move (the second frame shown) to the last frame. The
// wait of the first frame for the sound to start is the start's, not a freeze.

#include <QtAV/AVPlayer.h>
#include <QtAV/Statistics.h>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class FreezeMeter : public QObject
{
public:
    explicit FreezeMeter(QtAV::AVPlayer* player) : m_player(player)
    {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { sample(); });
    }
    void start()
    {
        m_clock.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // -1 before two frames were shown
    qint64 longestMs() const { return m_longestMs; }
    // when it began, ms after the picture's first move
    qint64 longestFromMs() const { return m_longestFromMs; }
    qint64 frames() const { return m_shown; }

private:
    void sample()
    {
        const qint64 shown = m_player->statistics().video_only.frames_displayed;
        if (shown <= m_shown)
            return;
        const qint64 now = m_clock.elapsed();
        if (m_firstMs < 0 && m_lastMs >= 0)
            m_firstMs = now;  // the second frame
        if (m_firstMs >= 0 && m_shown >= 2 && now - m_lastMs > m_longestMs) {
            m_longestMs = now - m_lastMs;
            m_longestFromMs = m_lastMs - m_firstMs;
        }
        m_lastMs = now;
        m_shown = shown;
    }

    QtAV::AVPlayer* m_player;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_shown = 0;
    qint64 m_firstMs = -1;
    qint64 m_lastMs = -1;
    qint64 m_longestMs = -1;
    qint64 m_longestFromMs = -1;
};
