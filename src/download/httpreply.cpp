#include "httpreply.h"

#include "configdata.h"
#include "constants.h"
#include "download/disk/downloadcompletion.h"
#include "download/disk/downloadfile.h"
#include "download/disk/downloadnames.h"
#include "download/disk/partialfiletag.h"
#include "logprefix.h"
#include "net/boundednetworkmanager.h"
#include "net/replyguard.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kDefaultStallMs = 60000;
// Progress goes out at most this often; the row shows no more than that anyway.
const qint64 kReportIntervalMs = 100;
// What the network reply may hold ahead of the file, and so the most one write takes.
const qint64 kReadBufferBytes = 1 << 20;
// What one read from the reply takes on its way to the file.
const int kWriteBytes = 256 * 1024;
// What the writer may hold ahead of the disk: past it the reply is no longer read.
const qint64 kWriterBytes = 4 << 20;

struct ContentRange
{
    bool valid = false;
    qint64 first = -1; // -1 for "bytes */total"
    qint64 total = -1; // -1 for an unknown total ("/*")
};

ContentRange parseContentRange(const QByteArray& header)
{
    static const QRegularExpression rule(QStringLiteral("^bytes\\s+(?:(\\d+)-(\\d+)|\\*)/(\\d+|\\*)$"));
    const QRegularExpressionMatch m = rule.match(QString::fromLatin1(header).trimmed());
    ContentRange range;
    if (!m.hasMatch())
        return range;
    range.valid = true;
    if (!m.captured(1).isEmpty())
        range.first = m.captured(1).toLongLong();
    if (m.captured(3) != QLatin1String("*"))
        range.total = m.captured(3).toLongLong();
    return range;
}

QString lockPathOf(const QString& partial)
{
    return partial + QStringLiteral(".lock");
}

// The lock of a download runs as long as the transfer does; the system ends it with its holder.
std::unique_ptr<platform::FileLock> partialLock(const QString& partial)
{
    return std::make_unique<platform::FileLock>(lockPathOf(partial), platform::FileLock::RemovedOnUnlock);
}

// Why a download stopped whose partial file was removed (its folder with it, say).
QString goneReason(const QString& partial)
{
    return QStringLiteral("the partial file %1 is gone").arg(partial);
}

// A strong ETag, else Last-Modified: what "If-Range" can compare.
QByteArray validatorOf(const QNetworkReply* reply)
{
    const QByteArray etag = reply->rawHeader("ETag");
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return etag;
    return reply->rawHeader("Last-Modified");
}

// The final name that is one file with partial: a rename that is a second name and a removal
// was cut between the two. Empty when there is none.
QString linkedFinal(const QString& partial)
{
    if (DownloadFile::linkCount(partial) < 2)
        return QString();
    return DownloadNames::findFinished(partial, 0, [&partial](const QString& name) {
        return !DownloadFile::isSameFile(partial, name);
    });
}

// The partial name of a rename cut that way goes: the finished file keeps the final name.
bool dropPartialName(const QString& partial)
{
    if (::unlink(QFile::encodeName(partial).constData()) != 0 && errno != ENOENT) {
        LOG_DEBUG << "cannot remove the second name" << partial << DownloadFile::systemReason(errno);
        return false;
    }
    PartialFileTag::removeBeside(partial);
    return true;
}

} // namespace

qint64 HttpReply::readBufferSize()
{
    return kReadBufferBytes;
}

void HttpReply::removeLeftoverLock(const QString& partial)
{
    if (!QFileInfo::exists(lockPathOf(partial)))
        return;
    const std::unique_ptr<platform::FileLock> leftover = partialLock(partial);
    leftover->tryLock(); // let go, and so removed, at once
}

QString HttpReply::finishHalfRename(const QString& name)
{
    if (DownloadFile::linkCount(name) < 2)
        return QString();
    QString partial;
    QString finished;
    if (name.endsWith(DownloadNames::partialSuffix())) {
        partial = name;
        finished = linkedFinal(name);
    } else {
        for (const QString& candidate : DownloadNames::partialsFinishedAs(name)) {
            if (DownloadFile::isSameFile(candidate, name)) {
                partial = candidate;
                finished = name;
                break;
            }
        }
    }
    if (partial.isEmpty() || finished.isEmpty())
        return QString();
    // A client renaming it now holds its lock until the partial name is gone.
    const std::unique_ptr<platform::FileLock> probe = partialLock(partial);
    if (!probe->tryLock() || !dropPartialName(partial))
        return QString();
    LOG_DEBUG << "rename to" << finished << "completed: its partial name went";
    return finished;
}

