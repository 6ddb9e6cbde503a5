#pragma once
// The demux thread of one playback: opens the medium (and an external audio file), opens
// the decoders, then reads packets into the queues until the end, handling seek requests
// and pausing while the queues are full.

#include <QString>
#include <QVariantHash>

struct AVDictionary;
struct AVFormatContext;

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
    // Fills an AVDictionary with the player's options and the protocol whitelist.
    static void buildOptions(const QVariantHash& options, AVDictionary** dict);

private:
    bool open();
    bool openInput(AVFormatContext** ctx, const QString& url);
    bool openDecoders();
    void fillStatistics();
    void loop();
    bool queuesFull() const;
    // The clock's audio has no packet left while its input could give more.
    bool audioStarving(bool audioInputEnded) const;
    // The input ended well before the length it states (a file cut short).
    bool endsShort(const AVFormatContext* fmt, qint64 readToMs) const;
    void doSeek(const SeekRequest& seek);
    void reportBuffering(bool force);
    // Reports buffering again from the start (after a seek, an underrun or a stall).
    void rebuffer();
    qint64 nowMs() const;
    void beginIo();

    PlaybackState* m_state;
    qint64 m_bytesWindow = 0;
    qint64 m_windowStart = 0;
    int m_lastProgress = -1;
    bool m_buffered = false;
};

} // namespace QtAV
