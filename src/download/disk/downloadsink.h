#pragma once
// The partial file of a download while it is written, and the hand-off of a response's body to
// its writer (DownloadFileWriter): takes from the reply what the writer has room for, never a
// byte past the size announced for the file, and tells when every byte handed over is on disk. While the writer is full the reply
// keeps what came, and past its read buffer nothing more is taken from the connection: a slow
// disk slows the server, not the thread that reads the network.
//
// A writer is opened for each run of writes (from the first byte a request brings to the end
// of its file or a failure) and goes when it has written what it holds. The callbacks run on
// the thread of context; ended gets the writer's result, and whether whenWritten() was waiting
// for it (what waited runs right after). A reply read on the HTTP reading thread hands its body
// to the writer there (taker()), never through the thread of context.

#include "downloadfilewriter.h"
#include "partialfiletag.h"
#include "net/offthreadreply.h"

#include <QIODevice>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QFile;
class QObject;

class DownloadSink
{
public:
    using Ended = std::function<void(const DownloadFileWriter::Result& result, bool awaited)>;

    DownloadSink(QObject* context, std::function<void()> roomFreed, Ended ended);
    ~DownloadSink();
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    // Opens the plain file path for writing (DownloadFile::openForWriting()); false with the
    // system's reason and errno.
    bool openFile(const QString& path, QIODevice::OpenMode mode, QString* reason, int* error);
    bool hasFile() const { return m_file != nullptr; }
    // The open file's size, -1 without one.
    qint64 fileSize() const;
    // The bytes on disk, with those the writer has written so far.
    qint64 sizeOnDisk() const;
    // Empties the open file; false with the system's reason, and whether its disk is full.
    bool truncate(QString* reason, bool* diskFull);
    // A descriptor of the open file of its own (-1 without one), for the steps after the writes.
    int duplicateHandle() const;
    // Closes the file, the writer writing what it holds first; the size the file has then.
    qint64 closeFile();

    // A writer for the open file: false when there can be none (result() says why).
    bool openWriter();
    bool isWriting() const { return bool(m_feed); }
    bool hasRoom() const;

    // Moves what from holds to the writer while it has room, or all of it; never a byte past
    // limit (-1 for none). False when the body went past it: nothing more is taken from it.
    bool take(QIODevice* from, qint64 limit, bool all);
    // take() for a reply read on the HTTP reading thread, there: its sink for the open writer,
    // which takes what the writer has room for and never a byte past limit (past it the reply
    // ends as complete). Once the writer has room again, resume runs on the writer's thread,
    // not only roomFreed on the context's. Null without a writer.
    std::shared_ptr<OffThreadReply::Sink> taker(qint64 limit, std::function<void()> resume);
    // Keeps tag on the file path (PartialFileTag): after the bytes handed over while a writer
    // is open (the file then changes on its thread only), else now.
    void tag(const QString& path, const PartialFileTag& tag);
    // DownloadFileWriter::whenNotNamed(); ignored while no writer is open.
    void whenNotNamed(const QString& name, const std::function<void()>& gone);
    // Runs action once every byte handed over is on disk, at once when no writer is open.
    void whenWritten(const std::function<void()>& action);

    // How the last writer ended (or could not be opened), until clearResult().
    const DownloadFileWriter::Result& result() const { return m_result; }
    void clearResult() { m_result = DownloadFileWriter::Result(); }

private:
    // The open writer and the file's size once it has written every byte handed to it, shared
    // with a taker on the reading thread.
    struct Feed
    {
        std::shared_ptr<DownloadFileWriter> writer;
        std::atomic<qint64> end{0};
        bool take(QIODevice* from, qint64 limit, bool all);
    };

    void writerEnded(const DownloadFileWriter::Result& result);

    QFile* m_file = nullptr;
    QObject* m_context;
    std::function<void()> m_roomFreed;
    Ended m_ended;
    std::shared_ptr<Feed> m_feed; // while a writer is open
    std::function<void()> m_afterWritten;
    DownloadFileWriter::Result m_result;
};
