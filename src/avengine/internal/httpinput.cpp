#include "httpinput.h"
#include "fferrortext.h"
#include <cstring>
#include <memory>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mem.h>
#include <libavutil/time.h>
}

namespace QtAV {

namespace {
// What the reader is handed per read at most.
constexpr int kBufferBytes = 64 * 1024;
// A connection of a file that gives no byte for this long while it is read is taken as
// broken (one that died silently, as through a NAT that forgot it while paused). A stream's
// source may pause for longer: a stream is never judged by this.
constexpr qint64 kSilentMs = 10000;
// The waits before the second, third ... request after a break: doubled from the first up
// to the last, so that an outage of seconds ends less than a second before the picture
// needs the bytes, and a server that answers "unavailable" is asked about once a second.
constexpr qint64 kFirstRetryMs = 100;
constexpr qint64 kMaxRetryMs = 1000;
// A wait is cut in slices this long to follow the reader's stop.
constexpr qint64 kPauseSliceMs = 10;

int64_t nowUs()
{
    return av_gettime_relative();
}

} // namespace

const AVClass HttpInput::kClass = [] {
    AVClass c{};
    c.class_name = "HttpInput";
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    c.child_next = &HttpInput::childNext;
    return c;
}();

HttpInput::~HttpInput()
{
    avio_closep(&m_conn);
    av_dict_free(&m_options);
}

int HttpInput::open(AVIOContext** pb, const char* url, AVDictionary** options, const AVIOInterruptCB& caller,
                    qint64 windowMs)
{
    std::unique_ptr<HttpInput> in(new HttpInput);
    in->m_url = url;
    in->m_caller = caller;
    in->m_windowMs = windowMs;
    av_dict_copy(&in->m_options, *options, 0);
    const AVIOInterruptCB interrupt{&HttpInput::interrupt, in.get()};
    AVDictionary* first = nullptr;
    av_dict_copy(&first, in->m_options, 0);
    const int ret = avio_open2(&in->m_conn, url, AVIO_FLAG_READ, &interrupt, &first);
    av_dict_free(&first);
    if (ret < 0)
        return ret;
    const int64_t size = avio_size(in->m_conn);
    in->m_size = size > 0 ? size : -1;
    in->m_resumable = in->m_size > 0 && (in->m_conn->seekable & AVIO_SEEKABLE_NORMAL);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    AVIOContext* ctx = buffer ? avio_alloc_context(buffer, kBufferBytes, 0, in.get(), &HttpInput::readPacket, nullptr,
                                                   &HttpInput::seekPacket)
                              : nullptr;
    if (!ctx) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    ctx->seekable = in->m_resumable ? AVIO_SEEKABLE_NORMAL : 0;
    ctx->av_class = &kClass;
    // what the medium opens itself (playlist segments) may reach the same protocols only
    auto listOf = [&in](const char* key) {
        const AVDictionaryEntry* e = av_dict_get(in->m_options, key, nullptr, 0);
        return e ? av_strdup(e->value) : nullptr;
    };
    ctx->protocol_whitelist = listOf("protocol_whitelist");
    ctx->protocol_blacklist = listOf("protocol_blacklist");
    // "avioflags=direct" (less buffering) applies to the medium's context as to the library's
    const AVDictionaryEntry* flags = av_dict_get(in->m_options, "avioflags", nullptr, 0);
    ctx->direct = flags && std::strstr(flags->value, "direct") ? 1 : 0;
    in.release();
    *pb = ctx;
    return 0;
}

void HttpInput::close(AVIOContext** pb)
{
    HttpInput* in = pb ? of(*pb) : nullptr;
    if (!in)
        return;
    av_freep(&(*pb)->buffer);
    // the protocol lists copied in open(): freeing the context leaves them to its owner
    av_freep(&(*pb)->protocol_whitelist);
    av_freep(&(*pb)->protocol_blacklist);
    avio_context_free(pb);
    delete in;
}

HttpInput* HttpInput::of(const AVIOContext* pb)
{
    return pb && pb->read_packet == &HttpInput::readPacket ? static_cast<HttpInput*>(pb->opaque) : nullptr;
}

int HttpInput::read(uint8_t* buf, int size)
{
    m_callerStopped = false;
    for (;;) {
        if (m_size >= 0 && m_pos >= m_size)
            return AVERROR_EOF;  // the whole body
        if (!m_conn) {
            const int ret = reconnect();
            if (ret < 0)
                return ret;
        }
        m_silent = false;
        m_waitingSinceUs = nowUs();
        const int n = avio_read_partial(m_conn, buf, size);
        m_waitingSinceUs = -1;
        if (n > 0) {
            if (m_brokenSinceUs >= 0 && m_lastError)
                qWarning("HttpInput: resumed at byte %lld after %lld ms and %d requests", static_cast<long long>(m_pos),
                         static_cast<long long>((nowUs() - m_brokenSinceUs) / 1000), m_requests);
            m_pos += n;
            m_brokenSinceUs = -1;
            m_lastError = 0;
            m_requests = 0;
            return n;
        }
        if (m_callerStopped)
            return n < 0 ? n : AVERROR_EXIT;
        const bool ended = n == 0 || n == AVERROR_EOF;
        if (m_size < 0)
            return ended ? AVERROR_EOF : n;  // a stream ends with its connection
        // broke off before the end of a body of known length
        const int error = m_silent ? AVERROR(ETIMEDOUT) : ended ? AVERROR(EIO) : n;
        avio_closep(&m_conn);
        if (!m_resumable)
            return error;
        qWarning("HttpInput: the connection broke off at byte %lld of %lld (%s); asking again",
                 static_cast<long long>(m_pos), static_cast<long long>(m_size), qPrintable(internal::ffErrorText(error)));
        m_lastError = error;
        m_brokenSinceUs = nowUs();
        m_requests = 0;
    }
}

int HttpInput::reconnect()
{
    if (m_brokenSinceUs < 0)
        m_brokenSinceUs = nowUs();  // a seek's request: the time to ask runs from here too
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0 && !pause(qMin(kMaxRetryMs, kFirstRetryMs << qMin(attempt - 1, 10))))
            break;
        const int ret = openConnection();
        if (ret >= 0)
            return 0;
        if (m_callerStopped)
            return ret;
        if (ret != AVERROR_EXIT)
            m_lastError = ret;  // else the time to ask ran out in the middle of the request
        if (final(ret) || windowOver(nowUs()))
            break;
    }
    if (m_callerStopped)
        return AVERROR_EXIT;
    const int error = m_lastError ? m_lastError : AVERROR(ETIMEDOUT);
    qWarning("HttpInput: gave up on byte %lld after %lld ms and %d requests (%s)", static_cast<long long>(m_pos),
             static_cast<long long>((nowUs() - m_brokenSinceUs) / 1000), m_requests,
             qPrintable(internal::ffErrorText(error)));
    return error;
}

