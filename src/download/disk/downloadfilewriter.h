#pragma once
// Writes a download's bytes to its file from a thread of its own, so that a slow disk holds up
// the download and never the thread that reads the network. What it holds and has not written
// yet is bounded: once it holds its capacity, hasRoom() is false and the reader takes no more
// from the network (which then holds the server back) until roomFreed runs. It allows a quarter
// of its capacity at first and the whole once the disk has taken as much, so that a start does
// not have the reader fill megabytes of new memory before the disk has taken a byte.
//
// It writes through a duplicate of the file's descriptor, which its thread closes itself once
// every byte it was given is written (after finish()) or a write failed; ended then runs with
// what it wrote. The callbacks run on the thread of their context object, in the order they
// were posted, and never once the writer is destroyed. Destroying it never waits for the disk:
// what it still holds is written, and the descriptor closed, by its thread alone.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QObject;

class DownloadFileWriter
{
public:
    struct Result
    {
        qint64 size = 0;  // the file's size once the writer let go of it
        int error = 0;    // the errno of the write that failed, 0 when every byte went
        QString reason;   // ... as the system words it
    };

    DownloadFileWriter(int fd, qint64 capacity, QObject* context, std::function<void()> roomFreed,
                       std::function<void(const Result&)> ended);
    ~DownloadFileWriter();
    DownloadFileWriter(const DownloadFileWriter&) = delete;
    DownloadFileWriter& operator=(const DownloadFileWriter&) = delete;

    // False when the descriptor could not be duplicated; the reason is in result().
    bool isValid() const;
    Result result() const;

    // A buffer of size bytes to fill and hand to write(): one written before, when there is
    // one (its pages are at hand), else a new one.
    QByteArray buffer(int size);
    // True while what it holds (the buffers' whole size, however full) is below its capacity.
    // When false, roomFreed runs once half of it is written.
    bool hasRoom() const;
    // Called too, at once on the writer's thread, whenever roomFreed is posted: for a reader on
    // a thread other than the context's, which goes on without waiting for that thread. It
    // must be quick and may not call the writer.
    void setRoomFreedHere(std::function<void()> call);
    // Appended after what it holds. Ignored once a write failed or finish() was called.
    void write(const QByteArray& bytes);
    // Runs task on the writer's thread after the bytes written before it (for what else
    // changes the file on disk, such as its attributes). Ignored as write() is.
    void run(const std::function<void()>& task);
    // Looks, on the writer's thread after the bytes before, whether its file still has the
    // name; when not, gone runs on the context's thread. Ignored as write() is.
    void whenNotNamed(const QString& name, const std::function<void()>& gone);
    // No more bytes come: the rest is written, the descriptor closed, then ended runs.
    void finish();
    // The size of the file with every byte written so far.
    qint64 size() const;

private:
    void runWithFile(const std::function<void(int fd)>& task);

    struct State;
    std::shared_ptr<State> m_state;
};
