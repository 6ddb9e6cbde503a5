/*
 * Loads a subtitle file into timed events. load() caps the file size and passes the bytes to
 * loadData(), which first tries them as text decoded to UTF-8 and, failing that, as raw bytes for
 * bitmap formats. decode() has libavformat demux the bytes from memory and decodes every subtitle
 * packet into an Event of ASS lines or palette pictures. It then sorts the events by start and
 * fills in missing ends. eventsAt() and textAt() rely on that order.
 */
#include "subtitletrack.h"
#include "fferrortext.h"
#include "subtitlecharset.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace QtAV {
namespace internal {

namespace {

// Longest time an event without an end stays on screen.
constexpr qint64 kDefaultEventMs = 5000;
constexpr int kIoBufferSize = 4096;
// Subtitle files are small; a bigger file is some other file picked by mistake.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;


// Serves a byte array to libavformat.
struct MemoryInput {
    const QByteArray* data = nullptr;
    qint64 pos = 0;

    // Returns at most size bytes, and AVERROR_EOF once the array is used up.
    static int read(void* opaque, uint8_t* buf, int size)
    {
        auto* in = static_cast<MemoryInput*>(opaque);
        const qint64 left = in->data->size() - in->pos;
        if (left <= 0)
            return AVERROR_EOF;
        const int n = int(qMin<qint64>(size, left));
        memcpy(buf, in->data->constData() + in->pos, size_t(n));
        in->pos += n;
        return n;
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* in = static_cast<MemoryInput*>(opaque);
        const qint64 size = in->data->size();
        // AVSEEK_SIZE asks only for the total size; AVSEEK_FORCE is masked off because it changes
        // nothing for memory.
        if (whence == AVSEEK_SIZE)
            return size;
        qint64 base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = in->pos; break;
        case SEEK_END: base = size; break;
        default: return AVERROR(EINVAL);
        }
        const qint64 pos = base + offset;
        // Positions outside 0..size are refused; size itself, the end, is allowed.
        if (pos < 0 || pos > size)
            return AVERROR(EINVAL);
        in->pos = pos;
        return pos;
    }
};

// Frees what decode() opened, in reverse order, on every way out.
struct DecodeResources {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;

