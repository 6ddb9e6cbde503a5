#include "downloadsink.h"

#include "downloadfile.h"
#include "logprefix.h"

#include <QFile>

#include <fcntl.h>

namespace {

// What one read from the reply takes on its way to the file.
const int kWriteBytes = 256 * 1024;
// What the writer may hold ahead of the disk: past it the reply is no longer read.
const qint64 kWriterBytes = 4 << 20;

} // namespace

DownloadSink::DownloadSink(QObject* context, std::function<void()> roomFreed, Ended ended)
    : m_context(context)
    , m_roomFreed(std::move(roomFreed))
    , m_ended(std::move(ended))
{
}

DownloadSink::~DownloadSink()
{
    closeFile();
}

bool DownloadSink::openFile(const QString& path, QIODevice::OpenMode mode, QString* reason, int* error)
{
    closeFile();
    m_file = new QFile(path);
    if (DownloadFile::openForWriting(*m_file, path, mode, reason, error))
        return true;
    delete m_file;
    m_file = nullptr;
    return false;
}

qint64 DownloadSink::fileSize() const
{
    return m_file ? m_file->size() : -1;
}

qint64 DownloadSink::sizeOnDisk() const
{
    return m_feed ? m_feed->writer->size() : fileSize();
}

bool DownloadSink::truncate(QString* reason, bool* diskFull)
{
    if (m_file && m_file->resize(0))
        return true;
    *reason = m_file ? m_file->errorString() : QStringLiteral("no file");
    *diskFull = m_file && m_file->error() == QFileDevice::ResourceError;
    return false;
}

int DownloadSink::duplicateHandle() const
{
    return m_file ? ::fcntl(m_file->handle(), F_DUPFD_CLOEXEC, 0) : -1;
}

qint64 DownloadSink::closeFile()
{
    if (!m_file)
        return -1;
    // The writer writes what it holds and then lets go of its own descriptor; the size is the
    // one the file will have then (the writer's end tells the size it really has).
    qint64 size = m_feed ? m_feed->end.load() : 0;
    if (m_feed)
        m_feed->writer->finish();
    else
        size = m_file->size();
    m_file->close();
    delete m_file;
    m_file = nullptr;
    return size;
}

bool DownloadSink::openWriter()
{
    // Truncating the file happens before the writer has a byte of this request to write.
    auto writer = std::make_shared<DownloadFileWriter>(
        m_file ? m_file->handle() : -1, kWriterBytes, m_context, [this] { m_roomFreed(); },
        [this](const DownloadFileWriter::Result& result) { writerEnded(result); });
    if (!writer->isValid()) {
        m_result = writer->result();
        return false;
    }
    m_feed = std::make_shared<Feed>();
    m_feed->writer = std::move(writer);
    m_feed->end = m_feed->writer->size();
    return true;
}

bool DownloadSink::hasRoom() const
{
    return m_feed && m_feed->writer->hasRoom();
}

bool DownloadSink::take(QIODevice* from, qint64 limit, bool all)
{
    return !m_feed || m_feed->take(from, limit, all);
}

std::shared_ptr<OffThreadReply::Sink> DownloadSink::taker(qint64 limit, std::function<void()> resume)
{
    class Taker : public OffThreadReply::Sink
    {
    public:
        Taker(std::shared_ptr<Feed> feed, qint64 limit)
            : m_feed(std::move(feed))
            , m_limit(limit)
        {
        }
        bool take(QIODevice* body, bool ended) override { return m_feed->take(body, m_limit, ended); }

    private:
        // Keeps the writer while the reading thread may hand it bytes: once the writer has
        // ended, what it is given is dropped.
        const std::shared_ptr<Feed> m_feed;
        const qint64 m_limit;
    };
    if (!m_feed)
        return nullptr;
    m_feed->writer->setRoomFreedHere(std::move(resume));
    return std::make_shared<Taker>(m_feed, limit);
}

bool DownloadSink::Feed::take(QIODevice* from, qint64 limit, bool all)
{
    while ((all || writer->hasRoom()) && from->bytesAvailable() > 0) {
        QByteArray piece = writer->buffer(kWriteBytes);
        const qint64 got = from->read(piece.data(), piece.size());
        if (got <= 0)
            return true;
        // However the body is framed, no byte is written past the size the server announced
        // for the file: what would come after it is never the file's.
        const qint64 taken = limit >= 0 ? qBound(qint64(0), limit - end, got) : got;
        piece.truncate(int(taken));
        writer->write(piece);
        end += taken;
        if (taken < got)
            return false;
    }
    return true;
}

void DownloadSink::tag(const QString& path, const PartialFileTag& tag)
{
    const auto keep = [path, tag] {
        if (!PartialFileTag::write(path, tag))
            LOG_DEBUG << "no attributes kept on" << path;
    };
    if (m_feed)
        m_feed->writer->run(keep);
    else
        keep();
}

void DownloadSink::whenNotNamed(const QString& name, const std::function<void()>& gone)
{
    if (m_feed)
        m_feed->writer->whenNotNamed(name, gone);
}

void DownloadSink::whenWritten(const std::function<void()>& action)
{
    if (!m_feed) {
        action();
        return;
    }
    m_afterWritten = action;
    m_feed->writer->finish();
}

void DownloadSink::writerEnded(const DownloadFileWriter::Result& result)
{
    m_feed.reset();
    m_result = result;
    const std::function<void()> next = std::move(m_afterWritten);
    m_afterWritten = nullptr;
    m_ended(result, bool(next));
    if (next)
        next();
}
