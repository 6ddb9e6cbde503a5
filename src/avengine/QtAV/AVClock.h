#pragma once
// The master clock of a player, in milliseconds of media time.
//  AudioClock:    the audio output's position minus its device latency (when audio plays).
//  ExternalClock: a monotonic wall clock scaled by the speed.
//  VideoClock:    follows the timestamps of the presented video frames.
// With the automatic choice on (the default) the player picks AudioClock when an audio
// output is open and ExternalClock otherwise. Every member is thread-safe.

#include <QElapsedTimer>
#include <QObject>
#include <mutex>

namespace QtAV {

class AVClock : public QObject
{
    Q_OBJECT
public:
    enum ClockType { AudioClock = 0, ExternalClock = 1, VideoClock = 2 };
    Q_ENUM(ClockType)

    explicit AVClock(QObject* parent = nullptr);

    void setClockAuto(bool automatic);
    bool isClockAuto() const;
    void setClockType(ClockType type);
    ClockType clockType() const;   // the requested type
    ClockType activeType() const;  // the type in use for the running medium

    // Current media time in ms.
    qint64 value() const;
    qreal speed() const;
    bool isPaused() const;

    // Used by the player's pipeline.
    void start(qint64 ms, bool hasAudio);     // resets to ms, not paused
    void setSpeed(qreal speed);
    void pause(bool paused);
    void updateAudio(qint64 ms);              // audio position reached now (latency removed)
    void updateVideo(qint64 ms);              // timestamp of the frame shown now
    void setAudioAvailable(bool available);   // audio output open (or null output)

private:
    qint64 externalLocked() const;

    mutable std::mutex m_mutex;
    // guarded by m_mutex:
    bool m_auto = true;
    ClockType m_type = AudioClock;
    bool m_hasAudio = false;
    bool m_paused = false;
    qreal m_speed = 1.0;
    qint64 m_baseMs = 0;           // media time at m_baseWall
    qint64 m_baseWall = 0;         // m_wall.nsecsElapsed()/1e6 when m_baseMs was taken
    bool m_audioValid = false;
    qint64 m_videoMs = 0;
    QElapsedTimer m_wall;          // started once in the constructor; read-only after
};

} // namespace QtAV
