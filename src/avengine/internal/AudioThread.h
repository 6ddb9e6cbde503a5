#pragma once
// The audio decode thread: packets -> decoder -> player filters -> libavfilter graph
// (tempo for the speed, channel mix, resampling to the output format) -> audio output.

#include <QtAV/AudioFormat.h>
#include <QByteArray>
#include <QtGlobal>

struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

namespace QtAV {

class PlaybackState;

class AudioThread
{
public:
    explicit AudioThread(PlaybackState* state) : m_state(state) {}
    ~AudioThread();
    void run();

    // The filter text for a speed: atempo takes 0.5..100 per instance, so slower speeds
    // chain several instances.
    static QByteArray tempoFilters(double speed);

private:
    bool buildGraph(const AVFrame* input);
    void freeGraph();
    // Tells the graph its input has ended, so that output() drains what it still holds.
    void flushGraph();
    bool output(int serial);
    bool reopenDecoder(int audioIndex);
    // Takes ms of sound off the start of a decoded frame; false when nothing is left of it.
    static bool trimFront(AVFrame* frame, qint64 ms);
    // Silence for media time from..to, so that a sound starting after the picture is heard
    // at its own time and the clock runs through the gap on the device.
    bool writeSilence(qint64 from, qint64 to, int serial);

    PlaybackState* m_state;
    AVCodecContext* m_codec = nullptr;  // this thread only (taken over from the state)
    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_src = nullptr;
    AVFilterContext* m_sink = nullptr;
    double m_graphSpeed = 0;
    AudioFormat m_graphOut;
    int m_graphRate = 0;
    int m_graphFormat = -1;
    int m_graphChannels = 0;
    int m_decoderIndex = -1;
    qint64 m_basePts = -1;       // media time of the first input frame since the graph was built
    qint64 m_outSamples = 0;     // samples taken out of the graph since then
    qint64 m_padFrom = INT64_MIN; // where the sound of this serial should start (silence up to its first frame)
};

} // namespace QtAV
