#include "Demuxer.h"
#include "PlaybackState.h"
#include "httpinput.h"
#include <QtAV/AVError.h>
#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/VideoDecoder.h>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

namespace QtAV {

namespace {
// Protocols a medium may use; everything else (concat:, subfile:, data:, pipe: ...) is refused.
// Only local playback reaches local files: a playlist from the network that lists one is not
// followed there.
const char kLocalProtocols[] = "file,http,https,tcp,tls,crypto,hls,rtmp,rtmps,rtmpt,udp,rtp";
const char kHttpProtocols[] = "http,https,tcp,tls,crypto,hls";
const char kRtmpProtocols[] = "rtmp,rtmps,tcp,tls";
// RTMP tunnelled through HTTP
const char kRtmptProtocols[] = "rtmpt,ffrtmphttp,http,tcp";
const char kPacketProtocols[] = "udp,rtp";
const char kNetworkProtocols[] = "http,https,tcp,tls,crypto,hls,rtmp,rtmps,rtmpt,ffrtmphttp,udp,rtp";
// A read blocked longer than this reports StalledMedia (once per stall).
constexpr qint64 kStallMs = 1500;
// Upper bound of queued packet bytes whatever the buffer setting: a guard against huge packets.
constexpr qint64 kMaxQueueBytes = 15 * 1024 * 1024;
// The buffer target when the setting is "auto": about one second of media.
constexpr qint64 kAutoBufferMs = 1000;
// Waiting for room in full queues is woken by the decoders; this only bounds one wait.
constexpr int kFullWaitMs = 100;
// A seek whose first key frame lies past the target seeks again this much earlier (doubled
// each time), at most kMaxSeekTries times.
constexpr qint64 kSeekBackMs = 1000;
constexpr int kMaxSeekTries = 8;
// The search for that key frame reads at most this far past the target (a video that ends
// before it, or key frames farther apart, leave the seek where it is).
constexpr qint64 kKeySearchMs = 10000;
// An HTTP input whose connection breaks is asked for again (HttpInput) for up to the
// player's time-out, this long when it has none: an outage shorter than that is ridden out,
// a server gone for good ends the medium with a read error.
constexpr qint64 kReconnectWindowMs = 30000;
// A network input that is not live is read ahead this far (media time) whatever the
// setting's automatic value, so that an outage of its server or of the network is ridden out
// with the picture playing from what was read while the input is asked for again. Bounded in
// memory by the bytes of its packets, and by a count of packets in each queue (a stream of
// tiny packets costs their bookkeeping). A live input comes as it is made: it is not read
// ahead, which would only add to its delay.
constexpr qint64 kReadAheadMs = 30000;
constexpr qint64 kReadAheadBytes = 48 * 1024 * 1024;
constexpr int kReadAheadPackets = 10000;

bool isHttpUrl(const char* url)
{
    return url && (av_strncasecmp(url, "http://", 7) == 0 || av_strncasecmp(url, "https://", 8) == 0);
}

int interruptCallback(void* opaque)
{
    auto* s = static_cast<PlaybackState*>(opaque);
    if (s->abort.load())
        return 1;
    const qint64 started = s->ioStartedMs.load();
    if (started < 0)
        return 0;
    const qint64 blocked = av_gettime_relative() / 1000 - started;
    if (blocked > kStallMs && !s->stallReported.exchange(true))
        s->post(EventStalled);
    if (s->interruptOnTimeout && s->interruptTimeoutMs > 0 && blocked > s->interruptTimeoutMs) {
        s->timedOut = true;
        return 1;
    }
    return 0;
}

QString ffError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, buf, sizeof(buf));
    return QString::fromUtf8(buf);
}

// Clockwise quarter turns (0, 90, 180, 270) the display matrix of a stream asks for, as
// phones record it.
int rotationOf(const AVStream* st)
{
    const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise))
        return 0;
    const int degrees = int(std::lround(-counterClockwise / 90.0)) * 90;
    return ((degrees % 360) + 360) % 360;
}

QTime msToTime(qint64 ms)
{
    return QTime(0, 0).addMSecs(int(qBound<qint64>(0, ms, 24 * 3600 * 1000 - 1)));
}

QHash<QString, QString> metadataOf(AVDictionary* dict)
{
    QHash<QString, QString> m;
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
        m.insert(QString::fromUtf8(e->key), QString::fromUtf8(e->value));
    return m;
}
} // namespace

void quietFFmpegLog()
{
    // Broken input makes decoders log every damaged packet; the player reports one error.
    av_log_set_level(AV_LOG_FATAL);
}

void PlaybackState::post(int event, qint64 value, int serial)
{
    if (AVPlayer* p = player.data())
        QMetaObject::invokeMethod(p, "onPipelineEvent", Qt::QueuedConnection, Q_ARG(int, event | (generation << 8)),
                                  Q_ARG(qint64, value), Q_ARG(int, serial));
}