void HttpReply::removePartialLeftovers(const QString& partial)
{
    if (DownloadFile::isTaken(partial))
        return;
    const std::unique_ptr<platform::FileLock> probe = partialLock(partial);
    if (probe->tryLock()) // let go, and so removed, at once
        PartialFileTag::removeBeside(partial);
}

QString HttpReply::partialOfLock(const QString& path)
{
    const QString partial = path.left(path.size() - lockPathOf(QString()).size());
    return partial.endsWith(DownloadNames::partialSuffix()) && lockPathOf(partial) == path ? partial : QString();
}

HttpReply::HttpReply(const QUrl& url)
    : QObject(nullptr)
    , m_url(url)
    , m_manager(new BoundedNetworkManager(kDownloadLane, nullptr))
    , m_stallMs(kDefaultStallMs)
{
    m_stallTimer.setSingleShot(true);
    connect(&m_stallTimer, &QTimer::timeout, this, &HttpReply::checkStall);
}

HttpReply::~HttpReply()
{
    // Nothing keeps running after the transfer: the request ends, the bytes stay on disk.
    m_stallTimer.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
    }
    closeFile();
    unlockPartial();
    delete m_manager;
}

void HttpReply::setStallTimeout(int ms)
{
    m_stallMs = ms;
}

void HttpReply::checkStall()
{
    // The timer is not restarted for every piece of data; it looks at the time of the last.
    const qint64 quiet = m_sinceData.elapsed();
    // A writer that holds all it may waits for the disk, not for the server.
    const bool diskBound = m_writer && !m_writer->hasRoom();
    if (quiet >= m_stallMs && !diskBound) {
        interrupt(QStringLiteral("no data for %1 ms").arg(quiet));
        return;
    }
    m_stallTimer.start(int(qMax<qint64>(m_stallMs - quiet, 1000)));
}

QString HttpReply::getFileName()
{
    return m_fileName;
}

int HttpReply::downLoad(const QString& title)
{
    if (m_state == StateFinished)
        return Done;
    if (m_state == StateDownloading)
        return AlreadyDownloading;
    const QString dir = DOWNLOAD_DIR;
    if (m_state == StatePaused) {
        LOG_DEBUG << "Abort";
        return resume();
    }

    if (!DownloadNames::isDownloadable(m_url)) {
        LOG_DEBUG << "not an http(s) address:" << m_url.toString();
        return NotDownloadable;
    }
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        LOG_DEBUG << "Open Failed: no download folder";
        return OpenFailed;
    }
    m_fileName = DownloadNames::choosePartialName(dir, title, [this](const QString& partial) {
        return reuseOrphan(partial);
    });
    const platform::FileLock::Error locked = lockPartial();
    if (locked != platform::FileLock::NoError) {
        // Another client began a download of this name since it was chosen, or the folder
        // cannot be written.
        m_fileName.clear();
        return locked == platform::FileLock::Busy ? Busy : OpenFailed;
    }
    m_offset = 0;
    // A partial file of this name without a record is ours (its attributes name this address):
    // it goes on from its bytes when they also say which version of the file they are;
    // otherwise it is written again from the start.
    const bool orphan = DownloadFile::isPlainFile(m_fileName);
    m_validator = orphan ? PartialFileTag::read(m_fileName).validator : QByteArray();
    const bool resumeOrphan = orphan && !m_validator.isEmpty();
    if (orphan)
        LOG_DEBUG << "partial file without a record:" << m_fileName << (resumeOrphan ? "resumed" : "started again");
    m_recordName = m_fileName;
    writeRecord(STATE_DOWNLOAD_START);

    LOG_DEBUG << "New";
    LOG_DEBUG << m_fileName;
    if (!openPartial(resumeOrphan ? QIODevice::Append : QIODevice::Truncate)) {
        LOG_DEBUG << "Open Failed";
        unlockPartial();
        return OpenFailed;
    }
    tagFile();
    return startDownLoad();
}

