// AVPlayer: the playback session - its start, its teardown (in the order written there),
// a failure and a seek request.

#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/Filter.h>
#include <QtAV/VideoDecoder.h>
#include <QtAV/VideoRenderer.h>
#include "AVPlayerPrivate.h"
#include "AudioThread.h"
#include "Demuxer.h"
#include "VideoThread.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace QtAV {

// Wires the three timers to the player's private methods. presentTimer and endTimer are
// single-shot and precise, so each fires once per arming and calls present() or checkEnd().
// notifyTimer repeats every notifyInterval and calls onNotify(). The player is the context object,
// so the connections drop when the player is destroyed.
AVPlayerPrivate::AVPlayerPrivate(AVPlayer* player) : q(player)
{
    clock = new AVClock(player);
    presentTimer.setSingleShot(true);
    presentTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&presentTimer, &QTimer::timeout, player, [this] { present(); });
    notifyTimer.setInterval(notifyInterval);
    QObject::connect(&notifyTimer, &QTimer::timeout, player, [this] { onNotify(); });
    endTimer.setSingleShot(true);
    endTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&endTimer, &QTimer::timeout, player, [this] { checkEnd(); });
}

void AVPlayerPrivate::setStatus(MediaStatus s)
{
    // Emits mediaStatusChanged only on a real change, so setting the same status twice signals
    // once.
    if (status == s)
        return;
    status = s;
    emit q->mediaStatusChanged(s);
}

// Returns the earlier of the user's stop and the media end when the length is known. For example,
// mediaStart 1000, mediaDuration 60000 and stopPos 90000 give 61000. With no session, only stopPos
// applies.
qint64 AVPlayerPrivate::effectiveStop() const
{
    if (!state)
        return stopPos;
    const qint64 mediaStop = state->mediaStart + state->mediaDuration;
    if (state->mediaDuration <= 0 || state->timestampsMoved)
        return stopPos;  // unknown length: only a range set by the user ends the pass
    return qMin(stopPos, mediaStop);
}

void AVPlayerPrivate::start()
{
    // Settings are copied into a fresh PlaybackState so the demux thread reads this snapshot, not
    // the player's fields. Each session gets a new generation number.
    state.reset(new PlaybackState);
    PlaybackState* s = state.get();
    s->player = q;
    s->generation = ++generation;
    s->url = file;
    s->externalAudio = externalAudio;
    s->formatOptions = formatOptions;
    s->videoCodecOptions = videoCodecOptions;
    s->audioCodecOptions = audioCodecOptions;
    s->priority = priority;
    s->interruptOnTimeout = interruptOnTimeout;
    s->interruptTimeoutMs = interruptTimeout;
    s->bufferMode = bufferMode;
    s->bufferValue = bufferValue;
    s->startPosition = startPos;
    s->clock = clock;
    s->filters = &filters;
    s->audioIndex = requestedAudio;
    s->speed = speed;
    s->forcedFrameRate = forcedFps;
    s->brightness = eq[0];
    s->contrast = eq[1];
    s->hue = eq[2];
    s->saturation = eq[3];
    s->renderer = renderer;
    // The renderer is told to expect frames before the demux thread can produce any.
    if (renderer)
        renderer->expectFrames();
    {
        std::lock_guard<std::mutex> lock(s->statsMutex);
        s->statistics.video_only = lastStatistics.video_only;  // shares the rate history
        s->statistics.video_only.resetHistory();
        s->statistics.video_only.frames_displayed = 0;
        s->statistics.video_only.frames_dropped = 0;
        s->statistics.video_only.av_offset_ms = 0;
    }
    // Cleared so that fail() emits error once in this session.
    errorReported = false;
    loaded = false;
    setStatus(LoadingMedia);
    // The thread gets only the raw pointer. state owns the object, and teardown() joins the thread
    // before freeing it.
    demuxThread = std::thread([s] { Demuxer(s).run(); });
}

void AVPlayerPrivate::teardown()
{
    // The timers stop first, so no present, notify or end check runs against a session being torn
    // down.
    presentTimer.stop();
    notifyTimer.stop();
    endTimer.stop();
    if (!state)
        return;
    // Taken out first: whatever runs while this tears down (events the sound system
    // processes, a slot of a signal) sees no playback and cannot start a second teardown.
    const std::unique_ptr<PlaybackState> owned = std::move(state);
    PlaybackState* s = owned.get();
    soundHeld = false;
    // 1. set the flag
    s->abort = true;
    // 2. wake every waiter
    s->videoPackets.abort();
    s->audioPackets.abort();
    s->frames.abort();
    if (audio)
        audio->abortWrite();
    s->wakeDemuxer();
    // 3. join
    if (demuxThread.joinable())
        demuxThread.join();
    if (videoThread.joinable())
        videoThread.join();
    if (audioThread.joinable())
        audioThread.join();
    // 4. flush and free
    s->videoPackets.flush();
    s->audioPackets.flush();
    s->frames.flush();
    if (audio) {
        audio->clear();
        audio->close();
    }
    {
        std::lock_guard<std::mutex> lock(s->statsMutex);
        lastStatistics = s->statistics;
        // The decoded-frame count keeps the larger of the statistics value and the atomic counter.
        lastStatistics.video.frames = qMax(lastStatistics.video.frames, s->framesDecoded.load());
    }
    delete s->videoDecoder;
    avcodec_free_context(&s->audioCodec);
    Demuxer::closeFormat(&s->format);
    Demuxer::closeFormat(&s->audioFormat);
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        currentFrame = VideoFrame();
    }
    loaded = false;
    seeking = false;
    stepping = false;
    // -1 means no serial is awaited; requestSeek sets -2 while one is pending. The PlaybackState
    // itself is deleted when owned leaves scope.
    awaitSerial = -1;
}

void AVPlayerPrivate::fail(const AVError& err, bool opening)
{
    // Read before teardown(), which does not touch playing.
    const bool wasPlaying = playing;
    teardown();
    playing = false;
    paused = false;
    setStatus(InvalidMedia);
    // Only the first failure of a session emits error. stopped is emitted only when playback was
    // running and the failure came after opening.
    if (!errorReported) {
        errorReported = true;
        emit q->error(err);
    }
    if (wasPlaying && !opening) {
        currentRepeat = -1;
        emit q->stopped();
    }
}

void AVPlayerPrivate::requestSeek(qint64 target, bool accurate)
{
    PlaybackState* s = state.get();
    // Ignored with no session or before the media has loaded.
    if (!s || !loaded)
        return;
    {
        std::lock_guard<std::mutex> lock(s->demuxMutex);
        // seekId grows with each request, so each request carries a distinct id.
        s->seek = SeekRequest{true, target, accurate, false, ++seekId};
    }
    // An accurate seek to 30000 sets dropBefore to 30000, so earlier output is dropped. A fast
    // seek sets INT64_MIN, which drops nothing.
    s->dropBefore = accurate ? target : INT64_MIN;
    s->demuxCond.notify_all();
    seeking = true;
    seekTarget = target;
    awaitSerial = -2;  // wait for EventSeekDone to tell the new serial
    position = target;
    // The clock is parked at the target and stays paused and held until the seek completes.
    clock->start(target, audio && s->audioIndex >= 0);
    clock->pause(true);
    clockHeld = true;
    soundStartsClock = false;
}

} // namespace QtAV