void PlaybackState::decodeFailed(bool video, int ffmpegError)
{
    // A damaged packet is skipped and the next key frame recovers; this many in a row
    // means the stream cannot be decoded at all.
    constexpr int kMaxErrorsInRow = 100;
    qint64 total;
    {
        std::lock_guard<std::mutex> lock(statsMutex);
        total = ++(video ? statistics.video : statistics.audio).decode_errors;
    }
    if (total == 1)
        qWarning("%s decoder: a packet cannot be decoded (%s); skipped", video ? "video" : "audio",
                 qPrintable(ffError(ffmpegError)));
    if (++(video ? videoErrorsInRow : audioErrorsInRow) == kMaxErrorsInRow) {
        qWarning("%s decoder: %d packets in a row cannot be decoded (%lld in all)", video ? "video" : "audio",
                 kMaxErrorsInRow, total);
        post(EventDecodeFailed, ffmpegError);
    }
}

QString Demuxer::toUrl(const QString& file)
{
    // Anything with a scheme of two or more letters is a URL; "C:/x" and plain paths are files.
    const int colon = file.indexOf(QLatin1Char(':'));
    if (file.startsWith(QLatin1String("file:")))
        return QStringLiteral("file:") + QUrl(file).toLocalFile();
    if (colon > 1 && file.midRef(colon, 3) == QLatin1String("://"))
        return file;
    return QStringLiteral("file:") + file;
}

const char* Demuxer::protocolsFor(const QString& url)
{
    const QString scheme = url.left(qMax(0, url.indexOf(QLatin1Char(':')))).toLower();
    if (scheme == QLatin1String("file"))
        return kLocalProtocols;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return kHttpProtocols;
    if (scheme == QLatin1String("rtmp") || scheme == QLatin1String("rtmps"))
        return kRtmpProtocols;
    if (scheme == QLatin1String("rtmpt"))
        return kRtmptProtocols;
    if (scheme == QLatin1String("udp") || scheme == QLatin1String("rtp"))
        return kPacketProtocols;
    return kNetworkProtocols;
}

void Demuxer::buildOptions(const QVariantHash& options, const QString& url, AVDictionary** dict)
{
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (it.key() == QLatin1String("protocol_whitelist"))
            continue;  // fixed below
        av_dict_set(dict, it.key().toUtf8().constData(), it.value().toString().toUtf8().constData(), 0);
    }
    av_dict_set(dict, "protocol_whitelist", protocolsFor(url), 0);
}

int Demuxer::openFormat(AVFormatContext** fmt, const QString& url, AVDictionary** dict, qint64 reconnectWindowMs)
{
    const QByteArray name = url.toUtf8();
    if (!isHttpUrl(name.constData()))
        return avformat_open_input(fmt, name.constData(), nullptr, dict);
    // The medium is asked for once: its answer tells whether it can be asked for again.
    AVIOContext* pb = nullptr;
    int ret = HttpInput::open(&pb, name.constData(), dict, (*fmt)->interrupt_callback, reconnectWindowMs);
    if (ret < 0) {
        avformat_free_context(*fmt);
        *fmt = nullptr;
        return ret;
    }
    (*fmt)->pb = pb;
    ret = avformat_open_input(fmt, name.constData(), nullptr, dict);
    if (ret < 0)
        HttpInput::close(&pb);  // the library freed the format context, not the caller's I/O
    return ret;
}

void Demuxer::closeFormat(AVFormatContext** fmt)
{
    AVIOContext* pb = *fmt && ((*fmt)->flags & AVFMT_FLAG_CUSTOM_IO) ? (*fmt)->pb : nullptr;
    avformat_close_input(fmt);
    HttpInput::close(&pb);
}

int Demuxer::findStreamInfo(AVFormatContext* fmt, QString* error)
{
    // A stream found while reading (FLV, MPEG-TS) gets a decoder that no option reaches: no
    // single buffer is allowed to be larger than a DCI 8K frame of four bytes a pixel (a
    // picture converted to RGB), so a plane of the far bigger frame a lying header asks for
    // is never allocated. A plane of the largest real frame (8192x8192, 16 bits) stays below
    // it; that frame in RGB does not, and goes to a renderer in its own format or scaled.
    constexpr size_t kMaxBufferBytes = size_t(8192) * 4320 * 4 + (16 << 20);
    static const bool allocBounded = (av_max_alloc(kMaxBufferBytes), true);
    Q_UNUSED(allocBounded);
    auto tooLarge = [fmt, error] {
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVStream* st = fmt->streams[i];
            const AVCodecParameters* p = st->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)
                && qint64(p->width) * p->height > kMaxFramePixels) {
                *error = QStringLiteral("a frame of %1x%2 is larger than any real video").arg(p->width).arg(p->height);
                return true;
            }
        }
        return false;
    };
    // a header read at the open (MP4, Matroska) already names the size: no decoder sees it
    if (tooLarge())
        return AVERROR_INVALIDDATA;
    // The decoders of the streams known now refuse a bigger frame before they allocate
    // anything for it.
    std::vector<AVDictionary*> options(fmt->nb_streams, nullptr);
    for (AVDictionary*& o : options)
        av_dict_set_int(&o, "max_pixels", kMaxFramePixels, 0);
    const int ret = avformat_find_stream_info(fmt, options.empty() ? nullptr : options.data());
    for (AVDictionary*& o : options)
        av_dict_free(&o);
    return ret >= 0 && tooLarge() ? AVERROR_INVALIDDATA : ret;
}

