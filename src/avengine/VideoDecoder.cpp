/*
 * Keeps a process-wide, mutex-guarded list of video decoders (id, name, factory), seeded with the
 * software FFmpeg decoder, and answers lookups, enumeration and creation from it. Each decoder
 * instance wraps one libavcodec context. open() builds that context from stream parameters, lets a
 * subclass adjust it through prepare(), then opens it. send(), receive() and flush() pass packets
 * and frames through, with postProcess() applied to every decoded frame. close() frees the context
 * and calls released(); setOptions() writes Qt properties by name.
 */
#include <QtAV/VideoDecoder.h>
#include "Demuxer.h"
#include "VideoDecoderFFmpeg.h"
#include <QMetaProperty>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace QtAV {

namespace {
// One registered decoder: its id, its name (compared byte for byte in lookups) and the function
// that makes a new instance.
struct DecoderEntry
{
    VideoDecoderId id;
    QByteArray name;
    VideoDecoder::Creator creator;
};

struct DecoderRegistry
{
    std::mutex mutex;
    QVector<DecoderEntry> entries;  // guarded by mutex; registration order
};

DecoderRegistry& registry()
{
    // The software decoder is always the first entry, whatever order static objects run in.
    static DecoderRegistry* r = [] {
        // The registry is allocated once and never deleted, so it stays usable from code that runs
        // during static destruction; initialising the function-local static is thread-safe.
        auto* reg = new DecoderRegistry;
        reg->entries.append({VideoDecoderId_FFmpeg, QByteArrayLiteral("FFmpeg"),
                             [] { return static_cast<VideoDecoder*>(new VideoDecoderFFmpeg); }});
        return reg;
    }();
    return *r;
}
} // namespace

// Copies the ids under the lock, in registration order with FFmpeg first, so callers iterate
// without holding the mutex.
QVector<VideoDecoderId> VideoDecoder::registered()
{
    DecoderRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    QVector<VideoDecoderId> ids;
    for (const DecoderEntry& e : r.entries)
        ids.append(e.id);
    return ids;
}

// A null or unknown name gives 0, an id registerDecoder never accepts, so 0 means no decoder.
VideoDecoderId VideoDecoder::id(const char* name)
{
    if (!name)
        return 0;
    DecoderRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const DecoderEntry& e : r.entries)
        if (e.name == name)
            return e.id;
    return 0;
}

QString VideoDecoder::name(VideoDecoderId id)
{
    DecoderRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const DecoderEntry& e : r.entries)
        if (e.id == id)
            return QString::fromLatin1(e.name);
    return QString();
}

// The factory is copied out under the lock and called after it is released, so a creator that
// itself uses the registry does not deadlock on the non-recursive mutex.
VideoDecoder* VideoDecoder::create(VideoDecoderId id)
{
    Creator creator;
    {
        DecoderRegistry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const DecoderEntry& e : r.entries)
            if (e.id == id)
                creator = e.creator;
    }
    return creator ? creator() : nullptr;
}

// Refuses ids of 0 or below, a null name or creator, and any id or name already present. For
// example, registering "FFmpeg" under a new id fails because the name is taken. Entries are only
// ever appended.
bool VideoDecoder::registerDecoder(VideoDecoderId id, const char* name, Creator creator)
{
    if (id <= 0 || !name || !creator)
        return false;
    DecoderRegistry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const DecoderEntry& e : r.entries)
        if (e.id == id || e.name == name)
            return false;
    r.entries.append({id, QByteArray(name), std::move(creator)});
    return true;
}

VideoDecoder::VideoDecoder(QObject* parent) : QObject(parent) {}

// Frees a still-open context directly rather than through close(), so released() is not called
// during destruction.
VideoDecoder::~VideoDecoder()
{
    if (m_ctx)
        avcodec_free_context(&m_ctx);
}

QString VideoDecoder::name() const
{
    return name(id());
}

// Keys are matched against property names of the dynamic meta-object; unknown keys, read-only
// properties and unconvertible values are skipped, so the rest of the options still apply.
void VideoDecoder::setOptions(const QVariantHash& options)
{
    const QMetaObject* mo = metaObject();
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        const int index = mo->indexOfProperty(it.key().toLatin1().constData());
        if (index < 0)
            continue;
        const QMetaProperty prop = mo->property(index);
        if (!prop.isWritable())
            continue;
        QVariant value = it.value();
        // A string for an enum property is looked up by key; for a flag property keysToValue also
        // accepts combinations such as "A|B". A string naming no key is skipped rather than
        // written as 0.
        if (prop.isEnumType() && value.type() == QVariant::String) {
            const QByteArray key = value.toString().toLatin1();
            bool ok = false;
            const int v = prop.isFlagType() ? prop.enumerator().keysToValue(key.constData(), &ok)
                                            : prop.enumerator().keyToValue(key.constData(), &ok);
            if (!ok)
                continue;
            value = v;
        } else if (!value.convert(prop.userType())) {
            continue;
        }
        prop.write(this, value);
    }
}

// Any earlier context is closed first. Every failure below sets m_error and closes again, so a
// failed open leaves no context behind. parameters must not be null.
bool VideoDecoder::open(const AVCodecParameters* parameters, int threadsHint)
{
    close();
    m_error.clear();
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        m_error = QStringLiteral("no decoder for %1").arg(QString::fromLatin1(avcodec_get_name(parameters->codec_id)));
        return false;
    }
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx || avcodec_parameters_to_context(m_ctx, parameters) < 0) {
        m_error = QStringLiteral("cannot set up the decoder");
        close();
        return false;
    }
    // A hint of 0 lets libavcodec pick the thread count itself.
    m_ctx->thread_count = threadsHint;
    // a stream that changes to a bigger frame later (a new header in band) is not decoded
    m_ctx->max_pixels = Demuxer::kMaxFramePixels;
    if (!prepare(m_ctx)) {
        // A message set by the subclass inside prepare() is kept; only an empty one gets this
        // generic text.
        if (m_error.isEmpty())
            m_error = QStringLiteral("decoder refused the stream");
        close();
        return false;
    }
    const int ret = avcodec_open2(m_ctx, codec, nullptr);
    if (ret < 0) {
        char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
        av_strerror(ret, buf, sizeof(buf));
        m_error = QString::fromUtf8(buf);
        close();
        return false;
    }
    return true;
}

// released() runs only when a context existed, so repeated calls, or a call on a never-opened
// decoder, do nothing.
void VideoDecoder::close()
{
    if (!m_ctx)
        return;
    avcodec_free_context(&m_ctx);
    released();
}

int VideoDecoder::send(const AVPacket* packet)
{
    // A null packet is passed on unchanged, which libavcodec takes as the start of draining.
    return m_ctx ? avcodec_send_packet(m_ctx, packet) : AVERROR(EINVAL);
}

int VideoDecoder::receive(AVFrame* frame)
{
    if (!m_ctx)
        return AVERROR(EINVAL);
    int ret = avcodec_receive_frame(m_ctx, frame);
    // postProcess() runs only on a decoded frame; its return value becomes the result, while
    // AVERROR(EAGAIN) and AVERROR_EOF pass through untouched.
    if (ret == 0)
        ret = postProcess(frame);
    return ret;
}

void VideoDecoder::flush()
{
    if (m_ctx)
        avcodec_flush_buffers(m_ctx);
}

} // namespace QtAV