bool HttpReply::reuseOrphan(const QString& partial) const
{
    // Only a file that says it is a part of this very address, that no record claims and that
    // no other client is writing: anything else keeps its bytes and the next name is taken.
    if (!ConfigData::getInstance()->record(partial).isEmpty())
        return false;
    // A finished download whose rename was cut halfway: the rename is completed, and its
    // finished file stays as it is (found at the next start).
    if (!finishHalfRename(partial).isEmpty())
        return false;
    // No bytes and no tag: what a client killed between making the file and tagging it left
    // (no record reached the disk either). Taking it up loses nothing.
    const PartialFileTag tag = PartialFileTag::read(partial);
    const bool untaggedEmpty = tag.url.isEmpty() && tag.validator.isEmpty() && QFileInfo(partial).size() == 0;
    if (tag.url != m_url.toString() && !untaggedEmpty)
        return false;
    const std::unique_ptr<platform::FileLock> probe = partialLock(partial);
    return probe->tryLock();
}

platform::FileLock::Error HttpReply::lockPartial()
{
    if (m_lock && m_lockedPartial == m_fileName) {
        m_unlockWhenWritten = false;
        return platform::FileLock::NoError;
    }
    m_lock = partialLock(m_fileName);
    if (m_lock->tryLock()) {
        m_lockedPartial = m_fileName;
        return platform::FileLock::NoError;
    }
    const platform::FileLock::Error result = m_lock->error();
    if (result == platform::FileLock::Busy) {
        LOG_DEBUG << "partial file locked by another client:" << m_fileName;
    } else {
        m_writeFailure = m_lock->errorString();
        m_diskFull = m_lock->systemError() == ENOSPC;
        m_failure = QStringLiteral("cannot lock %1: %2").arg(m_fileName, m_writeFailure);
        LOG_DEBUG << m_failure;
    }
    m_lock.reset();
    return result;
}

void HttpReply::unlockPartial()
{
    // No other client takes the file while the writer still writes what it holds.
    if (m_writer && m_lock) {
        m_unlockWhenWritten = true;
        return;
    }
    m_unlockWhenWritten = false;
    m_lock.reset();
    m_lockedPartial.clear();
}

void HttpReply::tagFile()
{
    if (!PartialFileTag::write(m_fileName, {m_url.toString(), m_validator}))
        LOG_DEBUG << "no attributes kept on" << m_fileName;
}

void HttpReply::takeStoredState()
{
    // What the record (or else the file itself) says of the bytes on disk.
    const QJsonObject record = ConfigData::getInstance()->record(m_fileName);
    m_recordName = record.isEmpty() ? QString() : record.value(KEY_FILE_NAME).toString();
    m_validator = record.value(KEY_FILE_VALIDATOR).toString().toLatin1();
    const QString total = record.value(KEY_FILE_TOTAL_BYTE).toString();
    m_total = total.isEmpty() ? 0 : total.toLongLong();
    if (m_validator.isEmpty()) {
        const PartialFileTag tag = PartialFileTag::read(m_fileName);
        if (tag.url == m_url.toString())
            m_validator = tag.validator;
    }
}

int HttpReply::pause()
{
    if (m_state == StateFinished)
        return Done;
    if (m_state == StatePaused)
        return AlreadyPaused;
    if (m_state == StateNew)
        return NotStarted;
    m_state = StatePaused;
    m_stallTimer.stop();
    releaseReply();
    closeFile();
    unlockPartial();
    return Done;
}

int HttpReply::restart(const QString& fileName)
{
    if (m_state != StateNew)
        return Done;
    LOG_DEBUG << "restart";
    if (!DownloadNames::isDownloadable(m_url) || !DownloadNames::isInside(DOWNLOAD_DIR, fileName)) {
        LOG_DEBUG << "refused to resume" << fileName << "from" << m_url.toString();
        return NotDownloadable;
    }
    m_fileName = fileName;
    return resume();
}

int HttpReply::resume()
{
    closeFile();
    m_writeFailure.clear();
    m_diskFull = false;
    QDir().mkpath(DOWNLOAD_DIR);
    const platform::FileLock::Error locked = lockPartial();
    if (locked == platform::FileLock::Busy)
        return Busy;
    m_state = StateDownloading;
    m_body = Unchecked;
    ++m_request;
    if (locked == platform::FileLock::CannotOpen) {
        interruptLater(m_failure);
        return Done;
    }
    // Another client may have written the file and its record since this one last looked:
    // what it does next follows from what the records and the disk say now.
    const int request = m_request;
    ConfigData::getInstance()->refresh(this, [this, request] {
        // The bytes of the earlier request are all on disk before the rest is asked for.
        whenWritten([this, request] {
            if (request == m_request && m_state == StateDownloading)
                resumeFromDisk();
        });
    });
    return Done;
}

