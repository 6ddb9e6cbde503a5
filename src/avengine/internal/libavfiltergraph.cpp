/*
 * Wraps one libavfilter graph that a buffer source feeds and a buffer sink drains. prepare()
 * compares the text and the frame format with those of the last build, and rebuilds through
 * reset() and build() only when they differ. filter() pushes one frame in and pulls at most one
 * back. A failed build is remembered, so prepare() answers false again without rebuilding until
 * the text or the input changes. libavFilterNames() lists the filters that can serve as a single
 * step of such a graph.
 */
#include "libavfiltergraph.h"
#include "fferrortext.h"

#include <QStringList>
#include <QtDebug>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace QtAV {
namespace internal {

namespace {


// True only when the filter has static pads on that side and every one of them has the given media
// type; a side with no pads, as in sources and sinks, gives false.
bool padsAre(const AVFilter* f, bool output, AVMediaType type)
{
    const unsigned n = avfilter_filter_pad_count(f, output ? 1 : 0);
    if (n == 0)
        return false;
    const AVFilterPad* pads = output ? f->outputs : f->inputs;
    for (unsigned i = 0; i < n; ++i) {
        if (avfilter_pad_get_type(pads, int(i)) != type)
            return false;
    }
    return true;
}

} // namespace

LibAVFilterGraph::LibAVFilterGraph(bool video) : m_video(video) {}

LibAVFilterGraph::~LibAVFilterGraph()
{
    reset();
}

// m_error is kept, so errorString() still explains a failure that prepare() later answers from the
// cache.
void LibAVFilterGraph::reset()
{
    avfilter_graph_free(&m_graph);
    m_source = nullptr;
    m_sink = nullptr;
    m_failed = false;
    m_text.clear();
    av_channel_layout_uninit(&m_layout);
}

bool LibAVFilterGraph::sameInput(const AVFrame* s, AVRational timeBase) const
{
    if (s->format != m_format || av_cmp_q(timeBase, m_timeBase) != 0)
        return false;
    if (m_video)
        return s->width == m_width && s->height == m_height && av_cmp_q(s->sample_aspect_ratio, m_sar) == 0;
    return s->sample_rate == m_sampleRate && av_channel_layout_compare(&s->ch_layout, &m_layout) == 0;
}

bool LibAVFilterGraph::prepare(const QString& text, const AVFrame* sample, AVRational timeBase)
{
    // A sink or the failed flag means a graph was already tried for exactly this text and input,
    // so the earlier answer is reused.
    if (text == m_text && sameInput(sample, timeBase) && (m_sink || m_failed))
        return !m_failed;
    reset();
    m_text = text;
    m_format = sample->format;
    m_width = sample->width;
    m_height = sample->height;
    m_sar = sample->sample_aspect_ratio;
    m_sampleRate = sample->sample_rate;
    m_timeBase = timeBase;
    av_channel_layout_copy(&m_layout, &sample->ch_layout);
    if (build(text, sample, timeBase)) {
        m_error.clear();
        return true;
    }
    avfilter_graph_free(&m_graph);
    m_source = nullptr;
    m_sink = nullptr;
    m_failed = true;
    qWarning("libavfilter graph '%s': %s", qUtf8Printable(text), qUtf8Printable(m_error));
    return false;
}

bool LibAVFilterGraph::build(const QString& text, const AVFrame* sample, AVRational timeBase)
{
    m_graph = avfilter_graph_alloc();
    if (!m_graph) {
        m_error = ffErrorText(AVERROR(ENOMEM));
        return false;
    }
    m_source = avfilter_graph_alloc_filter(m_graph, avfilter_get_by_name(m_video ? "buffer" : "abuffer"), "in");
    m_sink = avfilter_graph_alloc_filter(m_graph, avfilter_get_by_name(m_video ? "buffersink" : "abuffersink"), "out");
    AVBufferSrcParameters* par = av_buffersrc_parameters_alloc();
    if (!m_source || !m_sink || !par) {
        av_free(par);
        m_error = ffErrorText(AVERROR(ENOMEM));
        return false;
    }
    par->format = sample->format;
    par->time_base = timeBase;
    if (m_video) {
        par->width = sample->width;
        par->height = sample->height;
        // An unknown aspect ratio (numerator 0) is given to the source as 1:1.
        par->sample_aspect_ratio = sample->sample_aspect_ratio.num > 0 ? sample->sample_aspect_ratio : AVRational{1, 1};
        par->hw_frames_ctx = sample->hw_frames_ctx;
    } else {
        par->sample_rate = sample->sample_rate;
        av_channel_layout_copy(&par->ch_layout, &sample->ch_layout);
    }
    int ret = av_buffersrc_parameters_set(m_source, par);
    // The layout that av_channel_layout_copy allocated is released together with the parameters
    // after the set call, whether or not the call succeeded.
    av_channel_layout_uninit(&par->ch_layout);
    av_free(par);
    if (ret >= 0)
        ret = avfilter_init_str(m_source, nullptr);
    if (ret >= 0)
        ret = avfilter_init_str(m_sink, nullptr);
    if (ret < 0) {
        m_error = ffErrorText(ret);
        return false;
    }

    // The text's first unlabelled input is our source, its last unlabelled output our sink.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        m_error = ffErrorText(AVERROR(ENOMEM));
        return false;
    }
    // outputs names the open pad of our source and inputs that of our sink. The parser links them
    // to the text's free pads and leaves what it did not link in these lists, which are freed just
    // after.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = m_source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = m_sink;
    // Blank text becomes the pass-through filter, so a graph still exists.
    const QByteArray graphText = text.trimmed().isEmpty() ? QByteArray(m_video ? "null" : "anull") : text.toUtf8();
    ret = avfilter_graph_parse_ptr(m_graph, graphText.constData(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (ret >= 0)
        ret = avfilter_graph_config(m_graph, nullptr);
    if (ret < 0) {
        m_error = ffErrorText(ret);
        return false;
    }
    return true;
}

int LibAVFilterGraph::filter(AVFrame* frame)
{
    if (!m_sink)
        return AVERROR(EINVAL);
    // KEEP_REF makes the source take its own reference, so the caller's frame is untouched if a
    // later step fails.
    int ret = av_buffersrc_add_frame_flags(m_source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (ret < 0)
        return ret;
    AVFrame* out = av_frame_alloc();
    if (!out)
        return AVERROR(ENOMEM);
    ret = av_buffersink_get_frame(m_sink, out);
    // EAGAIN means the graph needs more input before it gives a frame; the caller's reference is
    // dropped, which matches the return of 0.
    if (ret == AVERROR(EAGAIN)) {
        av_frame_free(&out);
        av_frame_unref(frame);
        return 0;
    }
    if (ret < 0) {
        av_frame_free(&out);
        return ret;
    }
    // The filtered frame replaces the input in the caller's AVFrame, and the empty shell out is
    // freed.
    av_frame_unref(frame);
    av_frame_move_ref(frame, out);
    av_frame_free(&out);
    return 1;
}

QStringList libavFilterNames(bool video)
{
    const AVMediaType type = video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    QStringList names;
    void* it = nullptr;
    while (const AVFilter* f = av_filter_iterate(&it)) {
        if (padsAre(f, false, type) && padsAre(f, true, type))
            names.append(QString::fromLatin1(f->name));
    }
    return names;
}

} // namespace internal
} // namespace QtAV
