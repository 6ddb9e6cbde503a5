#pragma once
// The demux thread of one playback: opens the medium (and an external audio file), opens
// the decoders, then reads packets into the queues until the end, handling seek requests
// and pausing while the queues are full.

#include "inputcut.h"
#include "keyframestart.h"
#include "timestampjumps.h"
#include <QString>
#include <QVariantHash>
#include <QtAV/Statistics.h>
#include <vector>

struct AVDictionary;
struct AVFormatContext;
struct AVPacket;

namespace QtAV {

class PlaybackState;
struct SeekRequest;

class Demuxer
{
public:
    explicit Demuxer(PlaybackState* state) : m_state(state) {}

    // The thread body.
    void run();

    // "file:" + path for plain paths, so that a name is never read as a protocol.
    static QString toUrl(const QString& file);
    // The protocols an input opened from url (as toUrl() gives it) may reach: a network
    // address reaches only the network protocols of its kind, never a local file.
    static const char* protocolsFor(const QString& url);
    // Fills an AVDictionary with the player's options and the protocol whitelist for url.
    static void buildOptions(const QVariantHash& options, const QString& url, AVDictionary** dict);
    // avformat_open_input of url into *fmt (allocated, its interrupt callback set): an HTTP
    // input is asked for once and read through HttpInput, which asks for a file again for
    // reconnectWindowMs after a break (<= 0: while the interrupt callback lets it). On
    // failure *fmt is freed. closeFormat() closes what it opened.
    static int openFormat(AVFormatContext** fmt, const QString& url, AVDictionary** dict, qint64 reconnectWindowMs);
    static void closeFormat(AVFormatContext** fmt);
    // The largest picture a medium may have, in pixels: a square of the largest side of real
    // video (8192, DCI 8K), so 8192x4320 and 8192x8192 pass. A header that names more is a
    // lie or an attack (a file of a few KB asking for gigabytes).
    static constexpr long long kMaxFramePixels = 8192LL * 8192;
    // avformat_find_stream_info with the decoders it opens bounded to kMaxFramePixels; its
    // result, or AVERROR_INVALIDDATA (with *error set) when a video stream names a bigger
    // frame.
    static int findStreamInfo(AVFormatContext* fmt, QString* error);

private:
    bool open();
    bool openInput(AVFormatContext** ctx, const QString& url, InputCut* cut);
    bool openDecoders();
    // Opens the decoder of video stream index of the main input; false (*error set) when none can.
    bool openVideo(int index, QString* error);
    // A packet of a stream the input added after the opening (FLV, a live stream whose
    // pictures start at a later key frame): a video stream, when none plays, is opened and
    // handed to the player, which starts its decode thread. True when it was.
    bool videoAppeared(const AVPacket* pkt);
    // The video part of the statistics for stream index; returns its rotation.
    int describeVideo(int index, Statistics* st, qint64 mediaDurationMs) const;
    void fillStatistics();
    void loop();
    // The queues hold what reading may get ahead: reading waits.
    bool queuesFull() const;
    // The queues hold what the buffer setting asks for: buffered.
    bool bufferFilled() const;
    qint64 maxQueueBytes() const;
    // The clock's audio has no packet left while its input could give more.
    bool audioStarving(bool audioInputEnded) const;
    void doSeek(const SeekRequest& seek);
    // Positions the main input at or before ms (media time); false when it cannot seek.
    bool seekInput(qint64 ms);
    // Reads the main input up to the first video key frame, keeping what it reads; returns
    // the key frame's time in ms, or INT64_MIN when the input ended (*ended set) or none
    // came before untilMs (media time) or within the byte bound.
    qint64 readToKeyFrame(qint64 untilMs, std::vector<AVPacket*>* kept, bool* ended);
    // Counts a packet read from input `which` and queues it for its decoder (or drops it).
    void dispatch(AVPacket* pkt, int which);
    // Queues the sound a pass's start held back.
    void queueReleased(std::vector<AVPacket*>* released);
    void reportBuffering(bool force);
    // Reports buffering again from the start (after a seek, an underrun or a stall).
    void rebuffer();
    qint64 nowMs() const;
    void beginIo();

    PlaybackState* m_state;
    // media time (ms) each input has been read to; the one behind is read next
    qint64 m_readTo[2] = {INT64_MIN, INT64_MIN};
    InputCut m_cut[2];
    TimestampJumps m_jumps[2];
    KeyFrameStart m_start;
    // the streams of the main input that were there at the opening or were tried since, by index
    std::vector<bool> m_triedVideo;
    // the video stream that appeared waits for its first key frame; packets dropped so far
    bool m_lateKeyWait = false;
    int m_lateDropped = 0;
    qint64 m_bytesWindow = 0;
    qint64 m_windowStart = 0;
    int m_lastProgress = -1;
    bool m_buffered = false;
    // a network input that is not live, with the automatic buffer: read far ahead
    bool m_readAhead = false;
};

} // namespace QtAV
