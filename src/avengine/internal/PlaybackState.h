#pragma once
// What the threads of one playback share: queues, flags, the opened medium and the
// statistics. Created by the player for each play() and destroyed after every thread
// has been joined. Each field says who writes it and what guards it.

#include <QtAV/AVClock.h>
#include <QtAV/AudioFormat.h>
#include <QtAV/Statistics.h>
#include <QtAV/QtAV_Global.h>
#include "FrameQueue.h"
#include "PacketQueue.h"
#include <QPointer>
#include <QString>
#include <QVariantHash>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;

namespace QtAV {

class AudioOutput;
class AudioFilter;
class FilterChain;
class AVPlayer;
class VideoDecoder;
class VideoFilter;
class VideoRenderer;

// Events posted from the engine threads to the player (queued to its thread).
enum PipelineEvent {
    EventOpened = 1,       // value unused
    EventOpenFailed,       // value = AVError::ErrorCode, detail in PlaybackState::errorText()
    EventFrameReady,       // a frame went into an empty frame queue
    EventSeekDone,         // value = SeekRequest::id, serial = the serial of the packets after the seek
    EventEndOfStream,      // the demuxer put the end markers
    EventStreamEnded,      // a decoder drained (value 0 video, 1 audio)
    EventBuffering,        // value = progress * 1000
    EventBuffered,
    EventStalled,
    EventDecodeFailed,     // value = FFmpeg error of the last of too many decode errors in a row
    EventVideoAppeared     // a video stream the input added while playing was opened; value = its rotation
};

struct SeekRequest
{
    bool pending = false;
    qint64 target = 0;      // ms, media time
    bool accurate = true;
    bool switchAudio = false;
    int id = 0;             // the player's number of the request (0 = the start position)
};

class PlaybackState
{
public:
    // --- set by the player before the threads start, read-only afterwards
    QPointer<AVPlayer> player;   // events are posted to it
    int generation = 0;          // tags the events of this playback (event | generation << 8)
    QString url;
    QString externalAudio;
    QVariantHash formatOptions;
    QVariantHash videoCodecOptions;
    QVariantHash audioCodecOptions;
    QVector<VideoDecoderId> priority;
    bool interruptOnTimeout = false;
    qint64 interruptTimeoutMs = 0;
    BufferMode bufferMode = BufferPackets;
    int bufferValue = -1;
    qint64 startPosition = 0;
    AVClock* clock = nullptr;
    AudioOutput* audio = nullptr;    // null when there is no audio; opened by the player

    // --- written by the demux thread before EventOpened, read-only afterwards
    AVFormatContext* format = nullptr;       // main input (owned; closed after the join)
    AVFormatContext* audioFormat = nullptr;  // external audio input or null
    // index in format; a video stream that appears while playing (Demuxer::videoAppeared)
    // is set once, under demuxMutex, with the decoder fields below written before
    std::atomic<int> videoStream{-1};
    std::vector<int> audioStreams;           // indexes of the audio streams of the audio input
    VideoDecoder* videoDecoder = nullptr;    // owned
    AVCodecContext* audioCodec = nullptr;    // owned; reopened by the audio thread on a switch
    double videoTimeBase = 0;                // seconds per tick
    double audioTimeBase = 0;
    qreal frameRate = 0;                     // of the video stream

    // --- what the demux thread found while opening (setOpened), taken over by the player in
    // its EventOpened handler (acceptOpened) before it starts the threads; read-only afterwards
    struct Opened {
        int rotation = 0;                    // clockwise degrees the video is shown turned by
        qint64 mediaStart = 0;               // ms
        qint64 videoStart = INT64_MIN;       // ms, the video stream's first time stamp (unknown)
        qint64 mediaDuration = 0;            // ms, 0 = unknown
        bool seekable = false;
    };
    int rotation = 0;
    qint64 mediaStart = 0;
    qint64 videoStart = INT64_MIN;
    qint64 mediaDuration = 0;
    bool seekable = false;

