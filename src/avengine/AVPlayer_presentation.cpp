// AVPlayer: presentation and A/V sync on the GUI thread - the frame the clock asks for, the
// end of a pass, the position reports.

#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/Filter.h>
#include <QtAV/VideoDecoder.h>
#include <QtAV/VideoRenderer.h>
#include "AVPlayerPrivate.h"
#include "AudioThread.h"
#include "Demuxer.h"
#include "VideoThread.h"
#include <QWidget>

namespace QtAV {

namespace {
// A frame later than this behind the clock is dropped when the next one is late as well
// (a wake-up that came late alone shows the frame late instead).
constexpr qint64 kLateDropMs = 30;
// A frame due within this is shown now: the timer cannot wake more precisely.
constexpr qint64 kEarlyShowMs = 4;
// The presentation sleeps at most this long so a changed clock (speed, audio) is followed.
constexpr qint64 kMaxSleepMs = 100;
// The start of a pass or a seek, one rule: the first picture is painted while the sound
// waits; then the sound is let go and the clock starts standing at that picture, running
// from the first sample the device plays. The bounds:
// - the sound waits at most this long for the first picture: a stream whose pictures come
//   late (a live one that sends its sound first) is not kept silent meanwhile;
constexpr qint64 kMaxSoundHoldMs = 1000;
// - the clock waits at most this long for the first played sample: a device that takes no
//   data does not keep the picture still (the video then plays on the wall clock);
constexpr qint64 kMaxClockWaitMs = 3000;
// - while it waits, the device is read this often, so the picture follows the first sample
//   within a frame.
constexpr qint64 kClockWaitPollMs = 5;
} // namespace

void AVPlayerPrivate::startClock(qint64 ms)
{
    clock->start(ms, audio && state && state->audioIndex >= 0);
    clockWaitsFor.start();
    soundGivenUp = false;
}

void AVPlayerPrivate::updateAudioClock()
{
    if (!audio || !state || state->audioIndex < 0 || clockHeld || paused)
        return;
    // all sound played: the clock runs on by itself (video may last longer than the sound)
    if (state->audioEndedSerial == state->audioPackets.serial() && audio->bufferedMs() == 0) {
        clock->releaseAudioHold();
        return;
    }
    if (!soundGivenUp && clock->isWaitingForAudio() && clockWaitsFor.hasExpired(kMaxClockWaitMs)) {
        qWarning("AVPlayer: the sound device played nothing in %lld ms; the picture goes on without it",
                 static_cast<long long>(kMaxClockWaitMs));
        soundGivenUp = true;
        clock->releaseAudioHold();
    }
    qint64 measuredNs = -1;
    bool running = true;
    const qint64 t = audio->playedTimestamp(&measuredNs, &running);
    // a device that has not started holds the clock, unless it has been given up on
    if (t >= 0 && (running || !soundGivenUp))
        clock->updateAudio(t, measuredNs, running);
}

void AVPlayerPrivate::releaseSound()
{
    if (!soundHeld)
        return;
    soundHeld = false;
    if (audio)
        audio->setHeld(false);
}

void AVPlayerPrivate::showFrame(const FrameQueue::Item& item)
{
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        currentFrame = item.source;
    }
    lastShownPts = item.pts;
    clock->updateVideo(item.pts);
    if (!(state && state->audioIndex >= 0))
        position = item.pts;
    if (renderer)
        renderer->receive(item.display);
    const qint64 offset = qAbs(clock->value() - item.pts);
    std::lock_guard<std::mutex> lock(state->statsMutex);
    Statistics::VideoOnly& v = state->statistics.video_only;
    v.frameDisplayed(-1);
    ++v.frames_displayed;
    v.av_offset_ms += (qreal(offset) - v.av_offset_ms) / qreal(v.frames_displayed);
}

void AVPlayerPrivate::schedulePresent(qint64 delayMs)
{
    presentTimer.start(int(qBound<qint64>(0, delayMs, kMaxSleepMs)));
}

void AVPlayerPrivate::present()
{
    PlaybackState* s = state.get();
    if (!s || !loaded)
        return;
    updateAudioClock();
    FrameQueue::Item item;
    for (;;) {
        if (!s->frames.peek(&item)) {
            // the last frame of the stream shown: the pass may end now, not at the next tick
            if (s->videoEndedSerial == s->videoPackets.serial())
                checkEnd();
            return;  // the decoder posts EventFrameReady when it queues the next frame
        }
        const int serial = s->videoPackets.serial();
        if (awaitSerial == -2 || item.serial != serial) {
            if (awaitSerial == -2 && item.serial == serial)
                return;  // the seek is not done yet
            s->frames.pop(nullptr);
            continue;
        }
        if (clockHeld && soundStartsClock)
            return;  // onNotify() starts the clock on the sound
        if (clockHeld) {
            // first frame after start or seek: the clock starts here, and the sound with it
            // (what of it lies before the picture had no picture to go with: a stream joined
            // between key frames whose next one came after the wait for it)
            clockHeld = false;
            if (audio && s->audioIndex >= 0)
                audio->dropBefore(item.pts);
            if (soundHeld) {
                // the first picture is on screen before the sound and the clock start
                if (renderer && renderer->widget()) {
                    renderer->receive(item.display);
                    renderer->widget()->repaint();
                }
                releaseSound();
            }
            startClock(item.pts);
            if (paused)
                clock->pause(true);
            s->frames.pop(&item);
            showFrame(item);
            if (seeking) {
                // a key-frame seek lands on the key frame, not on the target
                position = item.pts;
                seeking = false;
                emit q->seekFinished(item.pts);
            }
            if (paused)
                return;
            continue;
        }
        if (paused && !stepping)
            return;
        const qint64 stop = effectiveStop();
        if (stop != INT64_MAX && item.pts > stop) {
            checkEnd();
            return;
        }
        if (stepping) {
            stepping = false;
            s->frames.pop(&item);
            showFrame(item);
            startClock(item.pts);
            clock->pause(true);
            position = item.pts;
            return;
        }
        const qint64 now = clock->value();
        const qint64 delay = item.pts - now;
        if (delay > kEarlyShowMs) {
            const qint64 sleep = qint64(delay / qMax<qreal>(0.01, speed));
            schedulePresent(clock->isWaitingForAudio() ? qMin(sleep, kClockWaitPollMs) : sleep);
            return;
        }
        FrameQueue::Item next;
        if (delay < -kLateDropMs && s->frames.peek(&next, 1) && next.serial == item.serial
            && next.pts - now < -kEarlyShowMs) {
            s->frames.pop(nullptr);  // late and a newer one is waiting: drop
            std::lock_guard<std::mutex> lock(s->statsMutex);
            ++s->statistics.video_only.frames_dropped;
            continue;
        }
        s->frames.pop(&item);
        showFrame(item);
    }
}

