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
#define QTAV_HAVE_CAPTURE 1
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace QtAV {

void quietFFmpegLog();

namespace {
// A frame later than this behind the clock is dropped when the next one is late as well
// (a wake-up that came late alone shows the frame late instead).
constexpr qint64 kLateDropMs = 30;
// A frame due within this is shown now: the timer cannot wake more precisely.
constexpr qint64 kEarlyShowMs = 4;
// The presentation sleeps at most this long so a changed clock (speed, audio) is followed.
constexpr qint64 kMaxSleepMs = 100;
// seekForward()/seekBackward() step.
constexpr qint64 kSeekStepMs = 10000;
} // namespace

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
    if (status == s)
        return;
    status = s;
    emit q->mediaStatusChanged(s);
}

qint64 AVPlayerPrivate::effectiveStop() const
{
    if (!state)
        return stopPos;
    const qint64 mediaStop = state->mediaStart + state->mediaDuration;
    if (state->mediaDuration <= 0)
        return stopPos;  // unknown length: only a range set by the user ends the pass
    return qMin(stopPos, mediaStop);
}

void AVPlayerPrivate::start()
{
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
    {
        std::lock_guard<std::mutex> lock(s->statsMutex);
        s->statistics.video_only = lastStatistics.video_only;  // shares the rate history
        s->statistics.video_only.resetHistory();
        s->statistics.video_only.frames_displayed = 0;
        s->statistics.video_only.frames_dropped = 0;
        s->statistics.video_only.av_offset_ms = 0;
    }
    errorReported = false;
    loaded = false;
    setStatus(LoadingMedia);
    demuxThread = std::thread([s] { Demuxer(s).run(); });
}

void AVPlayerPrivate::teardown()
{
    presentTimer.stop();
    notifyTimer.stop();
    endTimer.stop();
    if (!state)
        return;
    // Taken out first: whatever runs while this tears down (events the sound system
    // processes, a slot of a signal) sees no playback and cannot start a second teardown.
    const std::unique_ptr<PlaybackState> owned = std::move(state);
    PlaybackState* s = owned.get();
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
        lastStatistics.video.frames = qMax(lastStatistics.video.frames, s->framesDecoded.load());
    }
    delete s->videoDecoder;
    avcodec_free_context(&s->audioCodec);
    avformat_close_input(&s->format);
    avformat_close_input(&s->audioFormat);
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        currentFrame = VideoFrame();
    }
    loaded = false;
    seeking = false;
    stepping = false;
    awaitSerial = -1;
}

void AVPlayerPrivate::fail(const AVError& err, bool opening)
{
    const bool wasPlaying = playing;
    teardown();
    playing = false;
    paused = false;
    setStatus(InvalidMedia);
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
    if (!s || !loaded)
        return;
    {
        std::lock_guard<std::mutex> lock(s->demuxMutex);
        s->seek = SeekRequest{true, target, accurate, false, ++seekId};
    }
    s->dropBefore = accurate ? target : INT64_MIN;
    s->demuxCond.notify_all();
    seeking = true;
    seekTarget = target;
    awaitSerial = -2;  // wait for EventSeekDone to tell the new serial
    position = target;
    clock->start(target, audio && s->audioIndex >= 0);
    clock->pause(true);
    clockHeld = true;
}

