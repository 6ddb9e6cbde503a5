/*
 * Serves preview pictures on a worker thread. request() drops any request whose serial is no
 * longer the newest. open() keeps one demuxer and decoder per file and reopens only when the file
 * changes. frameAt() seeks, decodes up to the wanted time and turns the frame into a scaled
 * QImage. FFmpeg's blocking I/O is stopped through interrupt() once the shared abort flag is set
 * or m_deadline has passed; each open and each frameAt renews that deadline.
 */
#include "previewdecoder.h"
#include "Demuxer.h"
#include "fferrortext.h"

#include <QtAV/VideoFrame.h>

#include <QDateTime>
#include <QVariantHash>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace QtAV {
namespace internal {

namespace {

// A stalled source gives up after this long.
constexpr qint64 kIoTimeoutMs = 10000;
// Upper bound of frames decoded for one request (a long GOP after the seek point).
constexpr int kMaxFrames = 600;

} // namespace

PreviewDecoder::PreviewDecoder(const std::atomic<int>* latest, const std::atomic<bool>* abort)
    : m_latest(latest), m_abort(abort)
{
}

PreviewDecoder::~PreviewDecoder()
{
    close();
}

int PreviewDecoder::interrupt(void* opaque)
{
    auto* self = static_cast<PreviewDecoder*>(opaque);
    // A non-zero return tells FFmpeg to abandon the blocking call.
    return self->m_abort->load() || QDateTime::currentMSecsSinceEpoch() > self->m_deadline;
}

void PreviewDecoder::close()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_codec);
    Demuxer::closeFormat(&m_format);
    m_stream = -1;
}

bool PreviewDecoder::open(const QString& file)
{
    // A failed open leaves m_format null, so asking for the same file again retries it.
    if (file == m_file && (m_format || file.isEmpty()))
        return true;
    close();
    m_file = file;
    if (file.isEmpty())
        return true;
    m_deadline = QDateTime::currentMSecsSinceEpoch() + kIoTimeoutMs;
    m_format = avformat_alloc_context();
    if (!m_format) {
        m_error = ffErrorText(AVERROR(ENOMEM));
        return false;
    }
    m_format->interrupt_callback = AVIOInterruptCB{&PreviewDecoder::interrupt, this};
    // Opened as the player opens media: plain paths through the file protocol, with the
    // player's protocol whitelist.
    AVDictionary* options = nullptr;
    const QString url = Demuxer::toUrl(file);
    Demuxer::buildOptions(QVariantHash(), url, &options);
    int ret = Demuxer::openFormat(&m_format, url, &options, kIoTimeoutMs);
    av_dict_free(&options);
    QString tooLarge;
    if (ret >= 0)
        ret = Demuxer::findStreamInfo(m_format, &tooLarge);
    const AVCodec* codec = nullptr;
    // The stream index and the error share ret: a negative index is the FFmpeg error and skips the
    // steps below.
    if (ret >= 0)
        ret = m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (ret >= 0) {
        m_codec = avcodec_alloc_context3(codec);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
        ret = m_codec && m_packet && m_frame ? 0 : AVERROR(ENOMEM);
    }
    if (ret >= 0) {
        ret = avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar);
        m_codec->pkt_timebase = m_format->streams[m_stream]->time_base;
        // Bounds the picture size the decoder accepts by the limit Demuxer exposes.
        m_codec->max_pixels = Demuxer::kMaxFramePixels;
    }
    if (ret >= 0)
        ret = avcodec_open2(m_codec, codec, nullptr);
    if (ret < 0) {
        m_error = tooLarge.isEmpty() ? ffErrorText(ret) : tooLarge;
        close();
        return false;
    }
    return true;
}

QImage PreviewDecoder::frameAt(qint64 ms, const QSize& fit, int serial, QString* error)
{
    if (!m_format) {
        *error = m_file.isEmpty() ? QStringLiteral("no file") : m_error;
        return QImage();
    }
    m_deadline = QDateTime::currentMSecsSinceEpoch() + kIoTimeoutMs;
    // ms is a media time, as the player's positions (which include the medium's start time)
    const AVStream* stream = m_format->streams[m_stream];
    const int64_t target = av_rescale_q(ms, AVRational{1, 1000}, stream->time_base);
    // Asks for a key frame at or before the target (max_ts = target), so decoding onward reaches
    // the target; if that fails, a backward seek is tried.
    if (avformat_seek_file(m_format, m_stream, INT64_MIN, target, target, 0) < 0)
        av_seek_frame(m_format, m_stream, target, AVSEEK_FLAG_BACKWARD);
    // Without the flush, frames buffered from the previous request would come out first.
    avcodec_flush_buffers(m_codec);

    VideoFrame last;
    int decoded = 0;
    bool draining = false;
    // Frames are received first, and a packet is read only on EAGAIN. At the end of input a null
    // packet drains the decoder, and the next result other than EAGAIN ends the loop. Each frame
    // overwrites last, so a time past the end yields the last frame decoded. A newer serial stops
    // the work at once.
    while (decoded < kMaxFrames && m_latest->load() == serial) {
        int ret = avcodec_receive_frame(m_codec, m_frame);
        if (ret == 0) {
            ++decoded;
            const int64_t pts = m_frame->best_effort_timestamp;
            last = VideoFrame(m_frame);
            av_frame_unref(m_frame);
            // A frame without a time cannot be compared with the target, so it is taken as it is.
            if (pts == AV_NOPTS_VALUE || pts >= target)
                break;
            continue;
        }
        if (ret != AVERROR(EAGAIN) || draining)
            break;
        ret = av_read_frame(m_format, m_packet);
        if (ret < 0) {
            draining = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream)
            avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
    }
    // A superseded request leaves the error empty, so request() emits nothing.
    if (!last.isValid()) {
        *error = m_latest->load() == serial ? QStringLiteral("no frame at %1 ms").arg(ms) : QString();
        return QImage();
    }
    // The width follows the display aspect ratio at the coded height: 720x576 at 16:9 gives
    // 1024x576, which KeepAspectRatio then fits into fit.
    QSize size(qRound(last.height() * last.displayAspectRatio()), last.height());
    if (fit.isValid() && !fit.isEmpty())
        size = size.scaled(fit, Qt::KeepAspectRatio);
    return last.toImage(size);
}

void PreviewDecoder::request(const QString& file, qint64 ms, int serial, QSize fit)
{
    if (m_latest->load() != serial)
        return;
    QString error;
    QImage image;
    if (open(file))
        image = frameAt(ms, fit, serial, &error);
    else
        error = m_error;
    if (!image.isNull())
        emit frameReady(image, serial);
    else if (!error.isEmpty())
        emit failed(error, serial);
}

} // namespace internal
} // namespace QtAV
