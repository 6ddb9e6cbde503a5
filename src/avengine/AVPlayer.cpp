// The public API and properties of the player. Its other parts: AVPlayer_session.cpp (start,
// teardown, seek), AVPlayer_presentation.cpp (presentation and A/V sync), AVPlayer_events.cpp
// (the pipeline's events).

#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/Filter.h>
#include <QtAV/VideoDecoder.h>
#include <QtAV/VideoRenderer.h>
#include "AVPlayerPrivate.h"
#include "AudioThread.h"
#include "Demuxer.h"
#include "VideoThread.h"
#if __has_include(<QtAV/VideoCapture.h>)
#include <QtAV/VideoCapture.h>
// Defined only when the capture header exists; videoCapture() then creates the capture on first
// call, otherwise it returns d->capture as it stands.
#define QTAV_HAVE_CAPTURE 1
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace QtAV {

void quietFFmpegLog();

namespace {
// seekForward()/seekBackward() step.
constexpr qint64 kSeekStepMs = 10000;
} // namespace

// ------------------------------------------------------------------ AVPlayer

AVPlayer::AVPlayer(QObject* parent) : QObject(parent), d(new AVPlayerPrivate(this))
{
    registerMetaTypes();
    // A function-local static is initialised once per process, thread-safely, so quietFFmpegLog
    // runs only for the first player constructed.
    static const bool quiet = (quietFFmpegLog(), true);
    Q_UNUSED(quiet);
}

AVPlayer::~AVPlayer()
{
    // Playback is torn down before the renderer is told it has no player.
    d->teardown();
    if (d->renderer)
        d->renderer->setPlayer(nullptr);
}

QString AVPlayer::file() const { return d->file; }
// Only stored; it takes effect at the next play().
void AVPlayer::setFile(const QString& path) { d->file = path; }

void AVPlayer::setExternalAudio(const QString& f)
{
    if (d->externalAudio == f)
        return;
    d->externalAudio = f;
    // Position is read before play() because play() calls stop(), which resets it to 0; startPos
    // is swapped in for that call and restored, so later passes (endOfPass seeks to startPos) keep
    // the user's start.
    if (d->playing) {
        // reopen at the current position with the new audio source
        const qint64 pos = position();
        const qint64 oldStart = d->startPos;
        d->startPos = pos;
        play();
        d->startPos = oldStart;
    }
}

QString AVPlayer::externalAudio() const { return d->externalAudio; }
bool AVPlayer::isPlaying() const { return d->playing; }
bool AVPlayer::isPaused() const { return d->paused; }
MediaStatus AVPlayer::mediaStatus() const { return d->status; }
// This and the getters below read 0 (or the requested value) until EventOpened sets loaded.
bool AVPlayer::isSeekable() const { return d->state && d->loaded && d->state->seekable; }
qint64 AVPlayer::position() const { return d->position; }
qint64 AVPlayer::duration() const { return (d->state && d->loaded) ? d->state->mediaDuration : 0; }
qint64 AVPlayer::mediaStartPosition() const { return (d->state && d->loaded) ? d->state->mediaStart : 0; }

qint64 AVPlayer::mediaStopPosition() const
{
    if (!d->state || !d->loaded)
        return 0;
    // An unknown, negative duration counts as 0: mediaStart 1000 with duration -1 gives 1000.
    return d->state->mediaStart + qMax<qint64>(0, d->state->mediaDuration);
}

void AVPlayer::setStartPosition(qint64 ms) { d->startPos = qMax<qint64>(0, ms); }
// Zero or negative means no stop; INT64_MAX is what checkEnd and present treat as no limit.
void AVPlayer::setStopPosition(qint64 ms) { d->stopPos = ms <= 0 ? INT64_MAX : ms; }

void AVPlayer::setTimeRange(qint64 start, qint64 stop)
{
    setStartPosition(start);
    setStopPosition(stop);
}

qint64 AVPlayer::startPosition() const { return d->startPos; }

qint64 AVPlayer::stopPosition() const
{
    // Once loaded, the earlier of the requested stop and the media's end: stopPos INT64_MAX on
    // media 0..60000 gives 60000.
    if (d->state && d->loaded)
        return qMin(d->stopPos, mediaStopPosition());
    return d->stopPos;
}

void AVPlayer::setSeekType(SeekType type) { d->seekType = type; }
SeekType AVPlayer::seekType() const { return d->seekType; }
qreal AVPlayer::speed() const { return d->speed; }

void AVPlayer::setSpeed(qreal speed)
{
    // Clamped before comparing, so setSpeed(0) sets 0.01; a value fuzzy-equal to the current one
    // emits nothing.
    speed = qBound<qreal>(0.01, speed, 20.0);
    if (qFuzzyCompare(speed, d->speed))
        return;
    d->speed = speed;
    // AVClock::setSpeed re-bases at the current value first, so the position does not jump when
    // the rate changes.
    d->clock->setSpeed(speed);
    if (d->state)
        d->state->speed = speed;
    emit speedChanged(speed);
}

// Any negative value becomes -1, repeat forever; setRepeat(2) plays passes 0, 1 and 2, as
// endOfPass repeats while currentRepeat < repeatMax.
void AVPlayer::setRepeat(int max) { d->repeatMax = max < 0 ? -1 : max; }
int AVPlayer::repeat() const { return d->repeatMax; }
int AVPlayer::currentRepeat() const { return d->currentRepeat; }

void AVPlayer::setFrameRate(qreal fps)
{
    // Zero or negative clears the forced rate to 0.
    d->forcedFps = fps > 0 ? fps : 0;
    if (d->state)
        d->state->forcedFrameRate = d->forcedFps;
}

qreal AVPlayer::forcedFrameRate() const { return d->forcedFps; }
void AVPlayer::setInterruptOnTimeout(bool on) { d->interruptOnTimeout = on; }
bool AVPlayer::isInterruptOnTimeout() const { return d->interruptOnTimeout; }
void AVPlayer::setInterruptTimeout(qint64 ms) { d->interruptTimeout = ms; }
qint64 AVPlayer::interruptTimeout() const { return d->interruptTimeout; }
void AVPlayer::setBufferMode(BufferMode mode) { d->bufferMode = mode; }
BufferMode AVPlayer::bufferMode() const { return d->bufferMode; }
void AVPlayer::setBufferValue(int value) { d->bufferValue = value; }
int AVPlayer::bufferValue() const { return d->bufferValue; }

void AVPlayer::setNotifyInterval(int ms)
{
    // At least 10 ms; the new interval is applied to the timer even while it runs.
    ms = qMax(10, ms);
    if (ms == d->notifyInterval)
        return;
    d->notifyInterval = ms;
    d->notifyTimer.setInterval(ms);
    emit notifyIntervalChanged();
}

int AVPlayer::notifyInterval() const { return d->notifyInterval; }
void AVPlayer::setPriority(const QVector<VideoDecoderId>& ids) { d->priority = ids; }
QVector<VideoDecoderId> AVPlayer::priority() const { return d->priority; }
void AVPlayer::setOptionsForFormat(const QVariantHash& o) { d->formatOptions = o; }
QVariantHash AVPlayer::optionsForFormat() const { return d->formatOptions; }
void AVPlayer::setOptionsForVideoCodec(const QVariantHash& o) { d->videoCodecOptions = o; }
QVariantHash AVPlayer::optionsForVideoCodec() const { return d->videoCodecOptions; }
void AVPlayer::setOptionsForAudioCodec(const QVariantHash& o) { d->audioCodecOptions = o; }
QVariantHash AVPlayer::optionsForAudioCodec() const { return d->audioCodecOptions; }

int AVPlayer::audioStreamCount() const
{
    return (d->state && d->loaded) ? int(d->state->audioStreams.size()) : 0;
}

int AVPlayer::currentAudioStream() const
{
    // Before load this reports the requested index, which the media may not have.
    if (d->state && d->loaded)
        return d->state->audioIndex;
    return d->requestedAudio;
}

bool AVPlayer::setAudioStream(int index)
{
    // Before load the index is only remembered and reported as accepted, unchecked against the
    // streams.
    if (!d->state || !d->loaded) {
        d->requestedAudio = index;
        return true;
    }
    PlaybackState* s = d->state.get();
    // Fails for an out-of-range index and when no audio stream is in use (audioIndex < 0).
    if (index < 0 || index >= int(s->audioStreams.size()) || s->audioIndex < 0)
        return false;
    d->requestedAudio = index;
    if (index == s->audioIndex)
        return true;
    s->audioIndex = index;
    // restart the audio at the current position with the new stream
    d->requestSeek(position(), true);
    {
        // statistics() reads these under the same mutex.
        std::lock_guard<std::mutex> lock(s->statsMutex);
        // External audio has its own format context; without one the index refers to the main
        // input.
        AVFormatContext* afmt = s->audioFormat ? s->audioFormat : s->format;
        const AVCodecParameters* p = afmt->streams[s->audioStreams[size_t(index)]]->codecpar;
        s->statistics.audio.codec = QString::fromLatin1(avcodec_get_name(p->codec_id));
        s->statistics.audio_only.sample_rate = p->sample_rate;
        s->statistics.audio_only.channels = p->ch_layout.nb_channels;
    }
    return true;
}

AudioOutput* AVPlayer::audio() const { return d->audio; }
VideoRenderer* AVPlayer::renderer() const { return d->renderer; }

void AVPlayer::setRenderer(VideoRenderer* r)
{
    if (d->renderer == r)
        return;
    // The old renderer is detached first, so only one renderer points at this player.
    if (d->renderer)
        d->renderer->setPlayer(nullptr);
    d->renderer = r;
    if (d->state) {
        // Swapped under rendererMutex, the same lock rendererGone takes.
        std::lock_guard<std::mutex> lock(d->state->rendererMutex);
        d->state->renderer = r;
    }
    if (r) {
        r->setPlayer(this);
        if (d->state)
            r->expectFrames();
        if (d->state && d->loaded && d->state->videoStream >= 0)
            r->setMediaRotation(d->state->rotation);
        // A new renderer gets the last queued frame at once, converted to its preferred pixel
        // format when it cannot take the source format, so it does not wait blank for the next
        // frame.
        FrameQueue::Item last = d->state ? d->state->frames.last() : FrameQueue::Item();
        if (last.source.isValid())
            r->receive(last.source.isValid() && r->isSupported(last.source.pixelFormatFFmpeg())
                           ? last.source
                           : last.source.to(r->preferredPixelFormat()));
    }
}

VideoCapture* AVPlayer::videoCapture()
{
#ifdef QTAV_HAVE_CAPTURE
    // Created on first call, parented to the player.
    if (!d->capture)
        d->capture = new VideoCapture(this);
#endif
    return d->capture;
}

AVClock* AVPlayer::masterClock() const { return d->clock; }

Statistics AVPlayer::statistics() const
{
    Statistics st;
    if (d->state) {
        std::lock_guard<std::mutex> lock(d->state->statsMutex);
        st = d->state->statistics;
        // framesDecoded is counted apart from the statistics; the larger count is reported.
        st.video.frames = qMax(st.video.frames, d->state->framesDecoded.load());
    } else {
        // Without playback state the saved lastStatistics are returned.
        st = d->lastStatistics;
    }
    // Clamped to one day minus 1 ms since QTime wraps at midnight: 90061000 ms becomes
    // 23:59:59.999.
    const QTime t = QTime(0, 0).addMSecs(int(qBound<qint64>(0, d->position.load(), 24 * 3600 * 1000 - 1)));
    st.video.current_time = t;
    st.audio.current_time = t;
    return st;
}

VideoFrame AVPlayer::currentVideoFrame() const
{
    // A copy taken under frameMutex, which showFrame holds while it replaces the frame.
    std::lock_guard<std::mutex> lock(d->frameMutex);
    return d->currentFrame;
}

bool AVPlayer::installFilter(Filter* filter, int priority)
{
    // a deleted filter leaves the chain in its destructor (Filter)
    return d->filters.install(filter, priority);
}

bool AVPlayer::uninstallFilter(Filter* filter)
{
    return d->filters.uninstall(filter);
}

void AVPlayer::setBrightness(int v)
{
    // Each equalizer value is clamped to -100..100 and kept in eq (0 brightness, 1 contrast, 2
    // hue, 3 saturation), then passed on to running playback.
    d->eq[0] = qBound(-100, v, 100);
    if (d->state)
        d->state->brightness = d->eq[0];
}

void AVPlayer::setContrast(int v)
{
    d->eq[1] = qBound(-100, v, 100);
    if (d->state)
        d->state->contrast = d->eq[1];
}

void AVPlayer::setHue(int v)
{
    d->eq[2] = qBound(-100, v, 100);
    if (d->state)
        d->state->hue = d->eq[2];
}

void AVPlayer::setSaturation(int v)
{
    d->eq[3] = qBound(-100, v, 100);
    if (d->state)
        d->state->saturation = d->eq[3];
}

int AVPlayer::brightness() const { return d->eq[0]; }
int AVPlayer::contrast() const { return d->eq[1]; }
int AVPlayer::hue() const { return d->eq[2]; }
int AVPlayer::saturation() const { return d->eq[3]; }
qreal AVPlayer::bufferProgress() const { return d->bufferProgress; }
qreal AVPlayer::bufferSpeed() const { return d->state ? d->state->bytesPerSecond.load() : 0; }

void AVPlayer::play(const QString& file)
{
    stop();
    d->file = file;
    play();
}

void AVPlayer::play()
{
    // Any earlier playback is stopped, so each play() opens anew from the file.
    if (d->state)
        stop();
    if (d->file.isEmpty())
        return;
    // Stays -1 until EventOpened sets 0 for the first pass.
    d->currentRepeat = -1;
    d->start();
}

void AVPlayer::stop()
{
    // Captured before teardown clears them: stopped() is emitted only if playing, NoMedia only if
    // something existed, so a second stop() emits nothing.
    const bool wasPlaying = d->playing;
    const bool hadState = d->state != nullptr;
    d->teardown();
    d->playing = false;
    d->paused = false;
    d->position = 0;
    if (wasPlaying) {
        d->currentRepeat = -1;
        emit stopped();
    }
    if (hadState || wasPlaying)
        d->setStatus(NoMedia);
}

void AVPlayer::pause(bool p)
{
    if (!d->playing || d->paused == p)
        return;
    if (p)
        d->onNotify();  // the position where it stops, not the one of the last tick
    d->paused = p;
    // Clock and sound output pause together so they stay aligned.
    d->clock->pause(p);
    if (d->audio)
        d->audio->setPaused(p);
    if (!p) {
        d->clockWaitsFor.start();  // a clock waiting for the sound waits anew after a pause
        d->present();
    }
    emit paused(p);
}

void AVPlayer::togglePause() { pause(!d->paused); }

void AVPlayer::seek(qint64 ms)
{
    if (!d->state || !d->loaded || !d->state->seekable)
        return;
    // Clamped to the media's span, with no upper bound when the duration is unknown: start 0,
    // duration 60000, seek(70000) goes to 60000.
    const qint64 lo = mediaStartPosition();
    const qint64 hi = d->state->mediaDuration > 0 ? mediaStopPosition() : INT64_MAX;
    d->requestSeek(qBound(lo, ms, hi), d->seekType == AccurateSeek);
}

// Steps of 10 s; seek() clamps past either end.
void AVPlayer::seekForward() { seek(position() + kSeekStepMs); }
void AVPlayer::seekBackward() { seek(position() - kSeekStepMs); }

void AVPlayer::stepForward()
{
    if (!d->playing)
        return;
    if (!d->paused)
        pause(true);
    // present() then shows one queued frame while paused and pauses the clock on it.
    d->stepping = true;
    d->present();
}

void AVPlayer::stepBackward()
{
    if (!d->playing || !d->state)
        return;
    if (!d->paused)
        pause(true);
    // One frame's length in ms, 40 when the rate is unknown; 30 fps gives 33.
    const qint64 frame = d->state->frameRate > 0 ? qint64(1000.0 / d->state->frameRate) : 40;
    const SeekType keep = d->seekType;
    // Accurate seek forced for this one step and then restored; the target is one frame before the
    // last shown frame, or before the position when none was shown.
    d->seekType = AccurateSeek;
    seek(qMax<qint64>(mediaStartPosition(), (d->lastShownPts >= 0 ? d->lastShownPts : position()) - frame));
    d->seekType = keep;
}

} // namespace QtAV
