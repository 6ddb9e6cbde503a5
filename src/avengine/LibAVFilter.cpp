/*
 * Runs video or audio frames through a libavfilter graph described by an options string. Options
 * are set from any thread under a mutex. On each frame the filtering thread reads them, lets the
 * graph prepare for that text and frame, records ConfigureOk or ConfigureFailed, and filters.
 * runOnFrame filters a clone of the frame's AVFrame and then replaces the caller's frame with the
 * output or with an empty frame, or leaves it as it was. The video and audio classes differ only
 * in base class and in the signals they emit.
 */
#include <QtAV/LibAVFilter.h>

#include <QtAV/AudioFrame.h>
#include <QtAV/VideoFrame.h>

#include "internal/libavfiltergraph.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
}

namespace QtAV {

class LibAVFilter::Private
{
public:
    explicit Private(bool video) : graph(video) {}

    mutable QMutex mutex;
    QString options;                 // guarded by mutex
    // Atomic, so status() can be read from any thread while filterFrame() updates it.
    std::atomic<int> status{NotConfigured};
    internal::LibAVFilterGraph graph; // only touched by the thread that filters
};

LibAVFilter::LibAVFilter(bool video) : d(new Private(video)) {}

LibAVFilter::~LibAVFilter()
{
    delete d;
}

QStringList LibAVFilter::videoFilters()
{
    return internal::libavFilterNames(true);
}

QStringList LibAVFilter::audioFilters()
{
    return internal::libavFilterNames(false);
}

QString LibAVFilter::filterDescription(const QString& filterName)
{
    const AVFilter* f = avfilter_get_by_name(filterName.toUtf8().constData());
    // An unknown name, or a filter without a description, gives an empty string.
    return f && f->description ? QString::fromUtf8(f->description) : QString();
}

void LibAVFilter::setOptions(const QString& options)
{
    {
        QMutexLocker lock(&d->mutex);
        if (d->options == options)
            return;
        d->options = options;
    }
    // The signals are emitted after the lock is released, so a slot may call options() again.
    // Status stays NotConfigured until a frame is filtered with the new text.
    emitOptionsChanged();
    setStatus(NotConfigured);
}

QString LibAVFilter::options() const
{
    QMutexLocker lock(&d->mutex);
    return d->options;
}

LibAVFilter::Status LibAVFilter::status() const
{
    return Status(d->status.load());
}

void LibAVFilter::setStatus(Status status)
{
    if (d->status.exchange(status) != status)
        emitStatusChanged();
}

int LibAVFilter::filterFrame(AVFrame* frame)
{
    const QString text = options();
    // Blank options mean no graph. Returning -1 makes runOnFrame leave the frame untouched.
    if (text.trimmed().isEmpty())
        return -1;
    const bool ok = d->graph.prepare(text, frame, AVRational{1, 1000});
    setStatus(ok ? ConfigureOk : ConfigureFailed);
    if (!ok)
        return -1;
    const int ret = d->graph.filter(frame);
    // Any negative graph result becomes -1. Zero and positive results pass through to runOnFrame,
    // which acts on 1 and 0.
    return ret < 0 ? -1 : ret;
}

namespace {

// Runs a VideoFrame or AudioFrame through filterFrame() of `filter`.
template <typename Frame, typename Run>
void runOnFrame(Frame* frame, Run run)
{
    // Invalid or missing frames, and a failed clone, leave the frame as it is.
    if (!frame || !frame->isValid())
        return;
    AVFrame* f = av_frame_clone(frame->avFrame());
    if (!f)
        return;
    f->pts = frame->timestamp();
    const int ret = run(f);
    // A result of 1 means the graph produced output: the frame is rebuilt from the clone, keeping
    // the old timestamp if the output has none. A result of 0 means no output, so the caller gets
    // an empty frame. A result of -1 keeps the original frame.
    if (ret == 1)
        *frame = Frame(f, f->pts == AV_NOPTS_VALUE ? frame->timestamp() : f->pts);
    else if (ret == 0)
        *frame = Frame();
    // The clone is released on every path that got past the clone check, after the frame has been
    // rebuilt from it.
    av_frame_free(&f);
}

} // namespace

LibAVFilterVideo::LibAVFilterVideo(QObject* parent) : VideoFilter(parent), LibAVFilter(true) {}

// The graph (LibAVFilter) dies before the VideoFilter part: leave the players first.
LibAVFilterVideo::~LibAVFilterVideo()
{
    uninstallEverywhere();
}

// Only the plain None context is accepted, so a QtPainter context skips this filter in
// VideoFilter::apply.
bool LibAVFilterVideo::isSupported(VideoFilterContext::Type type) const
{
    // Works on frames, not on a renderer's drawing.
    return type == VideoFilterContext::None;
}

void LibAVFilterVideo::process(Statistics*, VideoFrame* frame)
{
    runOnFrame(frame, [this](AVFrame* f) { return filterFrame(f); });
}

void LibAVFilterVideo::emitOptionsChanged()
{
    emit optionsChanged();
}

void LibAVFilterVideo::emitStatusChanged()
{
    emit statusChanged();
}

LibAVFilterAudio::LibAVFilterAudio(QObject* parent) : AudioFilter(parent), LibAVFilter(false) {}

LibAVFilterAudio::~LibAVFilterAudio()
{
    uninstallEverywhere();
}

void LibAVFilterAudio::process(Statistics*, AudioFrame* frame)
{
    runOnFrame(frame, [this](AVFrame* f) { return filterFrame(f); });
}

void LibAVFilterAudio::emitOptionsChanged()
{
    emit optionsChanged();
}

void LibAVFilterAudio::emitStatusChanged()
{
    emit statusChanged();
}

} // namespace QtAV
