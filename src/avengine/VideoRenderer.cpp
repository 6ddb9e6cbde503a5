/*
 * Base class for video renderers plus the registry of renderer kinds, which lists the built-in GL
 * widget variants and the plain widget first. Settings live in VideoRendererPrivate: the preferred
 * pixel format is atomic because the decode thread reads it, the rest belong to the GUI thread.
 * Most setters store a value and call updateUi(), which repaints widget(). sourceRect() and
 * videoRect() turn region of interest, aspect mode and orientation into source and target
 * rectangles. applyFilters() runs the installed filters on the current frame in priority order.
 */
#include <QtAV/AVPlayer.h>
#include <QtAV/Filter.h>
#include <QtAV/VideoRenderer.h>
#include "GLWidgetRenderer.h"
#include "WidgetRenderer.h"
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <mutex>

namespace QtAV {

namespace {
struct RendererEntry
{
    VideoRendererId id;
    QByteArray name;
    VideoRenderer::Creator creator;
};

struct RendererRegistry
{
    std::mutex mutex;
    std::deque<RendererEntry> entries;  // guarded by mutex; registry order (deque: next() keeps pointers)
};

RendererRegistry& registry()
{
    // The built-in renderers first, whatever order static objects run in.
    static RendererRegistry* r = [] {
        auto* reg = new RendererRegistry;
        // The three GL ids share GLWidgetRenderer and are told apart by the id captured in each
        // lambda.
        for (VideoRendererId id : {VideoRendererId_OpenGLWidget, VideoRendererId_GLWidget2, VideoRendererId_GLWidget}) {
            const char* n = id == VideoRendererId_OpenGLWidget ? "OpenGLWidget"
                          : id == VideoRendererId_GLWidget2    ? "GLWidget2"
                                                                : "GLWidget";
            reg->entries.push_back({id, QByteArray(n), [id] { return static_cast<VideoRenderer*>(new GLWidgetRenderer(id)); }});
        }
        reg->entries.push_back({VideoRendererId_Widget, QByteArrayLiteral("Widget"),
                                [] { return static_cast<VideoRenderer*>(new WidgetRenderer); }});
        return reg;
    }();
    return *r;
}

struct InstalledFilter
{
    // A QPointer becomes null when the filter is deleted, so applyFilters skips it instead of
    // calling a dangling pointer.
    QPointer<VideoFilter> filter;
    int priority;
};
} // namespace

class VideoRendererPrivate
{
public:
    // Read by the decode thread:
    std::atomic<bool> forced{false};
    std::atomic<int> preferred{VideoFormat::Format_RGB32};

    // GUI thread only:
    QRectF roi;
    OutAspectRatioMode aspectMode = VideoAspectRatio;
    qreal aspectRatio = 0;
    qreal brightness = 0, contrast = 0, hue = 0, saturation = 0;
    int orientation = 0;      // chosen by the user, on top of mediaRotation
    int mediaRotation = 0;    // the medium's own turn
    std::vector<InstalledFilter> filters;
    VideoFrame frame;
    Statistics* statistics = nullptr;
    QPointer<AVPlayer> player;
};

VideoRenderer* VideoRenderer::create(VideoRendererId id)
{
    VideoRenderer::Creator creator;
    {
        RendererRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const RendererEntry& e : r.entries)
            if (e.id == id)
                creator = e.creator;
    }
    return creator ? creator() : nullptr;
}

// Iteration helper: null gives the first id; otherwise the id after the one matched by address (a
// pointer from an earlier call) or by value. The last or an unknown id gives null. push_back on a
// deque keeps element addresses, so returned pointers stay valid.
VideoRendererId* VideoRenderer::next(VideoRendererId* id)
{
    RendererRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.entries.empty())
        return nullptr;
    if (!id)
        return &r.entries.front().id;
    for (size_t i = 0; i + 1 < r.entries.size(); ++i)
        if (&r.entries[i].id == id || r.entries[i].id == *id)
            return &r.entries[i + 1].id;
    return nullptr;
}

// The returned pointer stays valid while the registry lives, since entries are only appended.
const char* VideoRenderer::name(VideoRendererId id)
{
    RendererRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const RendererEntry& e : r.entries)
        if (e.id == id)
            return e.name.constData();
    return nullptr;
}

