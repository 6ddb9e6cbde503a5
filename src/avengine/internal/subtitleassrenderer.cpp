/*
 * Draws the ASS events of a SubtitleTrack into premultiplied pictures. setTrack() copies the
 * header and every event line into a libass track. render() sizes the libass frame to the picture,
 * renders the given time and blends each returned bitmap over a transparent image. The last
 * picture is cached and returned as long as libass reports no change and the size stays the same.
 */
#include "subtitleassrenderer.h"
#include "subtitletrack.h"

#include <QtDebug>

extern "C" {
#include <ass/ass.h>
}

namespace QtAV {
namespace internal {

namespace {

void libassMessage(int level, const char* fmt, va_list args, void*)
{
    // 0 and 1 are errors, 2 warnings (such as font substitutions), the rest chatter.
    if (level > 2)
        return;
    const QString text = QString::vasprintf(fmt, args);
    if (level <= 1)
        qWarning("libass: %s", qUtf8Printable(text));
    else
        qDebug("libass: %s", qUtf8Printable(text));
}

// Blends one libass bitmap (8-bit coverage in one colour) over a premultiplied picture.
void blend(QImage& dst, const ASS_Image* img)
{
    // libass keeps a colour as RRGGBBAA with transparency in the low byte, so opacity is 255 minus
    // that byte.
    const quint32 rgba = img->color;
    const quint32 alpha = 255 - (rgba & 0xff);
    const quint32 r = rgba >> 24, g = (rgba >> 16) & 0xff, b = (rgba >> 8) & 0xff;
    for (int y = 0; y < img->h; ++y) {
        const int dy = img->dst_y + y;
        if (dy < 0 || dy >= dst.height())
            continue;
        const unsigned char* src = img->bitmap + y * img->stride;
        auto* line = reinterpret_cast<quint32*>(dst.scanLine(dy));
        for (int x = 0; x < img->w; ++x) {
            const int dx = img->dst_x + x;
            if (dx < 0 || dx >= dst.width())
                continue;
            // The coverage is scaled by the colour's opacity. Coverage 128 with alpha byte 0 gives
            // a = 128, so each channel takes about half from the colour and half from the
            // destination, which is source-over for premultiplied pixels.
            const quint32 a = src[x] * alpha / 255;
            if (a == 0)
                continue;
            const quint32 d = line[dx];
            const quint32 keep = 255 - a;
            const quint32 oa = a + ((d >> 24) * keep) / 255;
            const quint32 orr = (r * a + ((d >> 16) & 0xff) * keep) / 255;
            const quint32 og = (g * a + ((d >> 8) & 0xff) * keep) / 255;
            const quint32 ob = (b * a + (d & 0xff) * keep) / 255;
            line[dx] = (oa << 24) | (orr << 16) | (og << 8) | ob;
        }
    }
}

} // namespace

SubtitleAssRenderer::SubtitleAssRenderer()
{
    m_library = ass_library_init();
    if (!m_library)
        return;
    ass_set_message_cb(m_library, libassMessage, nullptr);
    m_renderer = ass_renderer_init(m_library);
    if (!m_renderer) {
        qWarning("libass: cannot create a renderer");
        return;
    }
    // Sets sans-serif as the default family with the system font provider; the last argument
    // builds the font cache now rather than at the first render.
    ass_set_fonts(m_renderer, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
}

SubtitleAssRenderer::~SubtitleAssRenderer()
{
    if (m_track)
        ass_free_track(m_track);
    if (m_renderer)
        ass_renderer_done(m_renderer);
    if (m_library)
        ass_library_done(m_library);
}

void SubtitleAssRenderer::setTrack(const SubtitleTrack& track)
{
    if (m_track) {
        ass_free_track(m_track);
        m_track = nullptr;
    }
    // A new track invalidates the cached picture even when render() later gets the same size.
    m_lastValid = false;
    if (!m_library || track.isEmpty())
        return;
    m_track = ass_new_track(m_library);
    if (!m_track)
        return;
    // The header holds the script info and styles; each event line is fed as a chunk with its
    // start and its duration in ms.
    QByteArray header = track.assHeader();
    if (!header.isEmpty())
        ass_process_codec_private(m_track, header.data(), header.size());
    for (const SubtitleTrack::Event& e : track.events()) {
        for (const QString& line : e.assLines) {
            QByteArray chunk = line.toUtf8();
            ass_process_chunk(m_track, chunk.data(), chunk.size(), e.startMs, e.endMs - e.startMs);
        }
    }
}

QImage SubtitleAssRenderer::render(const QSize& size, qint64 ms)
{
    if (!m_renderer || !m_track || size.isEmpty())
        return QImage();
    if (size != m_size) {
        ass_set_frame_size(m_renderer, size.width(), size.height());
        ass_set_storage_size(m_renderer, size.width(), size.height());
        m_size = size;
        m_lastValid = false;
    }
    int changed = 0;
    ASS_Image* images = ass_render_frame(m_renderer, m_track, ms, &changed);
    // changed == 0 means libass's output matches its previous call, so the cached picture is still
    // right.
    if (m_lastValid && changed == 0)
        return m_last;
    QImage picture;
    // When libass returns no images, the result is a null picture, and that is cached too.
    if (images) {
        picture = QImage(size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        for (const ASS_Image* img = images; img; img = img->next)
            blend(picture, img);
    }
    m_last = picture;
    m_lastValid = true;
    return picture;
}

} // namespace internal
} // namespace QtAV
