/*
 * Draws subtitles over video, either through a renderer's drawing context or into the frames
 * themselves. reload() reads the file into a new SubtitleTrack and, when the engines list asks for
 * LibASS before FFmpeg and the track has an ASS header, makes a LibASS renderer for it. The track
 * and renderer are built outside the lock and swapped in together under the mutex, which draw()
 * and textAt() also take. With autoLoad on, each start of the player sets the file to one found
 * beside the medium.
 */
#include <QtAV/SubtitleFilter.h>

#include <QtAV/AVPlayer.h>
#include <QtAV/QPainterFilterContext.h>
#include <QtAV/VideoFrame.h>

#include "internal/subtitleassrenderer.h"
#include "internal/subtitletrack.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QtDebug>

namespace QtAV {

namespace {

// Names matched against the entries of engines().
const char kEngineFFmpeg[] = "FFmpeg";
const char kEngineLibASS[] = "LibASS";
// Subtitle suffixes tried beside a medium, best first.
const char* const kSuffixes[] = {"ass", "ssa", "srt", "vtt", "sup"};

QString localPath(const QString& media)
{
    const QUrl url(media);
    if (url.isLocalFile())
        return url.toLocalFile();
    // A plain path (a one-letter scheme is a drive letter).
    if (url.scheme().size() <= 1)
        return media;
    return QString();
}

// "movie.ass" before "movie.srt", then "movie.en.srt" and the like in name order.
QString findBeside(const QString& media)
{
    const QString path = localPath(media);
    // Non-local media (http and the like) have no folder to search.
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    // completeBaseName drops only the last suffix: "movie.part1.mkv" gives "movie.part1".
    const QString base = info.completeBaseName();
    for (const char* suffix : kSuffixes) {
        const QFileInfo exact(dir, base + QLatin1Char('.') + QLatin1String(suffix));
        if (exact.isFile())
            return exact.absoluteFilePath();
    }
    QStringList patterns;
    for (const char* suffix : kSuffixes)
        patterns << QStringLiteral("%1.*.%2").arg(base, QLatin1String(suffix));
    // Patterns such as "movie.*.srt"; entries come sorted by name.
    const QFileInfoList more = dir.entryInfoList(patterns, QDir::Files, QDir::Name);
    // Suffix order beats name order: with "movie.en.srt" and "movie.fr.ass" present, the .ass file
    // is chosen.
    for (const char* suffix : kSuffixes) {
        for (const QFileInfo& f : more) {
            if (f.fileName().startsWith(base) && f.suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0)
                return f.absoluteFilePath();
        }
    }
    return QString();
}

} // namespace

// track and ass are replaced as a pair by reload() and read by draw() and textAt(), all under
// mutex.
class SubtitleFilterPrivate
{
public:
    void draw(VideoFilterContext* ctx, qint64 ms, const QSize& frameSize);
    void drawText(VideoFilterContext* ctx, const QString& text);

    // QPointer turns null when the player is destroyed, which process() and onPlayerStarted()
    // check.
    QPointer<AVPlayer> player;
    QString file;
    bool autoLoad = true;
    // With only FFmpeg listed, reload() never makes a LibASS renderer.
    QStringList engines{QLatin1String(kEngineFFmpeg)};
    QByteArray codec{"AutoDetect"};