    // --- shared while playing
    std::atomic<bool> abort{false};
    std::atomic<int> audioIndex{-1};         // selected entry of audioStreams
    std::atomic<bool> eofSent{false};
    // FFmpeg error that ended the reading early (the input failed, or gave nothing within the
    // time-out when timedOut is set), 0 = none
    std::atomic<int> readFailed{0};
    // FFmpeg result of the read that found the input cut short (a file that ends before its
    // end), 0 = none: no error once something of it was decoded
    std::atomic<int> inputCut{0};
    std::atomic<int> videoEndedSerial{-1};
    std::atomic<int> audioEndedSerial{-1};
    std::atomic<qint64> dropBefore{INT64_MIN};  // accurate seek: frames before this are dropped
    // ms, the first key frame of a pass that joined the stream between two, set by the
    // demux thread before it queues any sound; INT64_MIN: unknown or none waited for
    std::atomic<qint64> pictureStart{INT64_MIN};
    std::atomic<qreal> speed{1.0};
    std::atomic<qreal> forcedFrameRate{0};
    std::atomic<int> brightness{0}, contrast{0}, hue{0}, saturation{0};
    std::atomic<qint64> framesDecoded{0};
    std::atomic<qint64> audioFramesDecoded{0};
    std::atomic<double> bytesPerSecond{0};
    std::atomic<qint64> ioStartedMs{-1};     // monotonic ms when the blocking call started
    std::atomic<bool> timedOut{false};
    std::atomic<bool> stallReported{false};
    std::atomic<bool> underrun{false};       // set by the player when the queues ran dry
    // set by the demux thread when it took a jump out of the time stamps: the length the
    // container states no longer tells where the medium ends
    std::atomic<bool> timestampsMoved{false};

    PacketQueue videoPackets;
    PacketQueue audioPackets;
    FrameQueue frames{3};

    // demux thread wake-ups: start, seek requests, room in the queues, abort
    std::mutex demuxMutex;
    std::condition_variable demuxCond;
    bool go = false;                         // guarded by demuxMutex
    SeekRequest seek;                        // guarded by demuxMutex
    // Why the opening failed, for EventOpenFailed: the demux thread writes it before it posts
    // the event. The queued call orders the two, through a lock race checkers cannot see.
    void setErrorText(const QString& text)
    {
        std::lock_guard<std::mutex> lock(demuxMutex);
        errorText_ = text;
    }
    QString errorText()
    {
        std::lock_guard<std::mutex> lock(demuxMutex);
        return errorText_;
    }
    // The same hand-over for what the opening found, before EventOpened.
    void setOpened(const Opened& opened)
    {
        std::lock_guard<std::mutex> lock(demuxMutex);
        opened_ = opened;
    }
    void acceptOpened()
    {
        std::lock_guard<std::mutex> lock(demuxMutex);
        rotation = opened_.rotation;
        mediaStart = opened_.mediaStart;
        videoStart = opened_.videoStart;
        mediaDuration = opened_.mediaDuration;
        seekable = opened_.seekable;
    }

    FilterChain* filters = nullptr;          // the player's filters (lives with the player)

    // the renderer's wishes for the decode thread
    std::mutex rendererMutex;
    VideoRenderer* renderer = nullptr;       // guarded by rendererMutex

    std::mutex statsMutex;
    Statistics statistics;                   // guarded by statsMutex

private:
    QString errorText_;                      // guarded by demuxMutex
    Opened opened_;                          // guarded by demuxMutex

public:

    void wakeDemuxer()
    {
        { std::lock_guard<std::mutex> lock(demuxMutex); }
        demuxCond.notify_all();
    }
    void post(int event, qint64 value = 0, int serial = 0);
    // Decode thread of the stream: counts a packet the decoder refused (statistics, log);
    // too many in a row end the playback with an error.
    void decodeFailed(bool video, int ffmpegError);
    void decodeSucceeded(bool video) { (video ? videoErrorsInRow : audioErrorsInRow) = 0; }
    std::atomic<int> videoErrorsInRow{0};
    std::atomic<int> audioErrorsInRow{0};
    Statistics statisticsSnapshot()
    {
        std::lock_guard<std::mutex> lock(statsMutex);
        return statistics;
    }
};

} // namespace QtAV
