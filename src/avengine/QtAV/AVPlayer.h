#pragma once
// The media player. All public calls are made on the thread that owns the player (the GUI
// thread) unless marked "any thread". Opening is asynchronous: play(file) returns at once;
// the demux thread opens the medium and the player emits, on its own thread:
//   mediaStatusChanged(LoadingMedia) -> (LoadedMedia, started(), Buffering/BufferedMedia ...)
//   -> EndOfMedia, stopped()           for a medium that plays to its end
//   -> InvalidMedia and one error()    for a medium that cannot be opened (no started())
// stop() gives stopped() (when started() was emitted) and NoMedia.
// When started() fires, file(), duration(), the start/stop positions, isSeekable(), audio()
// with its volume, audioStreamCount() and statistics() are valid.
//
// Hooks for the parts of the engine built on the player:
//  - VideoCapture: videoCapture() creates `new VideoCapture(this)` on first use (the player
//    is its parent). The capture reads currentVideoFrame() (any thread): the last frame
//    presented, as decoded, after the player's video filters and before conversion for the
//    renderer.
//  - SubtitleFilter: position() and masterClock()->value() are safe from any thread (the
//    renderer filters run on the GUI thread while painting); file() is the current medium;
//    connect to started() to load a subtitle beside the medium.
//  - Filters: installFilter() runs VideoFilters on the video decode thread and AudioFilters
//    on the audio decode thread, higher priority first (see QtAV/Filter.h); a filter gets
//    frame->avFrame() and replaces *frame with its output (QtAV/VideoFrame.h).
//  - statistics() is a copy; statistics().video_only.currentDisplayFPS() stays live.

#include <QtAV/AVClock.h>
#include <QtAV/AVError.h>
#include <QtAV/QtAV_Global.h>
#include <QtAV/Statistics.h>
#include <QtAV/VideoFrame.h>
#include <QObject>
#include <QVariantHash>
#include <QVector>
#include <memory>

namespace QtAV {

class AudioOutput;
class Filter;
class VideoCapture;
class VideoRenderer;
class SubtitleFilter;
class LibAVFilter;
class LibAVFilterVideo;
class LibAVFilterAudio;
class AVPlayerPrivate;

class AVPlayer : public QObject
{
    Q_OBJECT
public:
    explicit AVPlayer(QObject* parent = nullptr);
    ~AVPlayer() override;

    // --- source
    QString file() const;                   // any thread
    void setFile(const QString& path);      // takes effect at the next play()
    void setExternalAudio(const QString& file);  // empty = the medium's own audio; reloads audio
    QString externalAudio() const;

    // --- state
    bool isPlaying() const;                 // from start to stop or end, paused included
    bool isPaused() const;
    MediaStatus mediaStatus() const;
    bool isSeekable() const;

    // --- positions (ms)
    qint64 position() const;                // any thread
    qint64 duration() const;
    qint64 mediaStartPosition() const;
    qint64 mediaStopPosition() const;       // = mediaStartPosition() for an unknown duration
    void setStartPosition(qint64 ms);
    void setStopPosition(qint64 ms);
    void setTimeRange(qint64 start, qint64 stop);  // 0, INT64_MAX = the whole medium
    qint64 startPosition() const;
    qint64 stopPosition() const;            // effective: never past mediaStopPosition()

    void setSeekType(SeekType type);
    SeekType seekType() const;

    // --- speed, repeat, tuning
    qreal speed() const;
    void setSpeed(qreal speed);             // clamped to 0.01..20
    void setRepeat(int max);                // 0 none, -1 forever
    int repeat() const;
    int currentRepeat() const;              // passes completed; -1 when not playing
    void setFrameRate(qreal fps);           // <= 0: stream timing
    qreal forcedFrameRate() const;
    void setInterruptOnTimeout(bool on);
    bool isInterruptOnTimeout() const;
    void setInterruptTimeout(qint64 ms);    // <= 0 never
    qint64 interruptTimeout() const;
    void setBufferMode(BufferMode mode);
    BufferMode bufferMode() const;
    void setBufferValue(int value);         // -1 auto
    int bufferValue() const;
    void setNotifyInterval(int ms);         // clamped >= 10
    int notifyInterval() const;
    void setPriority(const QVector<VideoDecoderId>& ids);
    QVector<VideoDecoderId> priority() const;
    void setOptionsForFormat(const QVariantHash& options);
    QVariantHash optionsForFormat() const;
    void setOptionsForVideoCodec(const QVariantHash& options);
    QVariantHash optionsForVideoCodec() const;
    void setOptionsForAudioCodec(const QVariantHash& options);
    QVariantHash optionsForAudioCodec() const;

    // --- audio tracks (numbered from 0 among the medium's audio streams)
    int audioStreamCount() const;
    int currentAudioStream() const;         // -1 when none
    bool setAudioStream(int index);

    // --- components
    AudioOutput* audio() const;             // null before the first open with audio
    VideoRenderer* renderer() const;
    void setRenderer(VideoRenderer* renderer);  // not owned; null = no picture
    VideoCapture* videoCapture();
    AVClock* masterClock() const;
    Statistics statistics() const;          // any thread
    VideoFrame currentVideoFrame() const;   // any thread
    bool installFilter(Filter* filter, int priority = 0);
    bool uninstallFilter(Filter* filter);
    // Software picture adjustment (-100..100) used when the renderer does not adjust.
    void setBrightness(int value);
    void setContrast(int value);
    void setHue(int value);
    void setSaturation(int value);
    int brightness() const;
    int contrast() const;
    int hue() const;
    int saturation() const;

    qreal bufferProgress() const;           // 0..1
    qreal bufferSpeed() const;              // bytes per second

public slots:
    void play(const QString& file);
    void play();                            // restarts the current file
    void stop();
    void pause(bool p = true);
    void togglePause();
    void seek(qint64 ms);
    void seekForward();                     // +10 s
    void seekBackward();                    // -10 s
    void stepForward();                     // one frame, pauses
    void stepBackward();

signals:
    void started();
    void stopped();
    void paused(bool);
    void speedChanged(qreal);
    void positionChanged(qint64);
    void seekFinished(qint64);
    void mediaStatusChanged(QtAV::MediaStatus);
    void bufferProgressChanged(qreal);
    void error(QtAV::AVError);
    void durationChanged(qint64);
    void notifyIntervalChanged();

private:
    friend class AVPlayerPrivate;
    friend class VideoRenderer;
    void rendererGone(VideoRenderer* renderer);
    Q_INVOKABLE void onPipelineEvent(int event, qint64 value, int serial);

    std::unique_ptr<AVPlayerPrivate> d;
};

} // namespace QtAV
