#pragma once
// The medium of an HTTP input, read through one connection at a time. It is asked for once,
// and that answer tells what it is: a file that the server can give again from an offset (a
// length and byte ranges) or a stream read as it comes (no length or no ranges: a live one,
// whose source may serve a single connection). A connection of a file that breaks before
// the body's end (closed, reset, or silent for kSilentMs) is noticed at the read that meets
// it and asked for again from the byte it broke off at: at once, then after waits that
// double from kFirstRetryMs up to kMaxRetryMs, until the input's time-out. The reader waits
// meanwhile and gets the bytes as if nothing had happened. A stream is never asked for
// again: it would start elsewhere. A seek in a file asks for the file from the new offset
// at the next read.
//
// Its context passes option queries on to the connection's (a playlist demuxer copies the
// cookies and headers of the connection for its segments).

#include <QByteArray>
#include <QtGlobal>

extern "C" {
#include <libavformat/avio.h>
}

struct AVDictionary;

namespace QtAV {

class HttpInput
{
public:
    // Opens url with options (kept for every later request; options itself is left as it
    // is, for the format opened on the context). caller: the interrupt of the reader (a stop,
    // its time-out); windowMs: how long a broken file is asked for again, from the first
    // failed request (<= 0: for as long as caller lets it). On success *pb is the context to
    // read the medium from, freed with close().
    static int open(AVIOContext** pb, const char* url, AVDictionary** options, const AVIOInterruptCB& caller,
                    qint64 windowMs);
    // Frees a context open() made; leaves any other alone.
    static void close(AVIOContext** pb);
    // The input behind a context open() made, else null.
    static HttpInput* of(const AVIOContext* pb);

    // The first answer gave a length and byte ranges: a broken connection is asked for again.
    bool resumable() const { return m_resumable; }

    HttpInput(const HttpInput&) = delete;
    HttpInput& operator=(const HttpInput&) = delete;
    ~HttpInput();

private:
    HttpInput() = default;

    int read(uint8_t* buf, int size);
    int64_t seek(int64_t offset, int whence);
    // Asks for the medium from m_pos until a connection is open; 0, or why it gave up.
    int reconnect();
    int openConnection();
    // Waits ms, false when the caller stops or the time to ask again runs out meanwhile.
    bool pause(qint64 ms);
    bool windowOver(int64_t nowUs) const;
    // Answers that will not change by asking again (the file is gone or forbidden).
    static bool final(int error);

    static int readPacket(void* opaque, uint8_t* buf, int size);
    static int64_t seekPacket(void* opaque, int64_t offset, int whence);
    static int interrupt(void* opaque);
    static void* childNext(void* obj, void* prev);
    static const AVClass kClass;

    QByteArray m_url;
    AVDictionary* m_options = nullptr;   // what every request is made with
    AVIOInterruptCB m_caller{nullptr, nullptr};
    qint64 m_windowMs = 0;
    AVIOContext* m_conn = nullptr;       // the open connection, null between two
    int64_t m_size = -1;                 // bytes, -1 unknown
    bool m_resumable = false;
    int64_t m_pos = 0;                   // the next byte the reader gets
    // The interrupt's view, all on the reading thread:
    int64_t m_waitingSinceUs = -1;       // a read of the connection waits for bytes since
    int64_t m_brokenSinceUs = -1;        // the first failure since the last byte came
    bool m_callerStopped = false;
    bool m_silent = false;
    int m_lastError = 0;
    int m_requests = 0;                  // since the break, for the log
};

} // namespace QtAV
