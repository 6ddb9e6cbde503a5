#include "downloadfilewriter.h"

#include "downloadfile.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a piece may wait for others before it is written.
const int kGatherMs = 20;

} // namespace

struct DownloadFileWriter::State
{
    std::mutex mutex;
    std::condition_variable wake;
    struct Piece
    {
        QByteArray bytes;
        std::function<void(int fd)> task; // run instead, when set
    };
    std::deque<Piece> pieces;
    std::deque<QByteArray> spare; // written, for buffer() to give again
    std::atomic<qint64> held{0};
    // What it may hold now: a quarter of its most at first, doubled each time the disk has
    // taken as much, so that a start does not make the reader fill megabytes of new memory at
    // once before a byte is written.
    std::atomic<qint64> capacity{0};
    qint64 maxCapacity = 0;
    qint64 taken = 0; // bytes written so far
    bool finishing = false;
    bool ended = false;
    bool roomWanted = false;
    Result result;
    std::atomic<qint64> size{0};
    int fd = -1;
    // Cleared, under the mutex, when the writer is destroyed: nothing is posted to it after.
    QObject* context = nullptr;
    std::function<void()> roomFreed;
    std::function<void()> roomFreedHere;
    std::function<void(const Result&)> ended_;

    // Under the mutex.
    void post(const std::function<void()>& call)
    {
        if (context && call)
            QMetaObject::invokeMethod(context, call, Qt::QueuedConnection);
    }

    void run()
    {
        for (;;) {
            Piece piece;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Woken once a quarter of the capacity is there, else it looks again a little
                // later: one wake for many pieces while the disk keeps up.
                while (!finishing && !wake.wait_for(lock, std::chrono::milliseconds(kGatherMs), [this] {
                    return held >= capacity / 4 || finishing || (!pieces.empty() && pieces.back().task);
                }) && pieces.empty()) {
                }
                if (pieces.empty())
                    break;
                piece = pieces.front();
            }
            int error = 0;
            if (piece.task)
                piece.task(fd);
            else
                error = writeWhole(piece.bytes);
            std::lock_guard<std::mutex> lock(mutex);
            if (error != 0) {
                result.error = error;
                result.reason = QString::fromLocal8Bit(std::strerror(error));
                pieces.clear();
                held = 0;
                break;
            }
            pieces.pop_front();
            held -= piece.bytes.capacity();
            taken += piece.bytes.size();
            if (capacity < maxCapacity && taken >= capacity)
                capacity = std::min(capacity * 2, maxCapacity);
            if (!piece.bytes.isEmpty() && qint64(spare.size()) * piece.bytes.capacity() < maxCapacity)
                spare.push_back(std::move(piece.bytes));
            if (roomWanted && held <= capacity / 2) {
                roomWanted = false;
                post(roomFreed);
                if (roomFreedHere)
                    roomFreedHere();
            }
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0)
            size = info.st_size;
        // A network or user-space file system may report a failed write only when it is closed.
        if (::close(fd) != 0 && result.error == 0 && errno != EINTR) {
            result.error = errno;
            result.reason = QString::fromLocal8Bit(std::strerror(errno));
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        // Its buffers are let go here, not by the reader's thread.
        spare.clear();
        result.size = size;
        const Result outcome = result;
        if (ended_) {
            const std::function<void(const Result&)> call = ended_;
            post([call, outcome] { call(outcome); });
        }
    }

    // 0, or the errno of the write that failed. A write that the file system takes only in
    // part is tried again with the rest: the next one fails with the reason (a full disk).
    int writeWhole(const QByteArray& piece)
    {
        qint64 done = 0;
        while (done < piece.size()) {
            const ssize_t written = ::write(fd, piece.constData() + done, size_t(piece.size() - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : EIO;
            done += written;
            size += written;
        }
        return 0;
    }
};

DownloadFileWriter::DownloadFileWriter(int fd, qint64 capacity, QObject* context, std::function<void()> roomFreed,
                                       std::function<void(const Result&)> ended)
    : m_state(std::make_shared<State>())
{
    State& state = *m_state;
    state.maxCapacity = capacity;
    state.capacity = std::max<qint64>(capacity / 4, 1);
    state.context = context;
    state.roomFreed = std::move(roomFreed);
    state.ended_ = std::move(ended);
    state.fd = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    if (state.fd < 0) {
        state.ended = true;
        state.result.error = fd >= 0 ? errno : EBADF;
        state.result.reason = QString::fromLocal8Bit(std::strerror(state.result.error));
        return;
    }
    struct stat info {};
    if (::fstat(state.fd, &info) == 0)
        state.size = info.st_size;
    // The thread shares the state and ends by itself once its descriptor is closed.
    std::thread([shared = m_state] { shared->run(); }).detach();
}

DownloadFileWriter::~DownloadFileWriter()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->context = nullptr;
    m_state->finishing = true;
    m_state->wake.notify_one();
}

bool DownloadFileWriter::isValid() const
{
    return m_state->fd >= 0;
}

DownloadFileWriter::Result DownloadFileWriter::result() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->result;
}

QByteArray DownloadFileWriter::buffer(int size)
{
    QByteArray bytes;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->spare.empty()) {
            bytes = std::move(m_state->spare.front());
            m_state->spare.pop_front();
        }
    }
    bytes.resize(size);
    return bytes;
}

bool DownloadFileWriter::hasRoom() const
{
    if (m_state->held < m_state->capacity)
        return true;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->held < m_state->capacity)
        return true;
    m_state->roomWanted = true;
    return false;
}

void DownloadFileWriter::setRoomFreedHere(std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->roomFreedHere = std::move(call);
}

void DownloadFileWriter::write(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->finishing || m_state->ended || m_state->result.error != 0)
            return;
        m_state->pieces.push_back({bytes, nullptr});
        m_state->held += bytes.capacity();
        // Only what ends the thread's wait wakes it: each wake is a switch of threads.
        wake = m_state->held >= m_state->capacity / 4;
    }
    // Outside the lock, so that the thread does not wake only to wait for it.
    if (wake)
        m_state->wake.notify_one();
}

void DownloadFileWriter::run(const std::function<void()>& task)
{
    runWithFile([task](int) { task(); });
}

void DownloadFileWriter::whenNotNamed(const QString& name, const std::function<void()>& gone)
{
    const std::weak_ptr<State> weak = m_state;
    runWithFile([weak, name, gone](int fd) {
        if (DownloadFile::isNamed(fd, name))
            return;
        if (const std::shared_ptr<State> state = weak.lock()) {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->post(gone);
        }
    });
}

void DownloadFileWriter::runWithFile(const std::function<void(int fd)>& task)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (m_state->finishing || m_state->ended || m_state->result.error != 0)
            return;
        m_state->pieces.push_back({QByteArray(), task});
    }
    m_state->wake.notify_one();
}

void DownloadFileWriter::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->finishing = true;
    }
    m_state->wake.notify_one();
}

qint64 DownloadFileWriter::size() const
{
    return m_state->size;
}
