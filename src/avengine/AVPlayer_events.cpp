// AVPlayer: what the pipeline threads report (posted to the GUI thread) and a renderer that goes.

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

void AVPlayer::onPipelineEvent(int tagged, qint64 value, int serial)
{
    if ((tagged >> 8) != d->generation || !d->state)
        return;  // from a playback that has ended
    PlaybackState* s = d->state.get();
    switch (tagged & 0xff) {
    case EventOpened: {
        s->acceptOpened();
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
            // With a picture to show, the sound starts with it: a renderer's first paint (a GL
            // context setting up its shaders) may take longer than a few frames.
            d->soundHeld = s->videoStream >= 0;
            d->soundHeldFor.start();
            d->audio->setHeld(d->soundHeld);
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
        d->soundStartsClock = false;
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
        AVError err(AVError::ErrorCode(value), s->errorText(), serial);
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
    case EventVideoAppeared: {
        // the demux thread wrote what the decode thread reads before it set the stream
        bool appeared;
        {
            std::lock_guard<std::mutex> lock(s->demuxMutex);
            appeared = s->videoStream >= 0;
        }
        if (!appeared || d->videoThread.joinable())
            break;
        if (d->renderer)
            d->renderer->setMediaRotation(int(value));
        d->soundStartsClock = d->clockHeld && !d->seeking;
        d->videoThread = std::thread([s] { VideoThread(s).run(); });
        break;
    }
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

} // namespace QtAV