void HttpReply::resumeFromDisk()
{
    takeStoredState();
    // Finished already, under a second name that its rename made before it was cut: the final
    // file is never written again, whatever the server has now.
    const QString linked = linkedFinal(m_fileName);
    if (!linked.isEmpty() && dropPartialName(m_fileName)) {
        finishAs(linked);
        return;
    }
    if (!DownloadFile::isTaken(m_fileName)) {
        const QString finished = finishedFile();
        if (!finished.isEmpty()) {
            finishAs(finished);
            return;
        }
        // The bytes on disk are gone: the file is fetched again from its first byte.
        LOG_DEBUG << "the partial file is gone, starting again:" << m_fileName;
        m_total = 0;
        m_validator.clear();
        if (!openPartial(QIODevice::NewOnly)) {
            interrupt(m_failure);
            return;
        }
        tagFile();
        writeRecord(STATE_DOWNLOAD_START);
    } else if (!openPartial(QIODevice::Append | QIODevice::ExistingOnly)) {
        interrupt(m_failure);
        return;
    }
    startDownLoad();
}

bool HttpReply::openPartial(QIODevice::OpenMode mode)
{
    m_file = new QFile(m_fileName);
    QString reason;
    int error = 0;
    if (!DownloadFile::openForWriting(*m_file, m_fileName, mode, &reason, &error)) {
        m_writeFailure = reason;
        m_diskFull = error == ENOSPC;
        m_failure = QStringLiteral("cannot open %1: %2").arg(m_fileName, reason);
        LOG_DEBUG << m_failure;
        delete m_file;
        m_file = nullptr;
        return false;
    }
    m_offset = m_file->size();
    return true;
}

QString HttpReply::findFinished(const QString& partial, qint64 total, const QString& url)
{
    ConfigData* store = ConfigData::getInstance();
    return DownloadNames::findFinished(partial, total, [store, &partial, &url](const QString& name) {
        if (PartialFileTag::read(name).url != url)
            return true;
        const QJsonObject other = store->record(name);
        return !other.isEmpty() && other.value(KEY_FILE_NAME).toString() != partial;
    });
}

QString HttpReply::finishedFile() const
{
    // The other client's record names the file it finished, or (its record not written) the
    // file is there under the final or a numbered name and says it came from this address.
    ConfigData* store = ConfigData::getInstance();
    const QString url = m_url.toString();
    const QJsonObject record = store->record(m_fileName);
    const QString recorded = record.value(KEY_FILE_NAME).toString();
    if (record.value(KEY_DOWNLOAD_STATE).toString() == STATE_DOWNLOAD_FINISHED
        && record.value(KEY_FILE_URL).toString() == url && QFileInfo(recorded).isFile())
        return recorded;
    return findFinished(m_fileName, m_total, url);
}

void HttpReply::finishAs(const QString& finalName)
{
    LOG_DEBUG << "finished meanwhile as" << finalName;
    m_state = StateFinished;
    unlockPartial();
    // What the client that finished it left of the partial file, when it was killed before it
    // had removed it.
    if (m_fileName != finalName)
        removePartialLeftovers(m_fileName);
    const QJsonObject record = ConfigData::getInstance()->record(finalName);
    m_fileName = finalName;
    m_total = QFileInfo(finalName).size();
    if (record.value(KEY_FILE_NAME).toString() != finalName
        || record.value(KEY_DOWNLOAD_STATE).toString() != STATE_DOWNLOAD_FINISHED)
        writeRecord(STATE_DOWNLOAD_FINISHED);
    emit sendFinished(m_url.toString(), m_fileName);
}

