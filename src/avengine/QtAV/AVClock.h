#pragma once
// The master clock of a player, in milliseconds of media time.
//  AudioClock:    runs on the wall clock from the audio output's readings (the audio handed
//                 to the device minus what the device still holds); it follows them only
//                 when they drift away on average, so it stays smooth between the device's
//                 coarse position updates.
//  ExternalClock: a monotonic wall clock scaled by the speed.
//  VideoClock:    follows the timestamps of the presented video frames.
// With the automatic choice on (the default) the player picks AudioClock when an audio
// output is open and ExternalClock otherwise. As AudioClock it starts standing: it runs from
// the first reading of a device that plays (or from releaseAudioHold()), never ahead of a
// sound that has not started. Every member is thread-safe.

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
    // Resets to ms, not paused. With audio as the master the clock stands at ms until the
    // first reading of a playing device (updateAudio with running) or releaseAudioHold().
    void start(qint64 ms, bool hasAudio);
    // No sound is coming (it ended, or the device takes none): the clock runs on the wall
    // clock from where it stands; a later reading sets it again.
    void releaseAudioHold();
    // The clock stands waiting for the first played sample.
    bool isWaitingForAudio() const;
    void setSpeed(qreal speed);
    void pause(bool paused);
    // An audio reading: the position ms (latency removed) held at measuredNs (steady clock,
    // -1 = now). While running is false the device has not started to play yet and the
    // clock holds at ms.
    void updateAudio(qint64 ms, qint64 measuredNs = -1, bool running = true);
    void updateVideo(qint64 ms);              // timestamp of the frame shown now
    void setAudioAvailable(bool available);   // audio output open (or null output)

private:
    qint64 externalLocked() const;
    qint64 atLocked(qint64 ns, double slewMs) const;  // the clock at ns with slewMs corrected
    qint64 valueAtLocked(qint64 ns) const;
    qint64 targetAtLocked(qint64 ns) const;
    double slewedLocked(qint64 ns) const;
    void rebaseLocked(qint64 ms, qint64 ns);   // sets the clock, drops a pending correction
    void correctLocked(double ms, qint64 now); // corrects the clock by ms, spread over time
    static qint64 nowNs();

    mutable std::mutex m_mutex;
    // guarded by m_mutex:
    bool m_auto = true;
    ClockType m_type = AudioClock;
    bool m_hasAudio = false;
    bool m_paused = false;
    qreal m_speed = 1.0;
    qint64 m_baseMs = 0;           // media time at m_baseNs
    qint64 m_baseNs = 0;           // steady clock (ns) when m_baseMs was taken
    double m_slewMs = 0;           // correction being made since m_slewNs (kSlewRate)
    qint64 m_slewNs = 0;
    bool m_audioValid = false;
    bool m_audioHold = false;      // the device has not played yet: the clock stands still
    qint64 m_audioMeasuredNs = -1; // time of the last audio reading taken into account
    double m_audioDrift = 0;       // running mean of (reading - clock), ms
    int m_audioReadings = 0;       // readings in m_audioDrift since the last correction
    qint64 m_videoMs = 0;
};

} // namespace QtAV
