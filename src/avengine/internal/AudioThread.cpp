/*
 * Decodes the audio stream's packets and turns them into 16-bit sound in the output device's
 * format, timed in media milliseconds. run() takes packets from the audio queue, feeds the
 * decoder, and on each new serial resets the decoder and works out where the sound should start.
 * It then passes each frame through the player's filters and a libavfilter graph that buildGraph()
 * makes for the current speed, input and output format. output() drains that graph into the audio
 * output. A serial that no longer matches the queue's serial marks sound from before a seek or
 * stop, and that sound is dropped.
 */
#include "AudioThread.h"
#include "FilterChain.h"
#include "PlaybackState.h"
#include <QtAV/AudioFrame.h>
#include <QtAV/AudioOutput.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace QtAV {

namespace {
// A sound that starts this much later than the pass (or a seek target) gets silence before
// it; less is not seen against a picture.
constexpr qint64 kMinLeadingGapMs = 10;
// Silence is written in pieces of this much media time, so a seek or stop ends it soon.
constexpr qint64 kSilencePieceMs = 100;
} // namespace

AudioThread::~AudioThread()
{
    freeGraph();
    avcodec_free_context(&m_codec);
}

QByteArray AudioThread::tempoFilters(double speed)
{
    QByteArray f;
    // Example: speed 0.2 gives "atempo=0.5," twice, leaving 0.8, so the text is
    // "atempo=0.5,atempo=0.5,atempo=0.800000,"; speed 1.0 gives an empty string, and the trailing
    // comma joins the next filter in buildGraph().
    while (speed < 0.5) {
        f += "atempo=0.5,";
        speed /= 0.5;
    }
    if (qAbs(speed - 1.0) > 1e-6)
        f += "atempo=" + QByteArray::number(speed, 'f', 6) + ",";
    return f;
}

void AudioThread::flushGraph()
{
    // A null frame marks the end of input, so the graph releases the samples that atempo and
    // aresample still hold.
    if (av_buffersrc_add_frame(m_src, nullptr) < 0)
        qWarning("audio filter graph: flushing failed");
}

void AudioThread::freeGraph()
{
    avfilter_graph_free(&m_graph);
    m_src = m_sink = nullptr;
}