qint64 Demuxer::nowMs() const
{
    return av_gettime_relative() / 1000;
}

void Demuxer::beginIo()
{
    m_state->ioStartedMs = nowMs();
    m_state->stallReported = false;
}

bool Demuxer::openInput(AVFormatContext** ctx, const QString& url, InputCut* cut)
{
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->interrupt_callback.callback = interruptCallback;
    fmt->interrupt_callback.opaque = m_state;
    AVDictionary* dict = nullptr;
    buildOptions(m_state->formatOptions, url, &dict);
    // With the player's interrupt on time-out, that time-out ends the asking again.
    const qint64 timeoutMs = m_state->interruptTimeoutMs;
    const qint64 window = m_state->interruptOnTimeout && timeoutMs > 0 ? 0 : timeoutMs > 0 ? timeoutMs : kReconnectWindowMs;
    beginIo();
    int ret = openFormat(&fmt, url, &dict, window);
    av_dict_free(&dict);
    if (ret < 0) {
        m_state->setErrorText(ffError(ret));
        m_state->ioStartedMs = -1;
        m_state->post(EventOpenFailed, m_state->timedOut ? AVError::ReadTimedout : AVError::OpenError, ret);
        return false;
    }
    beginIo();
    QString tooLarge;
    ret = findStreamInfo(fmt, &tooLarge);
    m_state->ioStartedMs = -1;
    if (ret < 0 || m_state->abort) {
        if (!tooLarge.isEmpty())
            qWarning("Demuxer: %s; the medium is refused", qPrintable(tooLarge));
        m_state->setErrorText(tooLarge.isEmpty() ? ffError(ret) : tooLarge);
        closeFormat(&fmt);
        m_state->post(EventOpenFailed, m_state->timedOut ? AVError::ReadTimedout : AVError::FindStreamInfoError, ret);
        return false;
    }
    cut->opened(fmt);
    m_jumps[cut == &m_cut[0] ? 0 : 1].opened(fmt);
    *ctx = fmt;
    return true;
}