    ~DecodeResources()
    {
        // io is freed separately, through io->buffer, since libavformat may have replaced the
        // buffer it was given.
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

QImage pictureOf(const AVSubtitleRect* r)
{
    // Bitmap rects are palettized: data[0] holds one index byte per pixel and data[1] the ARGB
    // palette.
    if (r->w <= 0 || r->h <= 0 || !r->data[0] || !r->data[1])
        return QImage();
    QImage image(r->w, r->h, QImage::Format_ARGB32);
    const auto* palette = reinterpret_cast<const quint32*>(r->data[1]);
    for (int y = 0; y < r->h; ++y) {
        const uint8_t* src = r->data[0] + y * r->linesize[0];
        auto* dst = reinterpret_cast<quint32*>(image.scanLine(y));
        // Indices past the palette are clamped to its last entry: with nb_colors 4, index 7 reads
        // entry 3; nb_colors 0 is treated as 1.
        for (int x = 0; x < r->w; ++x)
            dst[x] = palette[qMin<int>(src[x], qMax(r->nb_colors, 1) - 1)];
    }
    return image;
}

} // namespace

void SubtitleTrack::clear()
{
    m_events.clear();
    m_header.clear();
    m_frameSize = QSize();
    m_codec.clear();
}

bool SubtitleTrack::load(const QString& path, const QByteArray& charset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        clear();
        m_error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // Checking the size before readAll() keeps a large file from being read into memory.
    if (file.size() > kMaxFileBytes) {
        clear();
        m_error = QStringLiteral("%1 is too large for a subtitle file").arg(path);
        return false;
    }
    return loadData(file.readAll(), QFileInfo(path).fileName(), charset);
}

bool SubtitleTrack::loadData(const QByteArray& data, const QString& fileName, const QByteArray& charset)
{
    clear();
    m_error.clear();
    // If the decoded text fails, the raw bytes are tried, and their error then replaces the first
    // one.
    if (looksLikeText(data)) {
        // Text formats are decoded from UTF-8, whatever the file's own encoding.
        if (decode(decodeSubtitleText(data, charset).toUtf8(), fileName))
            return true;
    }
    return decode(data, fileName);
}

bool SubtitleTrack::decode(const QByteArray& data, const QString& fileName)
{
    clear();
    // input is declared before res, so it outlives the contexts that read from it.
    MemoryInput input{&data, 0};
    DecodeResources res;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer)
        res.io = avio_alloc_context(buffer, kIoBufferSize, 0, &input, &MemoryInput::read, nullptr, &MemoryInput::seek);
    // The buffer belongs to io once io exists; it is freed here only when allocating io failed.
    if (!res.io) {
        av_free(buffer);
        m_error = ffErrorText(AVERROR(ENOMEM));
        return false;
    }
    res.format = avformat_alloc_context();
    if (!res.format) {
        m_error = ffErrorText(AVERROR(ENOMEM));
        return false;
    }
    res.format->pb = res.io;
    // The flag keeps libavformat from closing pb, which DecodeResources frees itself.
    res.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // With a custom I/O context the name only serves format probing by extension.
    int ret = avformat_open_input(&res.format, fileName.toUtf8().constData(), nullptr, nullptr);
    // On failure, avformat_open_input frees the context and sets res.format to null.
    if (ret < 0) {
        m_error = QStringLiteral("not a subtitle file: %1").arg(ffErrorText(ret));
        return false;
    }
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(res.format, AVMEDIA_TYPE_SUBTITLE, -1, -1, &codec, 0);
    if (index < 0 || !codec) {
        m_error = QStringLiteral("no subtitle stream: %1").arg(ffErrorText(index < 0 ? index : AVERROR_DECODER_NOT_FOUND));
        return false;
    }
    AVStream* stream = res.format->streams[index];
    res.codec = avcodec_alloc_context3(codec);
    res.packet = av_packet_alloc();
    if (!res.codec || !res.packet) {
        m_error = ffErrorText(AVERROR(ENOMEM));
        return false;
    }
    ret = avcodec_parameters_to_context(res.codec, stream->codecpar);
    res.codec->pkt_timebase = stream->time_base;
    if (ret >= 0)
        ret = avcodec_open2(res.codec, codec, nullptr);
    if (ret < 0) {
        m_error = QStringLiteral("cannot open the %1 decoder: %2").arg(QLatin1String(codec->name), ffErrorText(ret));
        return false;
    }
    m_codec = QString::fromLatin1(codec->name);
    // The decoder's header (for text formats, the ASS script info and styles) is kept for the
    // renderer.
    if (res.codec->subtitle_header && res.codec->subtitle_header_size > 0)
        m_header = QByteArray(reinterpret_cast<const char*>(res.codec->subtitle_header), res.codec->subtitle_header_size);
    if (res.codec->width > 0 && res.codec->height > 0)
        m_frameSize = QSize(res.codec->width, res.codec->height);

