#pragma once
// The player's own state on its thread (GUI) and the presentation of frames.

#include <QtAV/AVPlayer.h>
#include "FilterChain.h"
#include "PlaybackState.h"
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <thread>

namespace QtAV {

class AVPlayerPrivate
{
public:
    explicit AVPlayerPrivate(AVPlayer* q);

    // pipeline
    void start();
    void teardown();                 // abort order: flag, wake, join, flush, free
    void present();                  // shows the frame the clock asks for, schedules itself
    void schedulePresent(qint64 delayMs);
    void updateAudioClock();
    void onNotify();                 // positionChanged, end checks
    void checkEnd();
    void endOfPass();
    void fail(const AVError& error, bool opening);
    void requestSeek(qint64 target, bool accurate);
    void setStatus(MediaStatus status);
    void applyRendererPicture();
    void showFrame(const FrameQueue::Item& item);
    // Lets the sound held for the first picture play.
    void releaseSound();
    // Starts the clock at ms; with sound it waits for the first played sample (bounded).
    void startClock(qint64 ms);
    qint64 effectiveStop() const;

    AVPlayer* q;
    // GUI thread only:
    QString file;
    QString externalAudio;
    MediaStatus status = NoMedia;
    bool playing = false;            // started() emitted, stopped() not yet
    bool paused = false;
    bool stepping = false;
    bool seeking = false;
    bool loaded = false;
    int awaitSerial = -1;            // frames of other serials are dropped; -1 = none awaited
    int seekId = 0;                  // number of the latest seek request; only its end counts
    qint64 seekTarget = 0;
    SeekType seekType = AccurateSeek;
    qreal speed = 1.0;
    int repeatMax = 0;
    int currentRepeat = -1;
    qint64 startPos = 0;
    qint64 stopPos = INT64_MAX;
    qreal forcedFps = 0;
    bool interruptOnTimeout = false;
    qint64 interruptTimeout = 30000;
    BufferMode bufferMode = BufferPackets;
    int bufferValue = -1;
    int notifyInterval = 200;
    QVector<VideoDecoderId> priority{VideoDecoderId_FFmpeg};
    QVariantHash formatOptions, videoCodecOptions, audioCodecOptions;
    int requestedAudio = -1;
    int eq[4] = {0, 0, 0, 0};
    qreal bufferProgress = 0;
    bool errorReported = false;
    bool clockHeld = false;          // the clock waits for the first frame after start/seek
    bool soundHeld = false;          // the sound waits for the first picture after start
    // a video stream appeared before the clock of the pass's start ran: the sound starts it,
    // as it does without pictures (the pictures join it when they come)
    bool soundStartsClock = false;
    QElapsedTimer soundHeldFor;
    QElapsedTimer clockWaitsFor;     // since the clock waits for the first played sample
    bool soundGivenUp = false;       // it waited too long: the clock runs on the wall clock
    qint64 lastPosition = -1;
    qint64 lastShownPts = -1;

    AVClock* clock = nullptr;
    AudioOutput* audio = nullptr;
    VideoRenderer* renderer = nullptr;
    VideoCapture* capture = nullptr;
    FilterChain filters;
    QTimer presentTimer;
    QTimer notifyTimer;
    QTimer endTimer;                 // when the sound still to play after the last frame is out

    std::unique_ptr<PlaybackState> state;
    std::thread demuxThread, videoThread, audioThread;
    int generation = 0;              // events of older playbacks are ignored

    // any thread:
    std::atomic<qint64> position{0};
    std::mutex frameMutex;
    VideoFrame currentFrame;         // guarded by frameMutex
    Statistics lastStatistics;       // GUI thread; kept after stop
};

} // namespace QtAV