int HttpReply::startDownLoad()
{
    m_state = StateDownloading;
    m_body = Unchecked;
    m_wholeFile = false;
    m_announced = -1;
    m_failure.clear();
    m_writeFailure.clear();
    m_diskFull = false;
    ++m_request;
    QNetworkRequest request(m_url);
    request.setRawHeader("Range", tr("bytes=%1-").arg(m_offset).toUtf8());
    // Byte offsets must be those of the file, never of a compressed body.
    ReplyGuard::askIdentity(request);
    // Bytes on disk from another version of the file must not be continued.
    if (m_offset > 0 && !m_validator.isEmpty())
        request.setRawHeader("If-Range", m_validator);
    LOG_DEBUG << "URL : " << m_url.toString() << "  \nSize : " << m_offset;

    m_reply = m_manager->get(request);
    // Without a bound the reply reads the whole body into memory ahead of the file.
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpReply::headersReceived);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpReply::readyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpReply::Update);
    connect(m_reply, &QNetworkReply::finished, this, &HttpReply::slotFinished);
    m_clock.start();
    m_sinceData.start();
    m_lastReportMs = -1;
    m_stallTimer.start(m_stallMs);
    return 0;
}

void HttpReply::checkResponse()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const ContentRange range = parseContentRange(m_reply->rawHeader("Content-Range"));
    const QVariant lengthHeader = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 length = lengthHeader.isValid() ? lengthHeader.toLongLong() : -1;
    const QByteArray validator = validatorOf(m_reply);
    qint64 total = -1;
    m_body = Refused;
    m_written = DownloadFileWriter::Result();
    if (ReplyGuard::isEncoded(m_reply)) {
        // A body that comes compressed or otherwise encoded all the same is not the file.
        m_failure = QStringLiteral("the body is encoded (%1), not the file itself")
                        .arg(QString::fromLatin1(m_reply->rawHeader("Content-Encoding").left(40)));
        LOG_DEBUG << "unusable response:" << m_failure;
        return;
    }
    if (status == 206 && range.valid && range.first == m_offset) {
        total = range.total >= 0 ? range.total : (length >= 0 ? m_offset + length : -1);
        const bool otherTotal = m_total > 0 && total >= 0 && total != m_total;
        // The rest of a file whose bytes on disk had a validator must carry the same: a range
        // without one may be of another version.
        const bool otherVersion = !m_validator.isEmpty() && validator != m_validator;
        if (m_offset > 0 && (otherTotal || otherVersion)) {
            startOverLater(QStringLiteral("the file changed (%1 bytes, was %2)").arg(total).arg(m_total));
            return;
        }
        m_body = Writing;
    } else if (status == 200) {
        m_body = Writing;
        total = length;
        if (m_offset > 0 && total >= 0) {
            // The whole file instead of the rest. It replaces the bytes on disk once its first
            // byte is here; until then they stay, and so does what the record and the file's
            // attributes say of them: no version is kept that the bytes on disk are not.
            m_wholeFile = true;
            m_wholeValidator = validator;
            m_announced = total;
            return;
        }
    } else if (status == 416 && range.valid && range.first < 0 && range.total >= 0 && m_file && m_offset > 0) {
        // Nothing left to send. The bytes on disk are the whole file only when they are of the
        // version the server has now; when the server's file is not longer than they are, or
        // of another size than recorded, it is fetched again. A server that says it has more of
        // the same file and sends none of it is refused. A reply without a validator is taken
        // as of the same version when the record's size is the server's.
        const bool sameVersion = !m_validator.isEmpty() && validator == m_validator;
        const bool otherTotal = m_total > 0 && range.total != m_total;
        const bool recordedSize = validator.isEmpty() && m_total > 0 && !otherTotal;
        if ((sameVersion || recordedSize) && !otherTotal && range.total == m_file->size()) {
            m_body = AlreadyComplete;
            total = range.total;
        } else if (range.total <= m_offset || otherTotal) {
            startOverLater(QStringLiteral("nothing from byte %1 of a file of %2 bytes (was %3, %4 version)")
                               .arg(m_offset)
                               .arg(range.total)
                               .arg(m_total)
                               .arg(sameVersion ? QStringLiteral("same") : QStringLiteral("another or unknown")));
            return;
        }
    }
    if (m_body == Writing && total < 0) {
        // It could never be finished: no size to compare the bytes on disk with.
        m_body = Refused;
        m_failure = QStringLiteral("no size announced");
    }
    if (m_body == Refused) {
        LOG_DEBUG << "unusable response" << status << m_reply->rawHeader("Content-Range") << "at" << m_offset
                  << m_failure;
        return;
    }
    // From here on the file changes only on the writer's thread: its attributes too.
    if (m_body == Writing && !m_writer && !startWriter()) {
        m_body = Refused;
        return;
    }
    adoptResponse(validator, total);
}