// Only a duplicate id is refused; ids are not range-checked and names may repeat.
bool VideoRenderer::registerRenderer(VideoRendererId id, const char* name, Creator creator)
{
    if (!name || !creator)
        return false;
    RendererRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const RendererEntry& e : r.entries)
        if (e.id == id)
            return false;
    r.entries.push_back({id, QByteArray(name), std::move(creator)});
    return true;
}

VideoRenderer::VideoRenderer() : d(new VideoRendererPrivate) {}

VideoRenderer::~VideoRenderer()
{
    detachFromPlayer();
}

// The QPointer means a player already deleted is not called.
void VideoRenderer::detachFromPlayer()
{
    if (d->player)
        d->player->rendererGone(this);
    d->player = nullptr;
}

void VideoRenderer::setRegionOfInterest(const QRectF& roi)
{
    d->roi = roi;
    updateUi();
}

QRectF VideoRenderer::regionOfInterest() const { return d->roi; }

// These four are atomic because the decode thread reads them while the GUI thread sets them.
void VideoRenderer::forcePreferredPixelFormat(bool force) { d->forced = force; }
bool VideoRenderer::isPreferredPixelFormatForced() const { return d->forced; }
void VideoRenderer::setPreferredPixelFormat(VideoFormat::PixelFormat format) { d->preferred = format; }
VideoFormat::PixelFormat VideoRenderer::preferredPixelFormat() const
{
    return VideoFormat::PixelFormat(d->preferred.load());
}

void VideoRenderer::setOutAspectRatioMode(OutAspectRatioMode mode)
{
    d->aspectMode = mode;
    updateUi();
}

OutAspectRatioMode VideoRenderer::outAspectRatioMode() const { return d->aspectMode; }

void VideoRenderer::setOutAspectRatio(qreal ratio)
{
    d->aspectRatio = ratio;
    d->aspectMode = CustomAspectRation;
    updateUi();
}

qreal VideoRenderer::outAspectRatio() const { return d->aspectRatio; }

// The value is clamped to [-1, 1], then the subclass hook may refuse it; on refusal the stored
// value stays and no repaint happens. The other three picture setters follow the same steps.
bool VideoRenderer::setBrightness(qreal v)
{
    v = qBound<qreal>(-1, v, 1);
    if (!onSetBrightness(v))
        return false;
    d->brightness = v;
    updateUi();
    return true;
}

bool VideoRenderer::setContrast(qreal v)
{
    v = qBound<qreal>(-1, v, 1);
    if (!onSetContrast(v))
        return false;
    d->contrast = v;
    updateUi();
    return true;
}

bool VideoRenderer::setHue(qreal v)
{
    v = qBound<qreal>(-1, v, 1);
    if (!onSetHue(v))
        return false;
    d->hue = v;
    updateUi();
    return true;
}

bool VideoRenderer::setSaturation(qreal v)
{
    v = qBound<qreal>(-1, v, 1);
    if (!onSetSaturation(v))
        return false;
    d->saturation = v;
    updateUi();
    return true;
}

qreal VideoRenderer::brightness() const { return d->brightness; }
qreal VideoRenderer::contrast() const { return d->contrast; }
qreal VideoRenderer::hue() const { return d->hue; }
qreal VideoRenderer::saturation() const { return d->saturation; }

namespace {
// Normalises any degree count into 0..359, e.g. -90 gives 270 and 450 gives 90.
int quarterTurns(int degrees)
{
    return ((degrees % 360) + 360) % 360;
}
} // namespace

int VideoRenderer::orientation() const { return quarterTurns(d->orientation + d->mediaRotation); }

// Non-multiples of 90 are ignored. The user part is stored relative to the medium's rotation so
// orientation() returns exactly what was asked: with a media rotation of 90, setOrientation(0)
// stores 270 and orientation() gives 0.
void VideoRenderer::setOrientation(int degrees)
{
    if (degrees % 90)
        return;
    d->orientation = quarterTurns(degrees - d->mediaRotation);
    updateUi();
}

// The user part is kept, so a new media rotation shifts the total orientation.
void VideoRenderer::setMediaRotation(int degrees)
{
    if (degrees % 90 || quarterTurns(degrees) == d->mediaRotation)
        return;
    d->mediaRotation = quarterTurns(degrees);
    updateUi();
}

