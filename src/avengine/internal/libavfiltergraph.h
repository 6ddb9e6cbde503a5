#pragma once
// A libavfilter graph between one "buffer"/"abuffer" source and one sink, built from graph
// text and rebuilt whenever the text or the format of the incoming frames changes.
// Not thread-safe: one owner thread runs it.

#include <QString>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

struct AVFilterGraph;
struct AVFilterContext;

namespace QtAV {
namespace internal {

class LibAVFilterGraph
{
public:
    explicit LibAVFilterGraph(bool video);
    ~LibAVFilterGraph();
    LibAVFilterGraph(const LibAVFilterGraph&) = delete;
    LibAVFilterGraph& operator=(const LibAVFilterGraph&) = delete;

    // Makes sure a graph for `text` and frames like `sample` (timestamps in `timeBase`)
    // exists. False when the text cannot be parsed or the graph cannot be configured;
    // errorString() then says why. A failed text is not retried until the text or the
    // input format changes.
    bool prepare(const QString& text, const AVFrame* sample, AVRational timeBase);
    // Runs `frame` through the prepared graph, in place. 1: `frame` holds the filtered
    // frame; 0: the graph keeps the frame for now (`frame` is emptied); < 0: an AVERROR,
    // `frame` is left as it was.
    int filter(AVFrame* frame);
    void reset();
    bool isReady() const { return m_sink != nullptr; }
    QString errorString() const { return m_error; }

private:
    bool build(const QString& text, const AVFrame* sample, AVRational timeBase);
    bool sameInput(const AVFrame* sample, AVRational timeBase) const;

    const bool m_video;
    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_source = nullptr;
    AVFilterContext* m_sink = nullptr;
    bool m_failed = false;
    QString m_text;
    QString m_error;
    // Input format the graph was built for.
    int m_width = 0;
    int m_height = 0;
    int m_format = -1;
    int m_sampleRate = 0;
    AVRational m_sar{0, 1};
    AVRational m_timeBase{0, 1};
    AVChannelLayout m_layout{};
};

// Names of the filters with static inputs and outputs only of the given kind, in
// registration order.
QStringList libavFilterNames(bool video);

} // namespace internal
} // namespace QtAV