void HttpReply::adoptResponse(const QByteArray& validator, qint64 total)
{
    m_announced = total;
    bool changed = false;
    if (!validator.isEmpty() && validator != m_validator) {
        m_validator = validator;
        if (m_writer) {
            const QString name = m_fileName;
            const PartialFileTag tag{m_url.toString(), m_validator};
            m_writer->run([name, tag] {
                if (!PartialFileTag::write(name, tag))
                    LOG_DEBUG << "no attributes kept on" << name;
            });
        } else {
            tagFile();
        }
        changed = true;
    }
    if (total != m_total && (m_total == 0 || total >= 0)) {
        m_total = total;
        changed = true;
    }
    if (changed)
        writeRecord(STATE_DOWNLOAD_START);
}

bool HttpReply::truncateFile()
{
    if (!m_file || !m_file->resize(0)) {
        noteWriteFailure(QStringLiteral("cannot truncate"));
        return false;
    }
    m_offset = 0;
    m_total = 0;
    m_validator.clear();
    tagFile();
    writeRecord(STATE_DOWNLOAD_START);
    return true;
}

void HttpReply::noteWriteFailure(const QString& what)
{
    m_writeFailure = m_file ? m_file->errorString() : QStringLiteral("no file");
    m_diskFull = m_file && m_file->error() == QFileDevice::ResourceError;
    m_failure = QStringLiteral("%1 %2: %3").arg(what, m_fileName, m_writeFailure);
}

bool HttpReply::startWholeFile()
{
    LOG_DEBUG << "whole file sent for offset" << m_offset << "- writing from 0";
    m_wholeFile = false;
    if (!truncateFile())
        return false;
    adoptResponse(m_wholeValidator, m_announced);
    return true;
}

bool HttpReply::startWriter()
{
    // Truncating the file happens before the writer has a byte of this request to write.
    m_writer = std::make_unique<DownloadFileWriter>(
        m_file ? m_file->handle() : -1, kWriterBytes, this,
        [this] {
            m_sinceData.start();
            if (m_reply && m_state == StateDownloading && m_body == Writing)
                writeAvailable();
        },
        [this](const DownloadFileWriter::Result& result) { writerEnded(result); });
    if (!m_writer->isValid()) {
        m_written = m_writer->result();
        m_writer.reset();
        m_writeFailure = m_written.reason;
        m_diskFull = m_written.error == ENOSPC;
        m_failure = QStringLiteral("cannot write %1: %2").arg(m_fileName, m_writeFailure);
        return false;
    }
    m_writeEnd = m_writer->size();
    return true;
}

void HttpReply::writerEnded(const DownloadFileWriter::Result& result)
{
    m_writer.reset();
    if (m_unlockWhenWritten)
        unlockPartial();
    m_written = result;
    if (!m_file)
        m_offset = result.size;
    if (result.error != 0) {
        m_writeFailure = result.reason;
        m_diskFull = result.error == ENOSPC;
        m_failure = QStringLiteral("cannot write %1: %2").arg(m_fileName, m_writeFailure);
    }
    const std::function<void()> next = std::move(m_afterWritten);
    m_afterWritten = nullptr;
    if (next)
        next();
    else if (result.error != 0)
        interrupt(m_failure);
}

void HttpReply::whenWritten(const std::function<void()>& action)
{
    if (!m_writer) {
        action();
        return;
    }
    m_afterWritten = action;
    m_writer->finish();
}

qint64 HttpReply::sizeOnDisk() const
{
    if (m_writer)
        return m_writer->size();
    return m_file ? m_file->size() : -1;
}

bool HttpReply::writeAvailable(bool all)
{
    if (m_reply->bytesAvailable() <= 0)
        return true;
    if (m_wholeFile && !startWholeFile()) {
        interruptLater(m_failure);
        return false;
    }
    if (!m_writer) {
        m_written = DownloadFileWriter::Result();
        if (!startWriter()) {
            interruptLater(m_failure);
            return false;
        }
    }
    // While the writer is full the reply keeps what came, and past its read buffer nothing
    // more is taken from the connection: a slow disk slows the server, not this thread.
    while ((all || m_writer->hasRoom()) && m_reply->bytesAvailable() > 0) {
        QByteArray piece = m_writer->buffer(kWriteBytes);
        const qint64 got = m_reply->read(piece.data(), piece.size());
        if (got <= 0)
            return true;
        // However the body is framed, no byte is written past the size the server announced
        // for the file: what would come after it is never the file's.
        const qint64 take = m_announced >= 0 ? qBound(qint64(0), m_announced - m_writeEnd, got) : got;
        piece.truncate(int(take));
        m_writer->write(piece);
        m_writeEnd += take;
        if (take < got) {
            // The file is whole: the rest of the body is not read, and the end is that of a
            // complete reply.
            LOG_DEBUG << "body longer than the" << m_announced << "bytes announced, cut there";
            releaseReply();
            const int request = m_request;
            QMetaObject::invokeMethod(
                this,
                [this, request] {
                    if (request == m_request && m_state == StateDownloading)
                        endOfBody();
                },
                Qt::QueuedConnection);
            return false;
        }
    }
    return true;
}

