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
    return m_writer ? m_writer->size() : fileSize();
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
    qint64 size = m_end;
    if (m_writer)
        m_writer->finish();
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
    m_writer = std::make_unique<DownloadFileWriter>(
        m_file ? m_file->handle() : -1, kWriterBytes, m_context, [this] { m_roomFreed(); },
        [this](const DownloadFileWriter::Result& result) { writerEnded(result); });
    if (!m_writer->isValid()) {
        m_result = m_writer->result();
        m_writer.reset();
        return false;
    }
    m_end = m_writer->size();
    return true;
}

bool DownloadSink::hasRoom() const
{
    return m_writer && m_writer->hasRoom();
}

bool DownloadSink::take(QIODevice* from, qint64 limit, bool all)
{
    while (m_writer && (all || m_writer->hasRoom()) && from->bytesAvailable() > 0) {
        QByteArray piece = m_writer->buffer(kWriteBytes);
        const qint64 got = from->read(piece.data(), piece.size());
        if (got <= 0)
            return true;
        // However the body is framed, no byte is written past the size the server announced
        // for the file: what would come after it is never the file's.
        const qint64 taken = limit >= 0 ? qBound(qint64(0), limit - m_end, got) : got;
        piece.truncate(int(taken));
        m_writer->write(piece);
        m_end += taken;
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
    if (m_writer)
        m_writer->run(keep);
    else
        keep();
}

void DownloadSink::whenNotNamed(const QString& name, const std::function<void()>& gone)
{
    if (m_writer)
        m_writer->whenNotNamed(name, gone);
}

void DownloadSink::whenWritten(const std::function<void()>& action)
{
    if (!m_writer) {
        action();
        return;
    }
    m_afterWritten = action;
    m_writer->finish();
}

void DownloadSink::writerEnded(const DownloadFileWriter::Result& result)
{
    m_writer.reset();
    m_result = result;
    const std::function<void()> next = std::move(m_afterWritten);
    m_afterWritten = nullptr;
    m_ended(result, bool(next));
    if (next)
        next();
}