void AVPlayerPrivate::checkEnd()
{
    PlaybackState* s = state.get();
    if (!s || !loaded || awaitSerial == -2)
        return;
    const int vserial = s->videoPackets.serial();
    const int aserial = s->audioPackets.serial();
    const qint64 stop = effectiveStop();
    bool ended = false;
    const qint64 pos = position;
    if (!seeking && stop != INT64_MAX && pos >= stop && (stopPos != INT64_MAX))
        ended = true;
    if (!ended) {
        const bool videoDone = s->videoStream < 0
                               || (s->videoEndedSerial == vserial && s->frames.size() == 0);
        // the end of the sound is what the device has played, not what it was handed
        const bool audioDone = s->audioIndex < 0 || (s->audioEndedSerial == aserial && (!audio || audio->pendingMs() == 0));
        ended = videoDone && audioDone;
        if (!ended && videoDone && s->audioIndex >= 0 && s->audioEndedSerial == aserial && audio
            && !endTimer.isActive()) {
            // the last frame is out and the sound's end is known: the pass ends when the rest
            // has been taken, not at the next notify tick
            if (const qint64 left = audio->pendingMs(); left > 0)
                endTimer.start(int(qMin<qint64>(left, notifyInterval)) + 1);
        }
        if (!ended && !seeking && stop != INT64_MAX && s->videoStream >= 0 && s->frames.size() > 0) {
            FrameQueue::Item item;
            if (s->frames.peek(&item) && item.pts > stop && (s->audioIndex < 0 || pos >= stop))
                ended = true;
        }
    }
    if (!ended)
        return;
    if (seeking) {
        // an accurate seek past the last frame: the streams ended without a frame to show
        seeking = false;
        clockHeld = false;
        emit q->seekFinished(pos);
    }
    if (const int failed = s->readFailed) {
        // what was read has played; the rest never came
        fail(AVError(s->timedOut ? AVError::ReadTimedout : AVError::ReadError, file, failed), false);
        return;
    }
    if (const int cut = s->inputCut; cut && s->framesDecoded == 0 && s->audioFramesDecoded == 0) {
        // a file cut short before its first frame: nothing of it can be played
        fail(AVError(AVError::ReadError, file, cut), false);
        return;
    }
    endOfPass();
}

void AVPlayerPrivate::endOfPass()
{
    // currentRepeat is the index of the pass that just ended
    if (repeatMax < 0 || currentRepeat < repeatMax) {
        if (repeatMax >= 0) {
            // a finite repeat: stopped() with 0 <= currentRepeat() < repeat(), then the next pass
            emit q->stopped();
            ++currentRepeat;
            emit q->started();
        }
        if (!state)
            return;
        const bool accurate = true;
        requestSeek(qMax(startPos, state->mediaStart), accurate);
        return;
    }
    teardown();
    playing = false;
    paused = false;
    setStatus(EndOfMedia);
    emit q->stopped();
}

void AVPlayerPrivate::onNotify()
{
    if (!state || !loaded)
        return;
    if (soundHeld && soundHeldFor.hasExpired(kMaxSoundHoldMs))
        releaseSound();
    updateAudioClock();
    if (!clockHeld && !seeking) {
        if (state->audioIndex >= 0 || state->videoStream < 0)
            position = qMax(clock->value(), state->mediaStart);
    }
    const qint64 pos = position;
    if (pos != lastPosition) {
        lastPosition = pos;
        emit q->positionChanged(pos);
    }
    // no video frame to start the clock: audio-only media, or a seek past the end of the video
    const bool noVideo = state->videoStream < 0 || soundStartsClock
                         || (state->videoEndedSerial == state->videoPackets.serial() && state->frames.size() == 0);
    if (clockHeld && awaitSerial != -2 && noVideo && audio && state->audioIndex >= 0
        && (audio->bufferedMs() > 0 || state->audioEndedSerial == state->audioPackets.serial())) {
        clockHeld = false;
        soundStartsClock = false;
        releaseSound();
        startClock(seekTarget);
        if (paused)
            clock->pause(true);
        if (seeking) {
            seeking = false;
            emit q->seekFinished(seekTarget);
        }
    }
    // ran dry before the end: buffering again (a slow network)
    if (state && status == BufferedMedia && !paused && !state->eofSent && state->frames.size() == 0
        && state->videoPackets.packets() == 0 && (state->audioIndex < 0 || state->audioPackets.packets() == 0)) {
        state->underrun = true;
        setStatus(BufferingMedia);
    }
    checkEnd();
    if (state && !presentTimer.isActive())
        present();
}

} // namespace QtAV
