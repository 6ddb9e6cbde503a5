#pragma once
// Filters on decoded frames.
//
// Installed on a player (AVPlayer::installFilter): a VideoFilter runs on the video decode
// thread, an AudioFilter on the audio decode thread, on every decoded frame, before the
// frame is queued for presentation; context() is then null. Installed on a renderer
// (VideoRenderer::installFilter): a VideoFilter runs on the GUI thread while the renderer
// paints the frame, with a drawing context (QtPainter for the QPainter and OpenGL
// renderers, X11 for the X11 renderer), after the picture has been drawn; filters whose
// isSupported() refuses the context type are skipped.
// Order: higher priority first; equal priorities in the order of installation.
// Uninstall waits until a running process() ends. A deleted filter leaves the players it
// is installed on by itself: ~Filter does it, and a subclass whose process() uses its own
// members calls uninstallEverywhere() first in its destructor, before those members go.

#include <QFont>
#include <QObject>
#include <QPen>
#include <QRectF>
#include <atomic>
#include <mutex>
#include <vector>

class QImage;

namespace QtAV {

class Statistics;
class VideoFrame;
class AudioFrame;
class FilterChain;

class Filter : public QObject
{
    Q_OBJECT
public:
    explicit Filter(QObject* parent = nullptr);
    ~Filter() override;

    bool isEnabled() const { return m_enabled.load(); }
    void setEnabled(bool enabled);

signals:
    void enabledChanged(bool);

protected:
    // Leaves every player the filter is installed on; returns when no process() runs.
    void uninstallEverywhere();

private:
    friend class FilterChain;
    void attachChain(FilterChain* chain);
    void detachChain(FilterChain* chain);

    std::atomic<bool> m_enabled{true};
    std::mutex m_chainsMutex;
    std::vector<FilterChain*> m_chains;  // guarded by m_chainsMutex: the chains holding this
};

class VideoFilterContext
{
public:
    enum Type { QtPainter = 0, OpenGL = 1, None = 3, X11 = 4 };

    virtual ~VideoFilterContext();
    virtual Type type() const = 0;
    virtual void drawPlainText(const QRectF& rect, int flags, const QString& text) = 0;
    // Draws an ARGB32 picture (subtitles) scaled into target.
    virtual void drawImage(const QRectF& target, const QImage& image) = 0;

    // The rectangle the video occupies in the output, in output pixels.
    QRectF rect;
    QFont font;
    QPen pen{Qt::white};
    qreal opacity = 1.0;
};

class VideoFilter : public Filter
{
    Q_OBJECT
public:
    explicit VideoFilter(QObject* parent = nullptr);

    virtual bool isSupported(VideoFilterContext::Type type) const;
    // The drawing context while process() runs on a renderer; null on the player.
    VideoFilterContext* context() const { return m_context; }

    // Runs process() when enabled and the context (if any) is supported.
    void apply(VideoFilterContext* context, Statistics* statistics, VideoFrame* frame);

protected:
    virtual void process(Statistics* statistics, VideoFrame* frame = nullptr) = 0;

private:
    VideoFilterContext* m_context = nullptr;  // only set for the duration of apply()
};

class AudioFilter : public Filter
{
    Q_OBJECT
public:
    explicit AudioFilter(QObject* parent = nullptr);

    void apply(Statistics* statistics, AudioFrame* frame);

protected:
    virtual void process(Statistics* statistics, AudioFrame* frame = nullptr) = 0;
};

} // namespace QtAV
