#include <QtAV/AVClock.h>

namespace QtAV {

namespace {
// The clock follows the audio device only when they differ by more than this: a device
// reports its position in steps of about one period (10-40 ms).
constexpr qint64 kAudioResyncMs = 40;
}

AVClock::AVClock(QObject* parent) : QObject(parent)
{
    m_wall.start();
}

void AVClock::setClockAuto(bool automatic)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_auto = automatic;
}

bool AVClock::isClockAuto() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_auto;
}

void AVClock::setClockType(ClockType type)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_type = type;
}

AVClock::ClockType AVClock::clockType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_type;
}

AVClock::ClockType AVClock::activeType() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_auto)
        return m_hasAudio ? AudioClock : ExternalClock;
    if (m_type == AudioClock && !m_hasAudio)
        return ExternalClock;
    return m_type;
}

qint64 AVClock::externalLocked() const
{
    if (m_paused)
        return m_baseMs;
    const qint64 now = m_wall.elapsed();
    return m_baseMs + qint64((now - m_baseWall) * m_speed);
}

qint64 AVClock::value() const
{
    // Audio readings and, as master, the shown video frames re-base the external clock
    // (updateAudio, updateVideo), so every type reads the same way.
    std::lock_guard<std::mutex> lock(m_mutex);
    return externalLocked();
}

qreal AVClock::speed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_speed;
}

bool AVClock::isPaused() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_paused;
}

void AVClock::start(qint64 ms, bool hasAudio)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_baseMs = ms;
    m_baseWall = m_wall.elapsed();
    m_audioValid = false;
    m_videoMs = ms;
    m_hasAudio = hasAudio;
    m_paused = false;
}

void AVClock::setSpeed(qreal speed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_baseMs = externalLocked();
    m_baseWall = m_wall.elapsed();
    m_speed = speed;
}

void AVClock::pause(bool paused)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (paused == m_paused)
        return;
    if (paused)
        m_baseMs = externalLocked();
    m_paused = paused;
    m_baseWall = m_wall.elapsed();
}

void AVClock::updateAudio(qint64 ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasAudio || m_paused)
        return;
    if (!m_auto && m_type != AudioClock)
        return;
    // Readings jitter by about one device period; ignore small differences so the clock
    // runs smoothly and follow the device when it drifts further.
    const qint64 current = externalLocked();
    if (qAbs(current - ms) > kAudioResyncMs || !m_audioValid) {
        m_baseMs = ms;
        m_baseWall = m_wall.elapsed();
    }
    m_audioValid = true;
}

void AVClock::updateVideo(qint64 ms)
{
    const bool master = activeType() == VideoClock;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_videoMs = ms;
    if (master && !m_paused) {
        m_baseMs = ms;
        m_baseWall = m_wall.elapsed();
    }
}

void AVClock::setAudioAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hasAudio == available)
        return;
    // keep the clock continuous when switching master
    m_baseMs = externalLocked();
    m_baseWall = m_wall.elapsed();
    m_hasAudio = available;
}

} // namespace QtAV