    const AVRational ms{1, 1000};
    while ((ret = av_read_frame(res.format, res.packet)) >= 0) {
        if (res.packet->stream_index != index) {
            av_packet_unref(res.packet);
            continue;
        }
        AVSubtitle sub{};
        int got = 0;
        const int used = avcodec_decode_subtitle2(res.codec, &sub, &got, res.packet);
        if (used >= 0 && got) {
            const int64_t pts = res.packet->pts != AV_NOPTS_VALUE ? res.packet->pts : res.packet->dts;
            // sub.pts is in microseconds (AV_TIME_BASE), hence the division by 1000. Otherwise the
            // packet's time is rescaled, or 0 is used when it has none. The display times are ms
            // relative to that start: pts 10000000 with start 0 and end 2500 gives an event from
            // 10000 to 12500.
            qint64 start = sub.pts != AV_NOPTS_VALUE ? sub.pts / 1000 : (pts != AV_NOPTS_VALUE ? av_rescale_q(pts, stream->time_base, ms) : 0);
            qint64 end = -1;
            // An end of 0 or UINT32_MAX means none; the packet's duration then serves, or else end
            // stays -1 until the passes below.
            if (sub.end_display_time > sub.start_display_time && sub.end_display_time != UINT32_MAX)
                end = start + sub.end_display_time;
            else if (res.packet->duration > 0)
                end = start + av_rescale_q(res.packet->duration, stream->time_base, ms) ;
            start += sub.start_display_time;
            if (sub.num_rects == 0) {
                // An empty event ends the pictures still shown (bitmap formats).
                for (Event& e : m_events) {
                    // Events still open, or running past this point, end here but never before
                    // they start: an open event at 1000 closed by an empty one at 3000 ends at
                    // 3000.
                    if (e.endMs < 0 || e.endMs > start)
                        e.endMs = qMax(e.startMs, start);
                }
            } else {
                Event event;
                event.startMs = start;
                event.endMs = end;
                for (unsigned i = 0; i < sub.num_rects; ++i) {
                    const AVSubtitleRect* r = sub.rects[i];
                    // Plain text gets the eight leading ASS event fields (read order, layer, style
                    // Default, name, three margins, effect), so every line has one form for libass
                    // and plainText().
                    if (r->type == SUBTITLE_ASS && r->ass)
                        event.assLines.append(QString::fromUtf8(r->ass));
                    else if (r->type == SUBTITLE_TEXT && r->text)
                        event.assLines.append(QStringLiteral("0,0,Default,,0,0,0,,") + QString::fromUtf8(r->text));
                    else if (r->type == SUBTITLE_BITMAP) {
                        const QImage image = pictureOf(r);
                        if (!image.isNull())
                            event.pictures.append(Picture{image, QRect(r->x, r->y, r->w, r->h)});
                    }
                }
                if (!event.assLines.isEmpty() || !event.pictures.isEmpty())
                    m_events.append(event);
            }
            avsubtitle_free(&sub);
        }
        av_packet_unref(res.packet);
    }
    // The sort is stable, so events with equal starts keep file order.
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const Event& a, const Event& b) { return a.startMs < b.startMs; });
    for (int i = 0; i < m_events.size(); ++i) {
        Event& e = m_events[i];
        // An open end becomes the next event's start, and the last event gets 5 s: unended events
        // at 1000 and 4000 show 1000–4000 and 4000–9000.
        if (e.endMs < 0)
            e.endMs = i + 1 < m_events.size() ? qMax(e.startMs, m_events[i + 1].startMs) : e.startMs + kDefaultEventMs;
    }
    if (m_events.isEmpty()) {
        m_error = QStringLiteral("no subtitle events in %1").arg(fileName);
        return false;
    }
    return true;
}

QVector<const SubtitleTrack::Event*> SubtitleTrack::eventsAt(qint64 ms) const
{
    QVector<const Event*> shown;
    // The events are sorted by start, so no later event can be shown; an event shows from its
    // start up to, but not including, its end.
    for (const Event& e : m_events) {
        if (e.startMs > ms)
            break;
        if (ms < e.endMs)
            shown.append(&e);
    }
    return shown;
}

QString SubtitleTrack::textAt(qint64 ms) const
{
    QStringList lines;
    for (const Event* e : eventsAt(ms)) {
        for (const QString& line : e->assLines)
            lines.append(plainText(line));
    }
    return lines.join(QLatin1Char('\n'));
}

QString SubtitleTrack::plainText(const QString& assLine)
{
    // The text is everything after the eighth comma.
    int pos = 0;
    // Skips the eight fields before the text; a line with fewer commas is taken whole.
    for (int commas = 0; commas < 8 && pos >= 0; ++commas) {
        pos = assLine.indexOf(QLatin1Char(','), pos);
        if (pos >= 0)
            ++pos;
    }
    QString text = pos >= 0 ? assLine.mid(pos) : assLine;
    static const QRegularExpression overrides(QStringLiteral("\\{[^}]*\\}"));
    // Removes {...} override blocks, then turns \N and \n into breaks and \h into a space:
    // "0,0,Default,,0,0,0,,{\i1}Hi\Nthere" gives "Hi", a break, then "there".
    text.remove(overrides);
    text.replace(QLatin1String("\\N"), QLatin1String("\n"));
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\\h"), QLatin1String(" "));
    return text.trimmed();
}

} // namespace internal
} // namespace QtAV
