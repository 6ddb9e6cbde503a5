#include <QtAV/AVClock.h>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace QtAV {

namespace {
// A device reports its position in coarse steps (one period up to a whole buffer), so a
// single reading may be tens of ms off. The clock corrects itself by the mean difference
// of the readings once that mean exceeds this: smaller errors are not heard or seen.
constexpr double kAudioResyncMs = 20;
// Readings averaged before a correction may follow another (the hysteresis).
constexpr int kAudioMinReadings = 4;
// Weight of a new reading in the running mean: about the last eight readings count.
constexpr double kAudioDriftWeight = 0.125;
// A difference this large is no jitter but a jump of the device (restart, underrun):
// the clock takes the reading at once.
constexpr qint64 kAudioJumpMs = 300;
// A correction is spread over time: the clock runs this much faster or slower (a fifth)
// until it is made, so that no frame is suddenly late and dropped.
constexpr double kSlewRate = 0.2;
}

AVClock::AVClock(QObject* parent) : QObject(parent)
{
    m_baseNs = nowNs();
}

qint64 AVClock::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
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

double AVClock::slewedLocked(qint64 ns) const
{
    const double most = std::max(0.0, double(ns - m_slewNs) / 1e6 * kSlewRate);
    return m_slewMs >= 0 ? std::min(m_slewMs, most) : std::max(m_slewMs, -most);
}

qint64 AVClock::atLocked(qint64 ns, double slewMs) const
{
    if (m_paused || m_audioHold)
        return m_baseMs;
    return m_baseMs + qint64(std::floor(double(ns - m_baseNs) * m_speed / 1e6 + slewMs));
}

qint64 AVClock::valueAtLocked(qint64 ns) const
{
    return atLocked(ns, slewedLocked(ns));
}

qint64 AVClock::targetAtLocked(qint64 ns) const
{
    // where the clock is heading: the whole pending correction made
    return atLocked(ns, m_slewMs);
}

void AVClock::correctLocked(double ms, qint64 now)
{
    const double pending = m_slewMs - slewedLocked(now);
    m_baseMs = valueAtLocked(now);
    m_baseNs = now;
    m_slewMs = pending + ms;
    m_slewNs = now;
}

qint64 AVClock::externalLocked() const
{
    return valueAtLocked(nowNs());
}

void AVClock::rebaseLocked(qint64 ms, qint64 ns)
{
    m_baseMs = ms;
    m_baseNs = ns;
    m_slewMs = 0;
    m_slewNs = ns;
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
    rebaseLocked(ms, nowNs());
    m_audioValid = false;
    m_audioMeasuredNs = -1;
    m_audioDrift = 0;
    m_audioReadings = 0;
    m_videoMs = ms;
    m_hasAudio = hasAudio;
    m_paused = false;
    // a sound that has not been heard yet: the picture waits for it
    m_audioHold = hasAudio && (m_auto || m_type == AudioClock);
}

void AVClock::releaseAudioHold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_audioHold)
        return;
    m_audioHold = false;
    m_audioValid = false;
    rebaseLocked(m_baseMs, nowNs());
}

bool AVClock::isWaitingForAudio() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_audioHold;
}

void AVClock::setSpeed(qreal speed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    rebaseLocked(externalLocked(), nowNs());
    m_speed = speed;
}

void AVClock::pause(bool paused)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (paused == m_paused)
        return;
    rebaseLocked(externalLocked(), nowNs());
    m_paused = paused;
}

void AVClock::updateAudio(qint64 ms, qint64 measuredNs, bool running)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasAudio || m_paused)
        return;
    if (!m_auto && m_type != AudioClock)
        return;
    const qint64 now = nowNs();
    if (measuredNs < 0 || measuredNs > now)
        measuredNs = now;
    if (!running) {
        // nothing heard yet: wait for the device instead of running ahead of it
        m_audioHold = true;
        m_audioValid = false;
        rebaseLocked(ms, now);
        return;
    }
    const bool wasHeld = m_audioHold;
    if (m_audioHold || !m_audioValid) {
        const qint64 held = m_baseMs;
        m_audioHold = false;
        m_audioValid = true;
        m_audioDrift = 0;
        m_audioReadings = 0;
        m_audioMeasuredNs = measuredNs;
        const qint64 reading = ms + qint64(double(now - measuredNs) * m_speed / 1e6);
        // the device starts where the clock waits for it: run on from there
        rebaseLocked(wasHeld && qAbs(reading - held) <= kAudioJumpMs ? held : reading, now);
        if (!wasHeld || reading == held)
            return;
    }
    if (measuredNs == m_audioMeasuredNs && !wasHeld)
        return;  // the device has not reported anything new
    m_audioMeasuredNs = measuredNs;
    const qint64 error = ms - targetAtLocked(measuredNs);
    if (qAbs(error) > kAudioJumpMs) {
        rebaseLocked(externalLocked() + error, now);
        m_audioDrift = 0;
        m_audioReadings = 0;
        return;
    }
    m_audioDrift += (double(error) - m_audioDrift) * kAudioDriftWeight;
    if (++m_audioReadings >= kAudioMinReadings && std::abs(m_audioDrift) > kAudioResyncMs) {
        correctLocked(m_audioDrift, now);
        m_audioDrift = 0;
        m_audioReadings = 0;
    }
}

void AVClock::updateVideo(qint64 ms)
{
    const bool master = activeType() == VideoClock;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_videoMs = ms;
    if (master && !m_paused)
        rebaseLocked(ms, nowNs());
}

void AVClock::setAudioAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_hasAudio == available)
        return;
    // keep the clock continuous when switching master
    rebaseLocked(externalLocked(), nowNs());
    m_audioHold = false;
    m_hasAudio = available;
}

} // namespace QtAV
