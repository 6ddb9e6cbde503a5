#pragma once
// Filters that run a libavfilter graph on the decoded frames of a player.
//
// The graph text follows FFmpeg's filtergraph syntax, e.g. "negate" or
// "volume=volume=2.0"; the empty text passes frames through untouched. The graph is built
// when the first frame after setOptions() arrives (status() then says whether that worked)
// and rebuilt when the text or the format of the frames changes. Install the filters on an
// AVPlayer; on a renderer they do nothing. A graph that holds a frame back (e.g. a frame
// rate change) makes the player skip that frame.

#include <QtAV/Filter.h>
#include <QString>
#include <QStringList>

struct AVFrame;

namespace QtAV {

class LibAVFilter
{
public:
    enum Status { NotConfigured = 0, ConfigureFailed = 1, ConfigureOk = 2 };

    // Names of libavfilter's video-to-video and audio-to-audio filters.
    static QStringList videoFilters();
    static QStringList audioFilters();
    // libavfilter's description of a filter; empty for an unknown name.
    static QString filterDescription(const QString& filterName);

    virtual ~LibAVFilter();
    LibAVFilter(const LibAVFilter&) = delete;
    LibAVFilter& operator=(const LibAVFilter&) = delete;

    void setOptions(const QString& options);
    QString options() const;
    Status status() const;

protected:
    explicit LibAVFilter(bool video);
    // Runs `frame` (pts in milliseconds) through the graph, in place: 1 = filtered,
    // 0 = held back (frame emptied), -1 = left as it was (empty text or failed graph).
    int filterFrame(AVFrame* frame);

    virtual void emitOptionsChanged() = 0;
    virtual void emitStatusChanged() = 0;

private:
    void setStatus(Status status);

    class Private;
    Private* const d;
};

class LibAVFilterVideo : public VideoFilter, public LibAVFilter
{
    Q_OBJECT
    Q_PROPERTY(QString options READ options WRITE setOptions NOTIFY optionsChanged)
public:
    explicit LibAVFilterVideo(QObject* parent = nullptr);
    ~LibAVFilterVideo() override;

    bool isSupported(VideoFilterContext::Type type) const override;

signals:
    void optionsChanged();
    void statusChanged();

protected:
    void process(Statistics* statistics, VideoFrame* frame) override;
    void emitOptionsChanged() override;
    void emitStatusChanged() override;
};

class LibAVFilterAudio : public AudioFilter, public LibAVFilter
{
    Q_OBJECT
    Q_PROPERTY(QString options READ options WRITE setOptions NOTIFY optionsChanged)
public:
    explicit LibAVFilterAudio(QObject* parent = nullptr);
    ~LibAVFilterAudio() override;

signals:
    void optionsChanged();
    void statusChanged();

protected:
    void process(Statistics* statistics, AudioFrame* frame) override;
    void emitOptionsChanged() override;
    void emitStatusChanged() override;
};

} // namespace QtAV