int HttpInput::openConnection()
{
    AVDictionary* options = nullptr;
    av_dict_copy(&options, m_options, 0);
    if (m_pos > 0)
        av_dict_set_int(&options, "offset", m_pos, 0);
    const AVIOInterruptCB interrupt{&HttpInput::interrupt, this};
    ++m_requests;
    const int ret = avio_open2(&m_conn, m_url.constData(), AVIO_FLAG_READ, &interrupt, &options);
    av_dict_free(&options);
    if (ret < 0)
        return ret;
    // the same file, given from the offset asked for
    if (avio_size(m_conn) != m_size || !(m_conn->seekable & AVIO_SEEKABLE_NORMAL)) {
        avio_closep(&m_conn);
        qWarning("HttpInput: the server no longer gives the same file from an offset");
        return AVERROR(ESTALE);
    }
    return 0;
}

bool HttpInput::final(int error)
{
    return error == AVERROR(ESTALE) || error == AVERROR_HTTP_BAD_REQUEST || error == AVERROR_HTTP_UNAUTHORIZED
           || error == AVERROR_HTTP_FORBIDDEN || error == AVERROR_HTTP_NOT_FOUND || error == AVERROR_PROTOCOL_NOT_FOUND;
}

bool HttpInput::pause(qint64 ms)
{
    const int64_t until = nowUs() + ms * 1000;
    for (;;) {
        if (m_caller.callback && m_caller.callback(m_caller.opaque)) {
            m_callerStopped = true;
            return false;
        }
        const int64_t now = nowUs();
        if (windowOver(now))
            return false;
        if (now >= until)
            return true;
        av_usleep(unsigned(qMin<int64_t>(until - now, kPauseSliceMs * 1000)));
    }
}

bool HttpInput::windowOver(int64_t now) const
{
    return m_windowMs > 0 && m_brokenSinceUs >= 0 && now - m_brokenSinceUs > m_windowMs * 1000;
}

int64_t HttpInput::seek(int64_t offset, int whence)
{
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return m_size >= 0 ? m_size : AVERROR(ENOSYS);
    if (!m_resumable)
        return AVERROR(ESPIPE);
    const int64_t target = whence == SEEK_SET ? offset
                           : whence == SEEK_CUR ? m_pos + offset
                           : whence == SEEK_END ? m_size + offset
                                                : -1;
    if (target < 0 || target > m_size)
        return AVERROR(EINVAL);
    if (target != m_pos) {
        avio_closep(&m_conn);
        m_pos = target;
        m_brokenSinceUs = -1;
        m_lastError = 0;
        m_requests = 0;
    }
    return target;
}

int HttpInput::readPacket(void* opaque, uint8_t* buf, int size)
{
    return static_cast<HttpInput*>(opaque)->read(buf, size);
}

int64_t HttpInput::seekPacket(void* opaque, int64_t offset, int whence)
{
    return static_cast<HttpInput*>(opaque)->seek(offset, whence);
}

int HttpInput::interrupt(void* opaque)
{
    auto* self = static_cast<HttpInput*>(opaque);
    if (self->m_caller.callback && self->m_caller.callback(self->m_caller.opaque)) {
        self->m_callerStopped = true;
        return 1;
    }
    const int64_t now = nowUs();
    if (self->m_resumable && self->m_waitingSinceUs >= 0 && now - self->m_waitingSinceUs > kSilentMs * 1000) {
        self->m_silent = true;
        return 1;
    }
    return self->windowOver(now) ? 1 : 0;
}

void* HttpInput::childNext(void* obj, void* prev)
{
    // obj is the reader's context: its options are those of the open connection
    const HttpInput* in = of(static_cast<AVIOContext*>(obj));
    return prev || !in ? nullptr : in->m_conn;
}

} // namespace QtAV