bool Demuxer::openDecoders()
{
    PlaybackState* s = m_state;
    AVFormatContext* fmt = s->format;
    // only a stream the input adds later is looked at again (videoAppeared)
    m_triedVideo.assign(fmt->nb_streams, true);
    s->videoStream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s->videoStream >= 0 && (fmt->streams[s->videoStream]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        s->videoStream = -1;
    AVFormatContext* afmt = s->audioFormat ? s->audioFormat : fmt;
    for (unsigned i = 0; i < afmt->nb_streams; ++i)
        if (afmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            s->audioStreams.push_back(int(i));
    if (s->videoStream < 0 && s->audioStreams.empty()) {
        s->setErrorText(QStringLiteral("no audio or video stream"));
        s->post(EventOpenFailed, AVError::StreamNotFound);
        return false;
    }
    int wanted = s->audioIndex;
    if (wanted < 0 || wanted >= int(s->audioStreams.size())) {
        const int best = av_find_best_stream(afmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        wanted = 0;
        for (size_t i = 0; i < s->audioStreams.size(); ++i)
            if (s->audioStreams[i] == best)
                wanted = int(i);
    }
    s->audioIndex = s->audioStreams.empty() ? -1 : wanted;

    QString videoError;
    if (s->videoStream >= 0 && !openVideo(s->videoStream, &videoError))
        s->videoStream = -1;
    if (s->audioIndex >= 0) {
        AVStream* st = afmt->streams[s->audioStreams[size_t(s->audioIndex)]];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
        AVDictionary* opts = nullptr;
        const QVariantHash audioOpts = s->audioCodecOptions;
        for (auto it = audioOpts.cbegin(); it != audioOpts.cend(); ++it)
            if (it.value().canConvert<QString>() && it.value().type() != QVariant::Hash)
                av_dict_set(&opts, it.key().toUtf8().constData(), it.value().toString().toUtf8().constData(), 0);
        if (!ctx || avcodec_parameters_to_context(ctx, st->codecpar) < 0 || avcodec_open2(ctx, codec, &opts) < 0) {
            avcodec_free_context(&ctx);
            s->audioIndex = -1;
        } else {
            s->audioCodec = ctx;
            s->audioTimeBase = av_q2d(st->time_base);
            s->audioPackets.setTimeBase(s->audioTimeBase);
        }
        av_dict_free(&opts);
    }
    if (s->videoStream < 0 && s->audioIndex < 0) {
        s->setErrorText(videoError.isEmpty() ? QStringLiteral("no decoder can open the streams") : videoError);
        s->post(EventOpenFailed, AVError::OpenCodecError);
        return false;
    }
    return true;
}

bool Demuxer::openVideo(int index, QString* error)
{
    PlaybackState* s = m_state;
    AVStream* st = s->format->streams[index];
    QVector<VideoDecoderId> ids = s->priority;
    if (!ids.contains(VideoDecoderId_FFmpeg))
        ids.append(VideoDecoderId_FFmpeg);  // the software decoder is the last resort
    for (VideoDecoderId id : ids) {
        VideoDecoder* dec = VideoDecoder::create(id);
        if (!dec)
            continue;
        dec->setOptions(s->videoCodecOptions.value(dec->name()).toHash());
        if (dec->open(st->codecpar)) {
            s->videoDecoder = dec;
            break;
        }
        *error = dec->errorString();
        delete dec;
    }
    if (!s->videoDecoder)
        return false;
    s->videoTimeBase = av_q2d(st->time_base);
    s->videoPackets.setTimeBase(s->videoTimeBase);
    const AVRational fr = av_guess_frame_rate(s->format, st, nullptr);
    s->frameRate = fr.den > 0 ? av_q2d(fr) : 0;
    return true;
}

bool Demuxer::videoAppeared(const AVPacket* pkt)
{
    PlaybackState* s = m_state;
    const int index = pkt->stream_index;
    if (s->videoStream >= 0 || index < 0 || unsigned(index) >= s->format->nb_streams)
        return false;
    const AVStream* st = s->format->streams[index];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return false;
    if (size_t(index) >= m_triedVideo.size())
        m_triedVideo.resize(size_t(index) + 1, false);
    if (m_triedVideo[size_t(index)])
        return false;
    m_triedVideo[size_t(index)] = true;
    QString error;
    if (qint64(st->codecpar->width) * st->codecpar->height > kMaxFramePixels) {
        qWarning("Demuxer: a video stream that appeared names a frame of %dx%d; it is not shown",
                 st->codecpar->width, st->codecpar->height);
        return false;
    }
    if (!openVideo(index, &error)) {
        qWarning("Demuxer: a video stream that appeared cannot be decoded (%s)", qPrintable(error));
        return false;
    }
    int rotation = 0;
    {
        std::lock_guard<std::mutex> lock(s->statsMutex);
        rotation = describeVideo(index, &s->statistics, s->mediaDuration);
    }
    // its pictures are shown from its first key frame on; the sound already plays
    m_lateKeyWait = true;
    m_lateDropped = 0;
    {
        // what the decode thread of the stream reads, handed over to the player that starts it
        std::lock_guard<std::mutex> lock(s->demuxMutex);
        s->videoStream = index;
    }
    s->post(EventVideoAppeared, rotation);
    return true;
}

int Demuxer::describeVideo(int index, Statistics* st, qint64 mediaDurationMs) const
{
    const PlaybackState* s = m_state;
    const AVStream* vs = s->format->streams[index];
    const AVCodecParameters* p = vs->codecpar;
    AVCodecContext* ctx = s->videoDecoder->codecContext();
    st->video.available = true;
    st->video.codec = QString::fromLatin1(avcodec_get_name(p->codec_id));
    const AVCodecDescriptor* desc = avcodec_descriptor_get(p->codec_id);
    st->video.codec_long = desc && desc->long_name ? QString::fromLatin1(desc->long_name) : st->video.codec;
    st->video.decoder = s->videoDecoder->name();
    st->video.decoder_detail = s->videoDecoder->description();
    st->video.start_time = msToTime(vs->start_time != AV_NOPTS_VALUE ? qint64(vs->start_time * s->videoTimeBase * 1000) : 0);
    st->video.total_time = msToTime(vs->duration > 0 ? qint64(vs->duration * s->videoTimeBase * 1000) : mediaDurationMs);
    st->video.bit_rate = int(p->bit_rate);
    st->video.frames = vs->nb_frames;
    st->video.frame_rate = s->frameRate;
    st->video.metadata = metadataOf(vs->metadata);
    st->video_only.width = p->width;
    st->video_only.height = p->height;
    st->video_only.coded_width = ctx ? ctx->coded_width : p->width;
    st->video_only.coded_height = ctx ? ctx->coded_height : p->height;
    st->video_only.gop_size = ctx ? ctx->gop_size : 0;
    const char* pix = av_get_pix_fmt_name(AVPixelFormat(p->format));
    st->video_only.pix_fmt = pix ? QString::fromLatin1(pix) : QString();
    return st->video_only.rotate = rotationOf(vs);
}

void Demuxer::fillStatistics()
{
    PlaybackState* s = m_state;
    AVFormatContext* fmt = s->format;
    PlaybackState::Opened opened;
    opened.mediaStart = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time / 1000 : 0;
    if (s->videoStream >= 0) {
        const AVStream* vs = fmt->streams[s->videoStream];
        if (vs->start_time != AV_NOPTS_VALUE)
            opened.videoStart = qint64(vs->start_time * s->videoTimeBase * 1000);
    }
    // Streaming protocols carry no length worth trusting (an FLV header may name one).
    static const char* const liveSchemes[] = {"rtmp", "rtmps", "rtmpt", "udp", "rtp"};
    bool live = fmt->duration <= 0;
    for (const char* scheme : liveSchemes)
        live = live || s->url.startsWith(QLatin1String(scheme) + QLatin1Char(':'));
    opened.mediaDuration = live ? 0 : fmt->duration / 1000;
    m_readAhead = s->bufferValue <= 0 && !live && isHttpUrl(toUrl(s->url).toUtf8().constData());
    // A playlist's demuxer seeks by opening the segment at the time: whether the playlist
    // itself could be read again at an offset does not matter (a server that answers it
    // without ranges). It says when it cannot seek (a live list has no length, above).
    const bool ownInputs = (fmt->iformat->flags & AVFMT_NOFILE) || std::strcmp(fmt->iformat->name, "hls") == 0
                           || std::strcmp(fmt->iformat->name, "dash") == 0;
    if (ownInputs)
        opened.seekable = !live && !(fmt->ctx_flags & AVFMTCTX_UNSEEKABLE);
    else
        opened.seekable = !live && fmt->pb && (fmt->pb->seekable & AVIO_SEEKABLE_NORMAL);

    Statistics st;
    st.url = s->url;
    st.format = QString::fromLatin1(fmt->iformat->name);
    st.bit_rate = int(fmt->bit_rate);
    st.start_time = msToTime(opened.mediaStart);
    st.duration = msToTime(opened.mediaDuration);
    st.metadata = metadataOf(fmt->metadata);
    if (s->videoStream >= 0)
        opened.rotation = describeVideo(s->videoStream, &st, opened.mediaDuration);
    if (s->audioIndex >= 0) {
        AVFormatContext* afmt = s->audioFormat ? s->audioFormat : fmt;
        AVStream* as = afmt->streams[s->audioStreams[size_t(s->audioIndex)]];
        const AVCodecParameters* p = as->codecpar;
        st.audio.available = true;
        st.audio.codec = QString::fromLatin1(avcodec_get_name(p->codec_id));
        const AVCodecDescriptor* desc = avcodec_descriptor_get(p->codec_id);
        st.audio.codec_long = desc && desc->long_name ? QString::fromLatin1(desc->long_name) : st.audio.codec;
        st.audio.decoder = QString::fromLatin1(s->audioCodec->codec->name);
        st.audio.decoder_detail = QString::fromLatin1(s->audioCodec->codec->long_name);
        st.audio.start_time = msToTime(as->start_time != AV_NOPTS_VALUE ? qint64(as->start_time * s->audioTimeBase * 1000) : 0);
        st.audio.total_time = msToTime(as->duration > 0 ? qint64(as->duration * s->audioTimeBase * 1000) : opened.mediaDuration);
        st.audio.bit_rate = int(p->bit_rate);
        st.audio.frames = as->nb_frames;
        st.audio.metadata = metadataOf(as->metadata);
        st.audio_only.sample_rate = p->sample_rate;
        st.audio_only.channels = p->ch_layout.nb_channels;
        char layout[128] = {0};
        av_channel_layout_describe(&p->ch_layout, layout, sizeof(layout));
        st.audio_only.channel_layout = QString::fromLatin1(layout);
        const char* sf = av_get_sample_fmt_name(AVSampleFormat(p->format));
        st.audio_only.sample_fmt = sf ? QString::fromLatin1(sf) : QString();
        st.audio_only.frame_size = p->frame_size;
        st.audio_only.block_align = p->block_align;
        if (p->frame_size > 0 && p->sample_rate > 0)
            st.audio.frame_rate = qreal(p->sample_rate) / p->frame_size;
    }
    s->setOpened(opened);
    std::lock_guard<std::mutex> lock(s->statsMutex);
    const Statistics::VideoOnly keepHistory = s->statistics.video_only;
    s->statistics = st;
    // keep the shared display-rate history of the player
    Statistics::VideoOnly& v = s->statistics.video_only;
    Statistics::VideoOnly h = keepHistory;
    h.width = v.width; h.height = v.height; h.coded_width = v.coded_width; h.coded_height = v.coded_height;
    h.gop_size = v.gop_size; h.pix_fmt = v.pix_fmt; h.rotate = v.rotate;
    v = h;
}

bool Demuxer::open()
{
    PlaybackState* s = m_state;
    if (!openInput(&s->format, toUrl(s->url), &m_cut[0]))
        return false;
    if (!s->externalAudio.isEmpty() && !openInput(&s->audioFormat, toUrl(s->externalAudio), &m_cut[1]))
        return false;
    if (!openDecoders())
        return false;
    fillStatistics();
    return true;
}

qint64 Demuxer::maxQueueBytes() const
{
    return m_readAhead ? kReadAheadBytes : kMaxQueueBytes;
}

bool Demuxer::queuesFull() const
{
    const PlaybackState* s = m_state;
    if (s->videoPackets.bytes() + s->audioPackets.bytes() > maxQueueBytes())
        return true;
    if (!m_readAhead)
        return bufferFilled();
    const bool hasVideo = s->videoStream >= 0;
    const bool hasAudio = s->audioIndex >= 0;
    if ((hasVideo && s->videoPackets.packets() >= kReadAheadPackets)
        || (hasAudio && s->audioPackets.packets() >= kReadAheadPackets))
        return true;
    return (!hasVideo || s->videoPackets.durationMs() >= kReadAheadMs)
           && (!hasAudio || s->audioPackets.durationMs() >= kReadAheadMs);
}

bool Demuxer::bufferFilled() const
{
    const PlaybackState* s = m_state;
    const bool hasVideo = s->videoStream >= 0;
    const bool hasAudio = s->audioIndex >= 0;
    if (s->videoPackets.bytes() + s->audioPackets.bytes() > kMaxQueueBytes)
        return true;
    auto enough = [s](const PacketQueue& q) {
        switch (s->bufferMode) {
        case BufferPackets:
            if (s->bufferValue > 0)
                return q.packets() >= s->bufferValue;
            return q.durationMs() >= kAutoBufferMs || q.packets() > 100;
        case BufferBytes:
            return q.bytes() >= (s->bufferValue > 0 ? s->bufferValue : 1024 * 1024);
        case BufferTime:
        default:
            return q.durationMs() >= (s->bufferValue > 0 ? s->bufferValue : kAutoBufferMs) || q.packets() > 1000;
        }
    };
    return (!hasVideo || enough(s->videoPackets)) && (!hasAudio || enough(s->audioPackets));
}

bool Demuxer::audioStarving(bool audioInputEnded) const
{
    // A hard upper bound still holds so that a broken file cannot fill the memory.
    const PlaybackState* s = m_state;
    return s->audioIndex >= 0 && !audioInputEnded && s->audioPackets.packets() == 0 && !s->eofSent
           && s->videoPackets.bytes() + s->audioPackets.bytes() < 2 * maxQueueBytes();
}

void Demuxer::reportBuffering(bool force)
{
    PlaybackState* s = m_state;
    if (s->underrun.exchange(false))
        rebuffer();  // the player ran dry: report the refill again
    if (m_buffered && !force)
        return;
    if (force || bufferFilled()) {
        if (!m_buffered) {
            m_buffered = true;
            s->post(EventBuffered);
        }
        return;
    }
    // progress: the fuller of the measures the buffer setting uses
    const qint64 target = s->bufferMode == BufferTime && s->bufferValue > 0 ? s->bufferValue : kAutoBufferMs;
    const PacketQueue& q = s->videoStream >= 0 ? s->videoPackets : s->audioPackets;
    const int progress = int(qBound<qint64>(0, q.durationMs() * 1000 / qMax<qint64>(1, target), 999));
    if (progress / 10 != m_lastProgress / 10) {
        m_lastProgress = progress;
        s->post(EventBuffering, progress);
    }
}

void Demuxer::rebuffer()
{
    m_buffered = false;
    m_lastProgress = -1;
}

bool Demuxer::seekInput(qint64 ms)
{
    AVFormatContext* fmt = m_state->format;
    const int64_t ts = ms * 1000;
    int ret = avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0);
    if (ret < 0)
        ret = av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD);
    return ret >= 0;
}

qint64 Demuxer::readToKeyFrame(qint64 untilMs, std::vector<AVPacket*>* kept, bool* ended)
{
    PlaybackState* s = m_state;
    qint64 bytes = 0;
    *ended = false;
    while (!s->abort && bytes < kMaxQueueBytes) {
        AVPacket* pkt = av_packet_alloc();
        beginIo();
        if (av_read_frame(s->format, pkt) < 0) {
            av_packet_free(&pkt);
            *ended = true;
            return INT64_MIN;  // the loop reads the end (or the error) again
        }
        bytes += pkt->size;
        kept->push_back(pkt);
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const qint64 ms = ts != AV_NOPTS_VALUE ? qint64(ts * av_q2d(s->format->streams[pkt->stream_index]->time_base) * 1000)
                                                : INT64_MIN;
        if (pkt->stream_index == s->videoStream && (pkt->flags & AV_PKT_FLAG_KEY))
            return ms;
        if (ms > untilMs)
            break;
    }
    return INT64_MIN;
}

void Demuxer::doSeek(const SeekRequest& seek)
{
    PlaybackState* s = m_state;
    std::vector<AVPacket*> kept;
    auto forget = [&kept] {
        for (AVPacket*& p : kept)
            av_packet_free(&p);
        kept.clear();
    };
    const qint64 halfFrame = s->frameRate > 0 ? qint64(500.0 / s->frameRate) : 20;
    beginIo();
    const bool seeked = seekInput(seek.target);
    if (seeked && s->videoStream >= 0) {
        // Without an index (MPEG-TS/PS) a seek lands on a time, not on a key frame, and the
        // picture would start at the next one: seek earlier until the first key frame read
        // lies at or before the target. In the last GOP the search reaches the end without a
        // key frame: that too seeks earlier.
        qint64 at = seek.target;
        qint64 back = kSeekBackMs;
        for (int tries = 1;; ++tries) {
            bool ended = false;
            const qint64 key = readToKeyFrame(seek.target + kKeySearchMs, &kept, &ended);
            const bool found = key != INT64_MIN ? key <= seek.target + halfFrame : !ended;
            if (found || at < s->mediaStart || tries == kMaxSeekTries || s->abort)
                break;
            forget();
            at = seek.target - back;
            back *= 2;
            if (!seekInput(at)) {
                seekInput(seek.target);  // back where the first search began
                break;
            }
        }
    }
    if (s->audioFormat)
        avformat_seek_file(s->audioFormat, -1, INT64_MIN, seek.target * 1000, seek.target * 1000, 0);
    s->ioStartedMs = -1;
    const int serial = s->videoPackets.flush();
    const int audioSerial = s->audioPackets.flush();
    if (s->audio)
        s->audio->clear(audioSerial);
    s->eofSent = false;
    s->readFailed = 0;
    s->inputCut = 0;
    s->timedOut = false;
    m_readTo[0] = m_readTo[1] = INT64_MIN;
    m_cut[0].seeked();
    m_cut[1].seeked();
    m_jumps[0].seeked();
    m_jumps[1].seeked();
    m_start.end();
    m_lateKeyWait = false;
    // what the search read, from the key frame on for the picture
    const AVPacket* key = nullptr;
    for (AVPacket* p : kept)
        if (!key && p->stream_index == s->videoStream && (p->flags & AV_PKT_FLAG_KEY))
            key = p;
    const bool keyFound = key != nullptr;
    // A key frame after the target (a medium that starts between key frames, seeked to its
    // start): the picture starts there, and the sound with it.
    const int64_t keyTs = key ? (key->pts != AV_NOPTS_VALUE ? key->pts : key->dts) : AV_NOPTS_VALUE;
    const qint64 keyMs = keyTs != AV_NOPTS_VALUE ? qint64(keyTs * av_q2d(s->format->streams[key->stream_index]->time_base) * 1000)
                                                 : INT64_MIN;
    s->pictureStart = keyMs != INT64_MIN && keyMs > seek.target + halfFrame ? keyMs : INT64_MIN;
    bool atKey = !keyFound;
    for (AVPacket*& p : kept) {
        if (p->stream_index == s->videoStream)
            atKey = atKey || (p->flags & AV_PKT_FLAG_KEY);
        if (atKey || p->stream_index != s->videoStream)
            dispatch(p, 0);
        av_packet_free(&p);
    }
    rebuffer();
    s->post(EventSeekDone, seek.id, serial);
}

void Demuxer::dispatch(AVPacket* pkt, int which)
{
    PlaybackState* s = m_state;
    AVFormatContext* fmt = which == 0 ? s->format : s->audioFormat;
    if (which == 0 && s->videoStream < 0)
        videoAppeared(pkt);
    m_cut[which].packet(pkt);
    if (m_jumps[which].packet(fmt, pkt))
        s->timestampsMoved = true;
    m_bytesWindow += pkt->size;
    const qint64 now = nowMs();
    if (now - m_windowStart >= 500) {
        s->bytesPerSecond = m_bytesWindow * 1000.0 / double(now - m_windowStart);
        m_bytesWindow = 0;
        m_windowStart = now;
    }
    const bool fromAudioInput = which == 1;
    if (pkt->dts != AV_NOPTS_VALUE || pkt->pts != AV_NOPTS_VALUE) {
        const AVStream* st = fmt->streams[pkt->stream_index];
        const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
        m_readTo[which] = qMax(m_readTo[which], qint64(ts * av_q2d(st->time_base) * 1000));
    }
    const int audioStream = s->audioIndex >= 0 ? s->audioStreams[size_t(s->audioIndex.load())] : -1;
    const bool video = !fromAudioInput && pkt->stream_index == s->videoStream;
    const bool audio = !video && fromAudioInput == (s->audioFormat != nullptr) && pkt->stream_index == audioStream;
    if (m_start.waiting() && (video || audio)) {
        const double tb = av_q2d(fmt->streams[pkt->stream_index]->time_base) * 1000;
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const qint64 ms = ts != AV_NOPTS_VALUE ? qint64(ts * tb) : INT64_MIN;
        std::vector<AVPacket*> released;
        bool keep = false;
        if (video) {
            keep = m_start.video(pkt, ms, &released);
            if (!m_start.waiting() && m_start.pictureStart() != INT64_MIN)
                s->pictureStart = m_start.pictureStart();
        } else {
            m_start.audio(pkt, ms, ms == INT64_MIN ? INT64_MIN : ms + qint64(pkt->duration * tb), &released);
        }
        queueReleased(&released);
        if (!keep) {
            av_packet_unref(pkt);
            return;
        }
    }
    if (video && m_lateKeyWait) {
        // a stream that appeared mid-way: what comes before its first key frame cannot be
        // decoded; a stream that marks none is let through after as many as a wait allows
        if (!(pkt->flags & AV_PKT_FLAG_KEY) && ++m_lateDropped <= KeyFrameStart::kMaxPackets) {
            av_packet_unref(pkt);
            return;
        }
        m_lateKeyWait = false;
    }
    if (video) {
        s->videoPackets.put(av_packet_clone(pkt));
    } else if (audio) {
        s->audioPackets.put(av_packet_clone(pkt));
    }
    av_packet_unref(pkt);
}

void Demuxer::queueReleased(std::vector<AVPacket*>* released)
{
    for (AVPacket* p : *released)
        if (p)
            m_state->audioPackets.put(p);
    released->clear();
}

void Demuxer::loop()
{
    PlaybackState* s = m_state;
    AVPacket* pkt = av_packet_alloc();
    AVFormatContext* inputs[2] = {s->format, s->audioFormat};
    bool inputEof[2] = {false, !s->audioFormat};
    m_windowStart = nowMs();
    // Beside a separate sound file the sound is read ahead of the picture, so nothing waits
    // for the picture there.
    if (s->videoStream >= 0 && !s->audioFormat)
        m_start.begin();
    while (!s->abort) {
        SeekRequest seek;
        {
            std::unique_lock<std::mutex> lock(s->demuxMutex);
            // Sleep while at the end or full; decoders, seeks and stop wake us.
            if (!s->seek.pending && (s->eofSent || (queuesFull() && !audioStarving(inputEof[1])))) {
                if (!s->eofSent)
                    reportBuffering(true);
                s->demuxCond.wait_for(lock, std::chrono::milliseconds(kFullWaitMs));
                continue;
            }
            seek = s->seek;
            s->seek.pending = false;
        }
        if (seek.pending) {
            doSeek(seek);
            inputEof[0] = false;
            inputEof[1] = !s->audioFormat;
            continue;
        }
        // With an external audio file, read the input that is behind in time, and the
        // audio when it runs dry: the clock follows the audio.
        int which = 0;
        if (s->audioFormat) {
            which = m_readTo[1] < m_readTo[0] || audioStarving(inputEof[1]) ? 1 : 0;
            if (inputEof[which])
                which = 1 - which;
        }
        beginIo();
        const int ret = av_read_frame(inputs[which], pkt);
        s->ioStartedMs = -1;
        if (s->abort)
            break;
        if (s->stallReported)
            rebuffer();  // the read came back after StalledMedia
        if (ret < 0) {
            if (ret == AVERROR(EAGAIN))
                continue;
            AVIOContext* pb = inputs[which]->pb;
            if (s->timedOut) {
                // the input gave nothing within the time-out: what was read plays, then the
                // playback ends with the time-out
                s->readFailed = ret;
                inputEof[0] = inputEof[1] = true;
            } else if (pb && pb->error < 0 && pb->error != AVERROR_EOF) {
                // the reading failed (a connection lost for longer than it was asked for
                // again, a disk): the playback ends with that error once what was read played
                s->readFailed = pb->error;
            } else if (m_cut[which].cutShort(inputs[which], ret)) {
                // A file cut short (a download that stopped halfway) is no error: what it
                // holds plays and the playback ends.
                qWarning("Demuxer: the %s input breaks off before its end (%s); what it holds is played",
                         which == 0 ? "main" : "audio", qPrintable(ffError(ret)));
                s->inputCut = ret != AVERROR_EOF ? ret : AVERROR_INVALIDDATA;
            }
            inputEof[which] = true;
            if (inputEof[0] && inputEof[1]) {
                std::vector<AVPacket*> released;
                m_start.release(&released);
                queueReleased(&released);
                if (s->videoStream >= 0)
                    s->videoPackets.put(nullptr);
                if (s->audioIndex >= 0)
                    s->audioPackets.put(nullptr);
                s->eofSent = true;
                reportBuffering(true);
                s->post(EventEndOfStream);
            }
            continue;
        }
        dispatch(pkt, which);
        reportBuffering(false);
    }
    av_packet_free(&pkt);
}

void Demuxer::run()
{
    PlaybackState* s = m_state;
    if (!open())
        return;
    s->post(EventOpened);
    {
        std::unique_lock<std::mutex> lock(s->demuxMutex);
        s->demuxCond.wait(lock, [s] { return s->go || s->abort.load(); });
    }
    if (s->abort)
        return;
    if (s->startPosition > s->mediaStart && s->seekable) {
        std::lock_guard<std::mutex> lock(s->demuxMutex);
        if (!s->seek.pending)
            s->seek = SeekRequest{true, s->startPosition, true, false};
    }
    loop();
}

} // namespace QtAV