void HttpReply::headersReceived()
{
    if (!m_reply || m_state != StateDownloading || m_body != Unchecked)
        return;
    checkResponse();
    if (m_body == Refused) {
        // Not a byte more of a body that is never written.
        m_reply->disconnect(this);
        m_reply->abort();
        interruptLater(m_failure.isEmpty() ? QStringLiteral("unusable response") : m_failure);
    }
}

void HttpReply::readyRead()
{
    if (!m_reply || m_state != StateDownloading)
        return;
    m_sinceData.start();
    if (m_body == Unchecked)
        checkResponse();
    if (m_body == Refused) {
        interruptLater(m_failure.isEmpty() ? QStringLiteral("unusable response") : m_failure);
        return;
    }
    if (m_body == Writing)
        writeAvailable();
}

void HttpReply::startOverLater(const QString& reason)
{
    onThisRequestLater(StartOver, reason, [this] {
        if (m_state == StateDownloading && m_body == StartOver)
            startOver();
    });
}

void HttpReply::onThisRequestLater(Body body, const QString& reason, const std::function<void()>& action)
{
    m_body = body;
    m_failure = reason;
    const int request = m_request;
    QMetaObject::invokeMethod(
        this,
        [this, request, action] {
            if (request == m_request)
                action();
        },
        Qt::QueuedConnection);
}

void HttpReply::startOver()
{
    LOG_DEBUG << "starting again from byte 0:" << m_failure;
    releaseReply();
    if (!truncateFile()) {
        interrupt(m_failure);
        return;
    }
    startDownLoad();
}

void HttpReply::interruptLater(const QString& reason)
{
    onThisRequestLater(Refused, reason, [this, reason] { interrupt(reason); });
}

void HttpReply::Update(qint64 bytesReceived, qint64 bytesTotal)
{
    if (m_body != Writing || !m_file || m_state != StateDownloading)
        return;
    const qint64 now = m_clock.elapsed();
    const bool last = bytesTotal >= 0 && bytesReceived >= bytesTotal;
    if (!last && m_lastReportMs >= 0 && now - m_lastReportMs < kReportIntervalMs)
        return;
    m_lastReportMs = now;
    if (m_writer) {
        // Removed, or its folder with it: no byte more goes into a file nobody can reach. The
        // writer looks, so that a slow folder does not hold this thread.
        const int request = m_request;
        const QString name = m_fileName;
        m_writer->whenNotNamed(name, [this, request, name] {
            if (request == m_request && m_state == StateDownloading && m_body == Writing)
                interrupt(goneReason(name));
        });
    }
    emit downProcess(m_url.toString(), sizeOnDisk(), m_total, int(now));
}

void HttpReply::slotFinished()
{
    LOG_DEBUG << "http finished";
    if (!m_reply)
        return;
    if (m_state != StateDownloading) {
        releaseReply();
        closeFile();
        return;
    }
    m_stallTimer.stop();
    if (m_body == Unchecked)
        checkResponse();
    if (m_body == StartOver) {
        startOver();
        return;
    }
    if (m_body == Writing)
        writeAvailable(true);
    if (!m_reply)
        return; // cut at the file's size: endOfBody follows
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString errorText = m_reply->errorString();
    releaseReply();

    if (m_body == Refused) {
        interrupt(m_failure.isEmpty() ? QStringLiteral("unusable response") : m_failure);
        return;
    }
    if (m_body == Writing && error != QNetworkReply::NoError) {
        interrupt(QStringLiteral("request failed: %1").arg(errorText));
        return;
    }
    if (m_wholeFile && !startWholeFile()) { // a whole file of no bytes
        interrupt(m_failure);
        return;
    }
    endOfBody();
}