void AVPlayerPrivate::updateAudioClock()
{
    if (!audio || !state || state->audioIndex < 0 || clockHeld || paused)
        return;
    // all sound played: the clock runs on by itself (video may last longer than the sound)
    if (state->audioEndedSerial == state->audioPackets.serial() && audio->bufferedMs() == 0)
        return;
    qint64 measuredNs = -1;
    bool running = true;
    const qint64 t = audio->playedTimestamp(&measuredNs, &running);
    if (t >= 0)
        clock->updateAudio(t, measuredNs, running);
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
        if (clockHeld) {
            // first frame after start or seek: the clock starts here
            clockHeld = false;
            clock->start(item.pts, audio && s->audioIndex >= 0);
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
            clock->start(item.pts, audio && s->audioIndex >= 0);
            clock->pause(true);
            position = item.pts;
            return;
        }
        const qint64 now = clock->value();
        const qint64 delay = item.pts - now;
        if (delay > kEarlyShowMs) {
            schedulePresent(qint64(delay / qMax<qreal>(0.01, speed)));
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
        const bool audioDone = s->audioIndex < 0 || (s->audioEndedSerial == aserial && (!audio || audio->bufferedMs() == 0));
        ended = videoDone && audioDone;
        if (!ended && videoDone && s->audioIndex >= 0 && s->audioEndedSerial == aserial && audio
            && !endTimer.isActive()) {
            // the last frame is out and the sound's end is known: the pass ends when the rest
            // has been taken, not at the next notify tick
            if (const qint64 left = audio->bufferedMs(); left > 0)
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
        fail(AVError(AVError::ReadError, file, failed), false);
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
    const bool noVideo = state->videoStream < 0
                         || (state->videoEndedSerial == state->videoPackets.serial() && state->frames.size() == 0);
    if (clockHeld && awaitSerial != -2 && noVideo && audio && state->audioIndex >= 0
        && (audio->bufferedMs() > 0 || state->audioEndedSerial == state->audioPackets.serial())) {
        clockHeld = false;
        clock->start(seekTarget, true);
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

// ------------------------------------------------------------------ AVPlayer

AVPlayer::AVPlayer(QObject* parent) : QObject(parent), d(new AVPlayerPrivate(this))
{
    registerMetaTypes();
    static const bool quiet = (quietFFmpegLog(), true);
    Q_UNUSED(quiet);
}

AVPlayer::~AVPlayer()
{
    d->teardown();
    if (d->renderer)
        d->renderer->setPlayer(nullptr);
}

void AVPlayer::onPipelineEvent(int tagged, qint64 value, int serial)
{
    if ((tagged >> 8) != d->generation || !d->state)
        return;  // from a playback that has ended
    PlaybackState* s = d->state.get();
    switch (tagged & 0xff) {
    case EventOpened: {
        d->loaded = true;
        const bool hasAudio = s->audioIndex >= 0;
        if (hasAudio) {
            if (!d->audio)
                d->audio = new AudioOutput(this);
            AudioFormat f = d->audio->audioFormat();
            AVFormatContext* afmt = s->audioFormat ? s->audioFormat : s->format;
            const AVCodecParameters* p = afmt->streams[s->audioStreams[size_t(s->audioIndex.load())]]->codecpar;
            f.setSampleRate(p->sample_rate > 0 ? p->sample_rate : 44100);
            f.setChannels(f.channelLayout() == AudioFormat::ChannelLayout_Unsupported
                              ? qBound(1, p->ch_layout.nb_channels, 8) : 2);
            d->audio->setAudioFormat(f);
            if (!d->audio->open()) {
                d->audio->close();
            }
            d->audio->resumeWrite();
            d->audio->clear(s->audioPackets.serial());
            s->audio = d->audio;
        }
        if (d->renderer && s->videoStream >= 0)
            d->renderer->setMediaRotation(s->rotation);  // a video recorded turned is shown upright
        d->currentRepeat = 0;
        d->position = qMax(d->startPos, s->mediaStart);
        d->lastPosition = -1;
        d->clock->start(d->position, hasAudio);
        d->clock->setSpeed(d->speed);
        d->clock->pause(true);
        d->clockHeld = true;
        d->seekTarget = d->position;
        s->videoPackets.start();
        s->audioPackets.start();
        s->frames.start();
        if (s->videoStream >= 0)
            d->videoThread = std::thread([s] { VideoThread(s).run(); });
        if (hasAudio)
            d->audioThread = std::thread([s] { AudioThread(s).run(); });
        {
            std::lock_guard<std::mutex> lock(s->demuxMutex);
            s->go = true;
        }
        s->demuxCond.notify_all();
        d->setStatus(LoadedMedia);
        d->playing = true;
        d->paused = false;
        d->notifyTimer.start(d->notifyInterval);
        emit durationChanged(s->mediaDuration);
        emit started();
        if (d->state)
            d->setStatus(BufferingMedia);
        break;
    }
    case EventOpenFailed: {
        AVError err(AVError::ErrorCode(value), s->errorText, serial);
        d->fail(err, true);
        break;
    }
    case EventFrameReady:
        if (!d->presentTimer.isActive())
            d->present();
        break;
    case EventSeekDone:
        // the end of an earlier request that a newer one replaced does not count
        if (d->awaitSerial == -2 && value == d->seekId)
            d->awaitSerial = serial;
        d->present();
        break;
    case EventEndOfStream:
        d->checkEnd();
        break;
    case EventStreamEnded:
        d->checkEnd();
        break;
    case EventReadError:
        // a read that timed out; other read errors end the playback when what was read
        // has played (checkEnd)
        d->fail(AVError(AVError::ErrorCode(value), d->file), false);
        break;
    case EventBuffering:
        d->bufferProgress = value / 1000.0;
        if (d->status != BufferingMedia && d->status != LoadingMedia)
            d->setStatus(BufferingMedia);
        emit bufferProgressChanged(d->bufferProgress);
        break;
    case EventBuffered:
        d->bufferProgress = 1.0;
        emit bufferProgressChanged(1.0);
        d->setStatus(BufferedMedia);
        break;
    case EventStalled:
        // a slow open (a live stream waits for its first key frame) is still loading
        if (d->loaded)
            d->setStatus(StalledMedia);
        break;
    case EventDecodeFailed:
        d->fail(AVError(AVError::ReadError, QStringLiteral("the stream cannot be decoded"), int(value)), false);
        break;
    default:
        break;
    }
}

void AVPlayer::rendererGone(VideoRenderer* r)
{
    if (d->renderer != r)
        return;
    d->renderer = nullptr;
    if (d->state) {
        std::lock_guard<std::mutex> lock(d->state->rendererMutex);
        d->state->renderer = nullptr;
    }
}

QString AVPlayer::file() const { return d->file; }
void AVPlayer::setFile(const QString& path) { d->file = path; }

void AVPlayer::setExternalAudio(const QString& f)
{
    if (d->externalAudio == f)
        return;
    d->externalAudio = f;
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
bool AVPlayer::isSeekable() const { return d->state && d->loaded && d->state->seekable; }
qint64 AVPlayer::position() const { return d->position; }
qint64 AVPlayer::duration() const { return (d->state && d->loaded) ? d->state->mediaDuration : 0; }
qint64 AVPlayer::mediaStartPosition() const { return (d->state && d->loaded) ? d->state->mediaStart : 0; }

qint64 AVPlayer::mediaStopPosition() const
{
    if (!d->state || !d->loaded)
        return 0;
    return d->state->mediaStart + qMax<qint64>(0, d->state->mediaDuration);
}

void AVPlayer::setStartPosition(qint64 ms) { d->startPos = qMax<qint64>(0, ms); }
void AVPlayer::setStopPosition(qint64 ms) { d->stopPos = ms <= 0 ? INT64_MAX : ms; }

void AVPlayer::setTimeRange(qint64 start, qint64 stop)
{
    setStartPosition(start);
    setStopPosition(stop);
}

qint64 AVPlayer::startPosition() const { return d->startPos; }

qint64 AVPlayer::stopPosition() const
{
    if (d->state && d->loaded)
        return qMin(d->stopPos, mediaStopPosition());
    return d->stopPos;
}

void AVPlayer::setSeekType(SeekType type) { d->seekType = type; }
SeekType AVPlayer::seekType() const { return d->seekType; }
qreal AVPlayer::speed() const { return d->speed; }

void AVPlayer::setSpeed(qreal speed)
{
    speed = qBound<qreal>(0.01, speed, 20.0);
    if (qFuzzyCompare(speed, d->speed))
        return;
    d->speed = speed;
    d->clock->setSpeed(speed);
    if (d->state)
        d->state->speed = speed;
    emit speedChanged(speed);
}

void AVPlayer::setRepeat(int max) { d->repeatMax = max < 0 ? -1 : max; }
int AVPlayer::repeat() const { return d->repeatMax; }
int AVPlayer::currentRepeat() const { return d->currentRepeat; }

void AVPlayer::setFrameRate(qreal fps)
{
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
    if (d->state && d->loaded)
        return d->state->audioIndex;
    return d->requestedAudio;
}

bool AVPlayer::setAudioStream(int index)
{
    if (!d->state || !d->loaded) {
        d->requestedAudio = index;
        return true;
    }
    PlaybackState* s = d->state.get();
    if (index < 0 || index >= int(s->audioStreams.size()) || s->audioIndex < 0)
        return false;
    d->requestedAudio = index;
    if (index == s->audioIndex)
        return true;
    s->audioIndex = index;
    // restart the audio at the current position with the new stream
    d->requestSeek(position(), true);
    {
        std::lock_guard<std::mutex> lock(s->statsMutex);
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
    if (d->renderer)
        d->renderer->setPlayer(nullptr);
    d->renderer = r;
    if (d->state) {
        std::lock_guard<std::mutex> lock(d->state->rendererMutex);
        d->state->renderer = r;
    }
    if (r) {
        r->setPlayer(this);
        if (d->state && d->loaded && d->state->videoStream >= 0)
            r->setMediaRotation(d->state->rotation);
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
        st.video.frames = qMax(st.video.frames, d->state->framesDecoded.load());
    } else {
        st = d->lastStatistics;
    }
    const QTime t = QTime(0, 0).addMSecs(int(qBound<qint64>(0, d->position.load(), 24 * 3600 * 1000 - 1)));
    st.video.current_time = t;
    st.audio.current_time = t;
    return st;
}

VideoFrame AVPlayer::currentVideoFrame() const
{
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
    if (d->state)
        stop();
    if (d->file.isEmpty())
        return;
    d->currentRepeat = -1;
    d->start();
}

void AVPlayer::stop()
{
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
    d->clock->pause(p);
    if (d->audio)
        d->audio->setPaused(p);
    if (!p)
        d->present();
    emit paused(p);
}

void AVPlayer::togglePause() { pause(!d->paused); }

void AVPlayer::seek(qint64 ms)
{
    if (!d->state || !d->loaded || !d->state->seekable)
        return;
    const qint64 lo = mediaStartPosition();
    const qint64 hi = d->state->mediaDuration > 0 ? mediaStopPosition() : INT64_MAX;
    d->requestSeek(qBound(lo, ms, hi), d->seekType == AccurateSeek);
}

void AVPlayer::seekForward() { seek(position() + kSeekStepMs); }
void AVPlayer::seekBackward() { seek(position() - kSeekStepMs); }

void AVPlayer::stepForward()
{
    if (!d->playing)
        return;
    if (!d->paused)
        pause(true);
    d->stepping = true;
    d->present();
}

void AVPlayer::stepBackward()
{
    if (!d->playing || !d->state)
        return;
    if (!d->paused)
        pause(true);
    const qint64 frame = d->state->frameRate > 0 ? qint64(1000.0 / d->state->frameRate) : 40;
    const SeekType keep = d->seekType;
    d->seekType = AccurateSeek;
    seek(qMax<qint64>(mediaStartPosition(), (d->lastShownPts >= 0 ? d->lastShownPts : position()) - frame));
    d->seekType = keep;
}

} // namespace QtAV