// Removing first means a filter is never listed twice. Inserting before the first lower priority
// keeps the list descending, with equal priorities in install order: with 5,3 installed, a new 3
// goes after the old 3.
bool VideoRenderer::installFilter(VideoFilter* filter, int priority)
{
    if (!filter)
        return false;
    uninstallFilter(filter);
    auto pos = std::find_if(d->filters.begin(), d->filters.end(),
                            [priority](const InstalledFilter& f) { return f.priority < priority; });
    d->filters.insert(pos, {QPointer<VideoFilter>(filter), priority});
    return true;
}

bool VideoRenderer::uninstallFilter(VideoFilter* filter)
{
    auto it = std::find_if(d->filters.begin(), d->filters.end(),
                           [filter](const InstalledFilter& f) { return f.filter == filter; });
    if (it == d->filters.end())
        return false;
    d->filters.erase(it);
    return true;
}

void VideoRenderer::receive(const VideoFrame& frame)
{
    d->frame = frame;
    updateUi();
}

VideoFrame VideoRenderer::currentFrame() const { return d->frame; }

void VideoRenderer::setStatistics(Statistics* statistics) { d->statistics = statistics; }

void VideoRenderer::setPlayer(AVPlayer* player) { d->player = player; }

// An ROI whose edges all lie within 0..1 is read as fractions, otherwise as pixels. For example,
// (0.5, 0, 0.5, 1) on 1920×1080 becomes (960, 0, 960, 1080). The result is clipped to the frame,
// and an empty ROI or an empty clip gives the whole frame.
QRectF VideoRenderer::sourceRect() const
{
    const QRectF whole(QPointF(0, 0), QSizeF(d->frame.size()));
    const QRectF& roi = d->roi;
    if (roi.isEmpty() || whole.isEmpty())
        return whole;
    const bool normalised = roi.left() >= 0 && roi.top() >= 0 && roi.right() <= 1 && roi.bottom() <= 1;
    QRectF r = normalised ? QRectF(roi.x() * whole.width(), roi.y() * whole.height(),
                                   roi.width() * whole.width(), roi.height() * whole.height())
                          : roi;
    r = r.intersected(whole);
    return r.isEmpty() ? whole : r;
}

QRectF VideoRenderer::videoRect(const QSizeF& out) const
{
    const QRectF all(QPointF(0, 0), out);
    if (d->aspectMode == RendererAspectRatio || !d->frame.isValid())
        return all;
    qreal ratio = d->aspectRatio;
    if (d->aspectMode == VideoAspectRatio || ratio <= 0) {
        const QRectF src = sourceRect();
        // Display ratio times height over width is the sample aspect ratio; scaling it by the
        // ROI's width over height gives the shown area's ratio. For a 960×1080 ROI of square-pixel
        // 1920×1080: 16/9 × 1080/1920 × 960/1080 ≈ 0.89.
        ratio = src.height() > 0 ? d->frame.displayAspectRatio() * d->frame.height() / d->frame.width()
                                       * src.width() / src.height()
                                 : 0;
    }
    if (ratio <= 0 || out.isEmpty())
        return all;
    const int turn = orientation();
    // A quarter turn swaps width and height on screen, so the ratio is inverted.
    if (turn == 90 || turn == 270)
        ratio = 1.0 / ratio;
    // Fit by width, else by height, e.g. ratio 16/9 in 800×600 gives 800×450 at y = 75.
    QSizeF s(out.width(), out.width() / ratio);
    if (s.height() > out.height())
        s = QSizeF(out.height() * ratio, out.height());
    return QRectF(QPointF((out.width() - s.width()) / 2, (out.height() - s.height()) / 2), s);
}

void VideoRenderer::updateUi()
{
    if (QWidget* w = widget())
        w->update();
}

bool VideoRenderer::hasFilters() const
{
    return !d->filters.empty();
}

// Filters run highest priority first on a copy of the current frame object; entries whose filter
// was deleted are skipped.
void VideoRenderer::applyFilters(VideoFilterContext* context)
{
    if (d->filters.empty())
        return;
    VideoFrame frame = d->frame;
    const auto filters = d->filters;  // a filter may uninstall itself
    for (const InstalledFilter& f : filters)
        if (f.filter)
            f.filter->apply(context, d->statistics, &frame);
}

} // namespace QtAV