    mutable QMutex mutex;
    // guarded by mutex:
    internal::SubtitleTrack track;
    std::unique_ptr<internal::SubtitleAssRenderer> ass;  // when LibASS draws the track
};

// Font height is a sixteenth of the area, at least 12 px: a 720 px high rect gives 45 px text, a
// 36 px margin and a shadow offset of 45/16 = 2.8 px. Font and pen are restored afterwards so the
// context is left as it was found.
void SubtitleFilterPrivate::drawText(VideoFilterContext* ctx, const QString& text)
{
    const QRectF r = ctx->rect;
    const QFont savedFont = ctx->font;
    const QPen savedPen = ctx->pen;
    QFont font = ctx->font;
    font.setPixelSize(qMax(12, int(r.height() / 16)));
    font.setBold(true);
    ctx->font = font;
    const qreal margin = r.height() / 20;
    const QRectF area = r.adjusted(margin, margin, -margin, -margin);
    const int flags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap;
    // A dark shadow keeps white text readable on light pictures.
    const qreal shadow = qMax<qreal>(1, font.pixelSize() / 16.0);
    ctx->pen = QPen(Qt::black);
    ctx->drawPlainText(area.translated(shadow, shadow), flags, text);
    ctx->pen = QPen(Qt::white);
    ctx->drawPlainText(area, flags, text);
    ctx->font = savedFont;
    ctx->pen = savedPen;
}

// Takes the mutex itself, so callers must not hold it. Text (or the ASS image) is drawn first,
// then the bitmap pictures of the events active at ms.
void SubtitleFilterPrivate::draw(VideoFilterContext* ctx, qint64 ms, const QSize& frameSize)
{
    QMutexLocker lock(&mutex);
    if (track.isEmpty() || ctx->rect.isEmpty())
        return;
    if (ass) {
        const QImage image = ass->render(ctx->rect.size().toSize(), ms);
        if (!image.isNull())
            ctx->drawImage(ctx->rect, image);
    } else {
        const QString text = track.textAt(ms);
        if (!text.isEmpty())
            drawText(ctx, text);
    }
    // Bitmap subtitles refer to the size of the video they were made for.
    const QSize ref = track.frameSize().isEmpty() ? frameSize : track.frameSize();
    // Without a reference size the pictures cannot be placed, so they are skipped.
    if (ref.isEmpty())
        return;
    // A track made for 1920x1080 drawn into 960x540 gives sx = sy = 0.5, so a picture at (100,
    // 900) lands at (rect.x + 50, rect.y + 450).
    const qreal sx = ctx->rect.width() / ref.width();
    const qreal sy = ctx->rect.height() / ref.height();
    for (const internal::SubtitleTrack::Event* e : track.eventsAt(ms)) {
        for (const internal::SubtitleTrack::Picture& p : e->pictures) {
            const QRectF target(ctx->rect.x() + p.rect.x() * sx, ctx->rect.y() + p.rect.y() * sy,
                                p.rect.width() * sx, p.rect.height() * sy);
            ctx->drawImage(target, p.image);
        }
    }
}

SubtitleFilter::SubtitleFilter(QObject* parent) : VideoFilter(parent), d(new SubtitleFilterPrivate) {}

SubtitleFilter::~SubtitleFilter()
{
    uninstallEverywhere();
}

void SubtitleFilter::setPlayer(AVPlayer* player)
{
    // Returning here keeps a second connection to started from being made.
    if (d->player == player)
        return;
    // The old player's starts must no longer trigger auto-loading.
    if (d->player)
        disconnect(d->player, &AVPlayer::started, this, &SubtitleFilter::onPlayerStarted);
    d->player = player;
    if (player)
        connect(player, &AVPlayer::started, this, &SubtitleFilter::onPlayerStarted);
}

AVPlayer* SubtitleFilter::player() const
{
    return d->player;
}

QString SubtitleFilter::file() const
{
    return d->file;
}

void SubtitleFilter::setFile(const QString& path)
{
    // Reloads even when the path is unchanged, so setting the same file re-reads it; an empty path
    // clears the track.
    const bool changed = path != d->file;
    d->file = path;
    if (changed)
        emit fileChanged(path);
    reload();
}

bool SubtitleFilter::autoLoad() const
{
    return d->autoLoad;
}

void SubtitleFilter::setAutoLoad(bool value)
{
    if (d->autoLoad == value)
        return;
    d->autoLoad = value;
    emit autoLoadChanged(value);
}

QStringList SubtitleFilter::engines() const
{
    return d->engines;
}

// reload() runs before the signal, so listeners already see the new engine in use.
void SubtitleFilter::setEngines(const QStringList& engines)
{
    if (d->engines == engines)
        return;
    d->engines = engines;
    reload();
    emit enginesChanged();
}

QByteArray SubtitleFilter::codec() const
{
    return d->codec;
}

void SubtitleFilter::setCodec(const QByteArray& codec)
{
    if (d->codec == codec)
        return;
    d->codec = codec;
    reload();
    emit codecChanged();
}

QString SubtitleFilter::textAt(qint64 ms) const
{
    QMutexLocker lock(&d->mutex);
    return d->track.textAt(ms);
}

// Loading happens without the lock held; even when it fails, the new track replaces the old one.
void SubtitleFilter::reload()
{
    internal::SubtitleTrack track;
    bool ok = true;
    if (!d->file.isEmpty()) {
        ok = track.load(d->file, d->codec);
        if (!ok)
            qWarning("subtitle %s: %s", qUtf8Printable(d->file), qUtf8Printable(track.errorString()));
    }
    // The first engine that can draw the track; plain text drawing as the last resort.
    std::unique_ptr<internal::SubtitleAssRenderer> ass;
    // The first FFmpeg entry ends the search: ["FFmpeg", "LibASS"] never uses LibASS, while
    // ["LibASS", "FFmpeg"] uses it when the renderer is valid. Without a renderer draw() falls
    // back to plain text.
    for (const QString& engine : qAsConst(d->engines)) {
        if (engine == QLatin1String(kEngineFFmpeg))
            break;
        if (engine == QLatin1String(kEngineLibASS) && !track.isEmpty() && !track.assHeader().isEmpty()) {
            ass.reset(new internal::SubtitleAssRenderer);
            if (ass->isValid()) {
                ass->setTrack(track);
                break;
            }
            // An unusable LibASS renderer is dropped and later engines are still tried.
            ass.reset();
        }
    }
    {
        QMutexLocker lock(&d->mutex);
        d->track = track;
        d->ass = std::move(ass);
    }
    // An empty file only clears the track; no signal is sent.
    if (d->file.isEmpty())
        return;
    if (ok)
        emit loaded(d->file);
    else
        emit loadError(d->file);
}

void SubtitleFilter::onPlayerStarted()
{
    if (!d->autoLoad || !d->player)
        return;
    // An empty result (nothing found) clears the subtitles, replacing even a file set by hand.
    setFile(findBeside(d->player->file()));
}

bool SubtitleFilter::isSupported(VideoFilterContext::Type type) const
{
    return type == VideoFilterContext::QtPainter || type == VideoFilterContext::X11
        || type == VideoFilterContext::None;
}

void SubtitleFilter::process(Statistics*, VideoFrame* frame)
{
    const bool hasFrame = frame && frame->isValid();
    // Without a valid frame the time comes from the player's position, or 0 without a player.
    const qint64 ms = hasFrame ? frame->timestamp() : (d->player ? d->player->position() : 0);
    // With a drawing context the subtitles go over the output and the frame is left untouched.
    if (VideoFilterContext* ctx = context()) {
        d->draw(ctx, ms, hasFrame ? frame->size() : QSize());
        return;
    }
    // On a player: draw into the picture itself.
    if (!hasFrame)
        return;
    {
        QMutexLocker lock(&d->mutex);
        // The lock is released before draw(), which takes the same mutex; this check avoids the
        // costly image conversion when no event is active at ms.
        if (d->track.eventsAt(ms).isEmpty())
            return;
    }
    QImage image = frame->toImage();
    if (image.isNull())
        return;
    {
        // The painter must finish (leave this scope) before the image becomes the new frame.
        QPainter painter(&image);
        QPainterFilterContext ctx(&painter);
        ctx.rect = image.rect();
        d->draw(&ctx, ms, image.size());
    }
    *frame = VideoFrame(image, ms);
}

} // namespace QtAV