bool AudioThread::buildGraph(const AVFrame* in)
{
    freeGraph();
    const AudioFormat out = m_state->audio->audioFormat();
    const double speed = m_state->speed;
    m_graph = avfilter_graph_alloc();
    char layout[128] = {0};
    av_channel_layout_describe(&in->ch_layout, layout, sizeof(layout));
    const QByteArray srcArgs = QByteArray("sample_rate=") + QByteArray::number(in->sample_rate)
                               + ":sample_fmt=" + QByteArray(av_get_sample_fmt_name(AVSampleFormat(in->format)))
                               + ":channel_layout=" + QByteArray(layout) + ":time_base=1/" + QByteArray::number(in->sample_rate);
    // The source is told the input's rate, sample format and layout, with one tick per sample, so
    // a change in any of them needs a new graph (see run()).
    if (avfilter_graph_create_filter(&m_src, avfilter_get_by_name("abuffer"), "in", srcArgs.constData(), nullptr, m_graph) < 0
        || avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, m_graph) < 0) {
        freeGraph();
        return false;
    }
    QByteArray mix;
    // A format that names no channel count is taken as stereo.
    const int outChannels = out.channels() > 0 ? out.channels() : 2;
    switch (out.channelLayout()) {
    case AudioFormat::ChannelLayout_Left:
        mix = "aformat=channel_layouts=stereo,pan=stereo|c0=c0|c1=c0,";
        break;
    case AudioFormat::ChannelLayout_Right:
        mix = "aformat=channel_layouts=stereo,pan=stereo|c0=c1|c1=c1,";
        break;
    case AudioFormat::ChannelLayout_Center:
        mix = "aformat=channel_layouts=stereo,pan=stereo|c0=0.5*c0+0.5*c1|c1=0.5*c0+0.5*c1,";
        break;
    default:
        break;
    }
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, outChannels);
    char outLayoutName[128] = {0};
    av_channel_layout_describe(&outLayout, outLayoutName, sizeof(outLayoutName));
    av_channel_layout_uninit(&outLayout);
    // The chain is tempo, then the optional channel pick, then resampling to the device rate and
    // packed s16 in the default layout for the channel count, the format output() sizes its bytes
    // for.
    const QByteArray graph = tempoFilters(speed) + mix + "aresample=" + QByteArray::number(out.sampleRate())
                             + ",aformat=sample_fmts=s16:sample_rates=" + QByteArray::number(out.sampleRate())
                             + ":channel_layouts=" + QByteArray(outLayoutName);
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    outputs->name = av_strdup("in");
    outputs->filter_ctx = m_src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = m_sink;
    // The names tie the text's open ends to the buffer source ("in") and the sink ("out"); the
    // lists are freed whether or not parsing worked.
    int ret = avfilter_graph_parse_ptr(m_graph, graph.constData(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (ret >= 0)
        ret = avfilter_graph_config(m_graph, nullptr);
    if (ret < 0) {
        qWarning("AudioThread: cannot build the audio graph \"%s\"", graph.constData());
        freeGraph();
        return false;
    }
    // These are recorded so that run() can see when a frame or setting no longer matches and
    // rebuild the graph.
    m_graphSpeed = speed;
    m_graphOut = out;
    m_graphRate = in->sample_rate;
    m_graphFormat = in->format;
    m_graphChannels = in->ch_layout.nb_channels;
    // Output timing restarts at the next input frame, because the new graph starts with no
    // samples.
    m_basePts = -1;
    m_outSamples = 0;
    return true;
}

bool AudioThread::output(int serial)
{
    PlaybackState* s = m_state;
    AVFrame* f = av_frame_alloc();
    const int rate = m_graphOut.sampleRate();
    const double speed = m_graphSpeed;
    bool ok = true;
    while (ok && av_buffersink_get_frame(m_sink, f) >= 0) {
        const int bytes = f->nb_samples * f->ch_layout.nb_channels * 2;
        // Output samples cover speed times their own length in media time: at 48000 Hz and speed
        // 2, 1024 samples after base 5000 span 5000..5042.
        const qint64 start = m_basePts + qint64(m_outSamples * 1000.0 * speed / rate);
        // Samples are counted even when they are not written, so later times stay in step.
        m_outSamples += f->nb_samples;
        const qint64 end = m_basePts + qint64(m_outSamples * 1000.0 * speed / rate);
        // Sound from an old serial is still drained from the sink but never written.
        if (serial == s->audioPackets.serial())
            ok = s->audio->writeChunk(QByteArray(reinterpret_cast<const char*>(f->data[0]), bytes), start, end, serial);
        // A failed write returns false and stops the draining; frames still in the sink stay
        // there.
        av_frame_unref(f);
    }
    av_frame_free(&f);
    return ok;
}

bool AudioThread::reopenDecoder(int audioIndex)
{
    PlaybackState* s = m_state;
    AVFormatContext* afmt = s->audioFormat ? s->audioFormat : s->format;
    if (audioIndex < 0 || audioIndex >= int(s->audioStreams.size()))
        return false;
    AVStream* st = afmt->streams[s->audioStreams[size_t(audioIndex)]];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    // On failure the old decoder and its index stay in use, and the caller goes on with them.
    if (!ctx || avcodec_parameters_to_context(ctx, st->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return false;
    }
    avcodec_free_context(&m_codec);
    m_codec = ctx;
    m_decoderIndex = audioIndex;
    s->audioTimeBase = av_q2d(st->time_base);
    // The new stream may differ in rate or layout, so the next frame builds a new graph.
    freeGraph();
    return true;
}

bool AudioThread::trimFront(AVFrame* frame, qint64 ms)
{
    // Example: 25 ms at 48000 Hz skips 1200 samples; skipping every sample of the frame returns
    // false, so the caller drops it.
    const int skip = int(ms * frame->sample_rate / 1000);
    if (skip <= 0)
        return true;
    if (skip >= frame->nb_samples)
        return false;
    AVFrame* rest = av_frame_alloc();
    rest->format = frame->format;
    rest->sample_rate = frame->sample_rate;
    rest->nb_samples = frame->nb_samples - skip;
    if (av_channel_layout_copy(&rest->ch_layout, &frame->ch_layout) < 0 || av_frame_get_buffer(rest, 0) < 0
        || av_frame_copy_props(rest, frame) < 0
        || av_samples_copy(rest->extended_data, frame->extended_data, 0, skip, rest->nb_samples,
                           frame->ch_layout.nb_channels, AVSampleFormat(frame->format)) < 0) {
        av_frame_free(&rest);
        return true;  // kept whole: a few ms early at most
    }
    av_frame_unref(frame);
    av_frame_move_ref(frame, rest);
    av_frame_free(&rest);
    return true;
}

bool AudioThread::writeSilence(qint64 from, qint64 to, int serial)
{
    PlaybackState* s = m_state;
    const AudioFormat out = s->audio->audioFormat();
    const int frameBytes = 2 * (out.channels() > 0 ? out.channels() : 2);
    // Media time is divided by the speed to give device time: 100 ms at speed 2 and 48000 Hz is
    // 2400 samples, 9600 bytes in stereo.
    const double speed = s->speed > 0 ? double(s->speed) : 1.0;
    // A seek or stop ends the silence between pieces; only a failed write returns false.
    for (qint64 at = from; at < to && !s->abort && serial == s->audioPackets.serial();) {
        const qint64 end = qMin(to, at + kSilencePieceMs);
        const qint64 samples = qint64(double(end - at) / speed * out.sampleRate() / 1000.0);
        if (samples > 0
            && !s->audio->writeChunk(QByteArray(int(samples * frameBytes), '\0'), at, end, serial))
            return false;
        at = end;
    }
    return true;
}

void AudioThread::run()
{
    PlaybackState* s = m_state;
    // The state's pointer is cleared so that the decoder has only this owner.
    m_codec = s->audioCodec;
    s->audioCodec = nullptr;
    m_decoderIndex = s->audioIndex;
    AVFrame* frame = av_frame_alloc();
    int serial = -1;
    bool firstSerial = true;
    while (!s->abort) {
        PacketQueue::Item item;
        if (!s->audioPackets.get(&item, true))
            break;
        s->wakeDemuxer();
        // A new serial starts a pass or follows a seek: the decoder is reopened for a changed
        // track, or else flushed.
        if (item.serial != serial) {
            serial = item.serial;
            if (s->audioIndex != m_decoderIndex)
                reopenDecoder(s->audioIndex);
            else if (m_codec)
                avcodec_flush_buffers(m_codec);
            freeGraph();
            // where the picture starts: the pass's start, or an accurate seek's target (a
            // key-frame seek lands where the key frame is, unknown here), and never before
            // the video's first time stamp
            const qint64 target = s->dropBefore.load();
            // Without video there is nothing to line up with. After the first serial, only a seek
            // that set dropBefore gives a start.
            m_padFrom = s->videoStream < 0 ? INT64_MIN
                        : target != INT64_MIN ? target
                        : firstSerial        ? qMax(s->startPosition, s->mediaStart)
                                             : INT64_MIN;
            if (m_padFrom != INT64_MIN && s->videoStart != INT64_MIN)
                m_padFrom = qMax(m_padFrom, s->videoStart);
            // a stream joined between its key frames shows its first picture at the next (the
            // demux thread sets it for each start and seek before it queues their sound)
            if (m_padFrom != INT64_MIN && s->pictureStart != INT64_MIN)
                m_padFrom = qMax(m_padFrom, s->pictureStart.load());
            firstSerial = false;
        }
        // Packets from before the latest flush, or any packet when no decoder is open, are thrown
        // away.
        if (item.serial != s->audioPackets.serial() || !m_codec) {
            av_packet_free(&item.packet);
            continue;
        }
        // A null packet is the demuxer's end-of-stream mark; sending it puts the decoder into
        // draining.
        const bool drain = item.packet == nullptr;
        int sent = avcodec_send_packet(m_codec, item.packet);
        if (sent == AVERROR(EAGAIN)) {
            // frames left behind by an interrupted write (output closed): drop them
            while (avcodec_receive_frame(m_codec, frame) >= 0)
                av_frame_unref(frame);
            sent = avcodec_send_packet(m_codec, item.packet);
        }
        // A failure while draining, or the end-of-file answer, does not count as a damaged packet.
        if (sent < 0 && sent != AVERROR_EOF && !drain)
            s->decodeFailed(false, sent);
        else if (sent >= 0)
            s->decodeSucceeded(false);
        av_packet_free(&item.packet);
        bool ok = true;
        while (ok && !s->abort && avcodec_receive_frame(m_codec, frame) >= 0) {
            const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            // The time is in milliseconds, or -1 when the frame has none. Such a frame is neither
            // dropped nor padded.
            qint64 pts = ts != AV_NOPTS_VALUE ? qint64(ts * s->audioTimeBase * 1000.0) : -1;
            ++s->audioFramesDecoded;
            const qint64 dur = frame->sample_rate > 0 ? qint64(frame->nb_samples) * 1000 / frame->sample_rate : 0;
            // Example: dropBefore 10000 drops a frame at 9970 lasting 21 ms (1024 samples at 48000
            // Hz), but keeps one at 9980, which ends at 10001.
            if (pts >= 0 && pts + dur < s->dropBefore.load()) {
                av_frame_unref(frame);
                continue;
            }
            if (pts >= 0 && m_padFrom != INT64_MIN) {
                // The sound starts with the picture: what comes before it is dropped, what
                // starts after it gets silence before it.
                const qint64 from = m_padFrom;
                // A frame that ends before the start is dropped, one that straddles it is trimmed,
                // and one that trimming would empty is dropped too.
                if (pts + dur <= from || (pts < from && !trimFront(frame, from - pts))) {
                    av_frame_unref(frame);
                    continue;
                }
                pts = qMax(pts, from);
                // Padding is done once for each serial, at its first frame that is kept.
                m_padFrom = INT64_MIN;
                // A gap under kMinLeadingGapMs is left alone; a failed write leaves this packet's
                // remaining frames in the decoder.
                if (pts - from >= kMinLeadingGapMs && !writeSilence(from, pts, serial)) {
                    av_frame_unref(frame);
                    break;
                }
            }
            AudioFrame af(frame, pts);
            if (s->filters && s->filters->hasAudioFilters()) {
                Statistics stats = s->statisticsSnapshot();
                s->filters->runAudio(&stats, &af);
            }
            av_frame_unref(frame);
            const AVFrame* in = af.avFrame();
            // A filter that leaves no frame skips it.
            if (!in)
                continue;
            if (!m_graph || m_graphSpeed != s->speed || m_graphRate != in->sample_rate
                || m_graphFormat != in->format || m_graphChannels != in->ch_layout.nb_channels
                || m_graphOut != s->audio->audioFormat()) {
                // The old graph's remaining sound is written before it is replaced, so a change of
                // speed or format drops nothing.
                if (m_graph) {
                    flushGraph();  // what the old graph holds
                    output(serial);
                }
                // Without a graph the frame is skipped, and the next frame tries to build one
                // again.
                if (!buildGraph(in))
                    continue;
            }
            if (m_basePts < 0)
                m_basePts = pts >= 0 ? pts : 0;
            // With KEEP_REF the source adds its own reference, and the frame stays with af.
            if (av_buffersrc_add_frame_flags(m_src, const_cast<AVFrame*>(in), AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
                continue;
            // A failed write stops this packet's frames; the EAGAIN branch above discards what is
            // left on the next packet.
            ok = output(serial);
        }
        // At the end of the stream, all that the graph holds is written and the graph is freed.
        // The decoder is flushed so that it can decode again after a later seek.
        if (drain) {
            if (m_graph) {
                flushGraph();
                output(serial);
                freeGraph();
            }
            avcodec_flush_buffers(m_codec);
            s->audioEndedSerial = serial;
            s->post(EventStreamEnded, 1, serial);
        }
    }
    av_frame_free(&frame);
}

} // namespace QtAV