void HttpReply::endOfBody()
{
    m_stallTimer.stop();
    releaseReply();
    const int request = m_request;
    whenWritten([this, request] {
        if (request == m_request && m_state == StateDownloading)
            checkWritten();
    });
}

void HttpReply::checkWritten()
{
    if (m_written.error != 0) {
        interrupt(m_failure);
        return;
    }
    // Complete only with every byte the server said the file has: an end without a size, or
    // short of it, is an interruption however the connection ended.
    const qint64 onDisk = m_file ? m_file->size() : -1;
    if (m_announced < 0) {
        interrupt(QStringLiteral("%1 bytes on disk, no size announced").arg(onDisk));
        return;
    }
    if (onDisk != m_announced) {
        interrupt(QStringLiteral("%1 of %2 bytes on disk").arg(onDisk).arg(m_announced));
        return;
    }
    m_total = onDisk;
    complete();
}

void HttpReply::complete()
{
    m_state = StateFinished;
    const int fd = m_file ? ::fcntl(m_file->handle(), F_DUPFD_CLOEXEC, 0) : -1;
    closeFile();
    LOG_DEBUG << "http finished 2" << m_fileName;
    // The lock goes with the last steps on disk, which let go of it once the rename is done.
    const std::shared_ptr<platform::FileLock> lock(m_lock.release());
    m_lockedPartial.clear();
    m_unlockWhenWritten = false;
    DownloadCompletion::start(fd, m_fileName, lock, this,
                              [this](const DownloadCompletion::Result& result) { completed(result); });
}

void HttpReply::completed(const DownloadCompletion::Result& result)
{
    switch (result.outcome) {
    case DownloadCompletion::Gone:
        m_state = StatePaused;
        LOG_DEBUG << "interrupted: the partial file is gone";
        emit interrupted(m_url.toString(), goneReason(m_fileName));
        return;
    case DownloadCompletion::Vanished:
        return;
    case DownloadCompletion::NotRenamed:
        m_state = StatePaused;
        m_offset = result.size;
        emit interrupted(m_url.toString(),
                         QStringLiteral("cannot rename to %1: %2").arg(result.finalName, result.reason));
        emit writeFailed(m_url.toString(), false, result.reason);
        return;
    case DownloadCompletion::Renamed:
        m_fileName = result.finalName;
        writeRecord(STATE_DOWNLOAD_FINISHED);
        emit sendFinished(m_url.toString(), m_fileName);
        return;
    }
}

void HttpReply::interrupt(const QString& reason)
{
    if (m_state != StateDownloading)
        return;
    m_state = StatePaused;
    m_stallTimer.stop();
    LOG_DEBUG << "interrupted:" << reason;
    releaseReply();
    closeFile();
    unlockPartial();
    const QString writeFailure = m_writeFailure;
    const bool diskFull = m_diskFull;
    emit interrupted(m_url.toString(), reason);
    if (!writeFailure.isEmpty())
        emit writeFailed(m_url.toString(), diskFull, writeFailure);
}

void HttpReply::releaseReply()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void HttpReply::closeFile()
{
    if (!m_file)
        return;
    // The writer writes what it holds and then lets go of its own descriptor; the offset is
    // the size the file will have then (the writer's end tells the size it really has).
    if (m_writer) {
        m_writer->finish();
        m_offset = m_writeEnd;
    } else {
        m_offset = m_file->size();
    }
    m_file->close();
    delete m_file;
    m_file = nullptr;
}

void HttpReply::writeRecord(const QString& state)
{
    QJsonObject record;
    record.insert(KEY_FILE_NAME, m_fileName);
    record.insert(KEY_FILE_URL, m_url.toString());
    record.insert(KEY_DOWNLOAD_STATE, state);
    const bool known = m_total != 0 || state == STATE_DOWNLOAD_FINISHED;
    record.insert(KEY_FILE_TOTAL_BYTE, known ? QStringLiteral("%1").arg(m_total) : QString());
    if (!m_validator.isEmpty())
        record.insert(KEY_FILE_VALIDATOR, QString::fromLatin1(m_validator));
    // One record per download: the one stored under the earlier name is replaced.
    ConfigData::getInstance()->replaceConfigData(m_recordName, record);
    m_recordName = m_fileName;
}
