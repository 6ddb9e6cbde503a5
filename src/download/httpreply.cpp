#include "httpreply.h"

#include "configdata.h"
#include "constants.h"
#include "download/disk/downloadfile.h"
#include "download/disk/downloadnames.h"
#include "download/disk/partialfilerepair.h"
#include "download/disk/partialfiletag.h"
#include "downloadresponsepolicy.h"
#include "logprefix.h"
#include "net/boundednetworkmanager.h"
#include "net/offthreadreply.h"
#include "net/replyguard.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cerrno>

namespace {

// Progress goes out at most this often; the row shows no more than that anyway.
const qint64 kReportIntervalMs = 100;
// What the network reply may hold ahead of the file, and so the most one write takes.
const qint64 kReadBufferBytes = 1 << 20;

// Why a download stopped whose partial file was removed (its folder with it, say).
QString goneReason(const QString& partial)
{
    return QStringLiteral("the partial file %1 is gone").arg(partial);
}

} // namespace

qint64 HttpReply::readBufferSize()
{
    return kReadBufferBytes;
}

HttpReply::HttpReply(const QUrl& url)
    : QObject(nullptr)
    , m_url(url)
    , m_manager(new BoundedNetworkManager(kDownloadLane, nullptr))
    , m_sink(
          this,
          [this] {
              m_stall.dataCame();
              if (m_reply && m_state == StateDownloading && m_body == Writing)
                  resumeWriting();
          },
          [this](const DownloadFileWriter::Result& result, bool awaited) { writerEnded(result, awaited); })
    , m_stall(
          this, [this] { return m_sink.isWriting() && !m_sink.hasRoom(); },
          [this](qint64 quietMs) { interrupt(QStringLiteral("no data for %1 ms").arg(quietMs)); })
{
}

HttpReply::~HttpReply()
{
    // Nothing keeps running after the transfer: the request ends, the bytes stay on disk.
    m_stall.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
        m_reply = nullptr;
        m_offThread = nullptr;
    }
    closeFile();
    unlockPartial();
    delete m_manager;
}

void HttpReply::setStallTimeout(int ms)
{
    m_stall.setTimeout(ms);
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
    // A partial file of this name that no record claims is taken up when it is an orphan of
    // this very address; anything else keeps its bytes and the next name is taken.
    m_fileName = DownloadNames::choosePartialName(dir, title, [this](const QString& partial) {
        return !DownloadRecord::isStored(partial) && PartialFileRepair::isOrphanOf(partial, m_url.toString());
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
    m_record.replaces(m_fileName);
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

platform::FileLock::Error HttpReply::lockPartial()
{
    const platform::FileLock::Error result = m_lock.take(m_fileName);
    if (result == platform::FileLock::CannotOpen) {
        fail(QStringLiteral("cannot lock"), m_lock.errorString(), m_lock.systemError() == ENOSPC);
        LOG_DEBUG << m_failure;
    }
    return result;
}

void HttpReply::unlockPartial()
{
    // No other client takes the file while the writer still writes what it holds.
    m_lock.release(m_sink.isWriting());
}

void HttpReply::tagFile()
{
    m_sink.tag(m_fileName, {m_url.toString(), m_validator});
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
    m_stall.stop();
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
        m_sink.whenWritten([this, request] {
            if (request == m_request && m_state == StateDownloading)
                resumeFromDisk();
        });
    });
    return Done;
}

void HttpReply::resumeFromDisk()
{
    // What the record (or else the file itself) says of the bytes on disk.
    const DownloadRecord::Stored stored = m_record.read(m_fileName, m_url.toString());
    m_validator = stored.validator;
    m_total = stored.total;
    // Finished already, under a second name that its rename made before it was cut: the final
    // file is never written again, whatever the server has now.
    const QString linked = PartialFileRepair::completeCutRename(m_fileName);
    if (!linked.isEmpty()) {
        finishAs(linked);
        return;
    }
    if (!DownloadFile::isTaken(m_fileName)) {
        const QString finished = DownloadRecord::finishedElsewhere(m_fileName, m_url.toString(), m_total);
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
    QString reason;
    int error = 0;
    if (!m_sink.openFile(m_fileName, mode, &reason, &error)) {
        fail(QStringLiteral("cannot open"), reason, error == ENOSPC);
        LOG_DEBUG << m_failure;
        return false;
    }
    m_offset = m_sink.fileSize();
    return true;
}

void HttpReply::finishAs(const QString& finalName)
{
    LOG_DEBUG << "finished meanwhile as" << finalName;
    m_state = StateFinished;
    unlockPartial();
    // What the client that finished it left of the partial file, when it was killed before it
    // had removed it.
    if (m_fileName != finalName)
        PartialFileRepair::removeLeftovers(m_fileName);
    const bool recorded = DownloadRecord::isFinished(finalName);
    m_fileName = finalName;
    m_total = QFileInfo(finalName).size();
    if (!recorded)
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
    m_offThread = qobject_cast<OffThreadReply*>(m_reply);
    // Without a bound the reply reads the whole body into memory ahead of the file.
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpReply::headersReceived);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpReply::readyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &HttpReply::Update);
    connect(m_reply, &QNetworkReply::finished, this, &HttpReply::slotFinished);
    m_clock.start();
    m_lastReportMs = -1;
    m_stall.start();
    return 0;
}

void HttpReply::checkResponse()
{
    const DownloadResponse response = DownloadResponse::of(m_reply);
    const DownloadResponsePolicy::Decision decision
        = DownloadResponsePolicy::decide(response, {m_offset, m_sink.fileSize(), m_total, m_validator});
    m_body = Refused;
    m_sink.clearResult();
    switch (decision.action) {
    case DownloadResponsePolicy::Refuse:
        m_failure = decision.reason;
        LOG_DEBUG << "unusable response" << response.status << m_reply->rawHeader("Content-Range") << "at" << m_offset
                  << m_failure;
        return;
    case DownloadResponsePolicy::StartOver:
        startOverLater(decision.reason);
        return;
    case DownloadResponsePolicy::WriteWhole:
        // The whole file instead of the rest. It replaces the bytes on disk once its first
        // byte is here; until then they stay, and so does what the record and the file's
        // attributes say of them: no version is kept that the bytes on disk are not.
        m_body = Writing;
        m_wholeFile = true;
        m_wholeValidator = response.validator;
        m_announced = decision.total;
        return;
    case DownloadResponsePolicy::Complete:
        m_body = AlreadyComplete;
        break;
    case DownloadResponsePolicy::Write:
        m_body = Writing;
        // From here on the file changes only on the writer's thread: its attributes too.
        if (!m_sink.isWriting() && !startWriter()) {
            m_body = Refused;
            return;
        }
        break;
    }
    adoptResponse(response.validator, decision.total);
}

void HttpReply::adoptResponse(const QByteArray& validator, qint64 total)
{
    m_announced = total;
    bool changed = false;
    if (!validator.isEmpty() && validator != m_validator) {
        m_validator = validator;
        tagFile();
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
    QString reason;
    bool diskFull = false;
    if (!m_sink.truncate(&reason, &diskFull)) {
        fail(QStringLiteral("cannot truncate"), reason, diskFull);
        return false;
    }
    m_offset = 0;
    m_total = 0;
    m_validator.clear();
    tagFile();
    writeRecord(STATE_DOWNLOAD_START);
    return true;
}

void HttpReply::fail(const QString& what, const QString& reason, bool diskFull)
{
    m_writeFailure = reason;
    m_diskFull = diskFull;
    m_failure = QStringLiteral("%1 %2: %3").arg(what, m_fileName, reason);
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
    if (m_sink.openWriter())
        return true;
    fail(QStringLiteral("cannot write"), m_sink.result().reason, m_sink.result().error == ENOSPC);
    return false;
}

void HttpReply::writerEnded(const DownloadFileWriter::Result& result, bool awaited)
{
    m_lock.settle();
    if (!m_sink.hasFile())
        m_offset = result.size;
    if (result.error == 0)
        return;
    fail(QStringLiteral("cannot write"), result.reason, result.error == ENOSPC);
    if (!awaited)
        interrupt(m_failure);
}

bool HttpReply::writeAvailable(bool all)
{
    // Read on the HTTP reading thread, the body says only that it waits (for the first time,
    // or for room): the writer takes it there.
    if (!m_offThread && m_reply->bytesAvailable() <= 0)
        return true;
    if (m_wholeFile && !startWholeFile()) {
        interruptLater(m_failure);
        return false;
    }
    if (!m_sink.isWriting()) {
        m_sink.clearResult();
        if (!startWriter()) {
            interruptLater(m_failure);
            return false;
        }
    }
    if (m_offThread) {
        m_offThread->setSink(m_sink.taker(m_announced, m_offThread->resumer()));
        return true;
    }
    if (m_sink.take(m_reply, m_announced, all))
        return true;
    // The file is whole: the rest of the body is not read, and the end is that of a complete
    // reply.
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
        return;
    }
    // The body goes to the writer as it comes, on the reading thread; the whole file for an
    // offset waits for its first byte (writeAvailable, once the reply says it waits).
    if (m_offThread && m_body == Writing && !m_wholeFile)
        m_offThread->setSink(m_sink.taker(m_announced, m_offThread->resumer()));
}

void HttpReply::resumeWriting()
{
    if (m_offThread)
        m_offThread->resume();
    else
        writeAvailable();
}

void HttpReply::readyRead()
{
    if (!m_reply || m_state != StateDownloading)
        return;
    m_stall.dataCame();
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
    if (m_body != Writing || !m_sink.hasFile() || m_state != StateDownloading)
        return;
    m_stall.dataCame();
    const qint64 now = m_clock.elapsed();
    const bool last = bytesTotal >= 0 && bytesReceived >= bytesTotal;
    if (!last && m_lastReportMs >= 0 && now - m_lastReportMs < kReportIntervalMs)
        return;
    m_lastReportMs = now;
    // Removed, or its folder with it: no byte more goes into a file nobody can reach. The
    // writer looks, so that a slow folder does not hold this thread.
    const int request = m_request;
    const QString name = m_fileName;
    m_sink.whenNotNamed(name, [this, request, name] {
        if (request == m_request && m_state == StateDownloading && m_body == Writing)
            interrupt(goneReason(name));
    });
    emit downProcess(m_url.toString(), m_sink.sizeOnDisk(), m_total, int(now));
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
    m_stall.stop();
    if (m_body == Unchecked)
        checkResponse();
    if (m_body == StartOver) {
        startOver();
        return;
    }
    // Read off this thread, the body went to the writer before the reply ended.
    if (m_body == Writing && !m_offThread)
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
    m_stall.stop();
    releaseReply();
    const int request = m_request;
    m_sink.whenWritten([this, request] {
        if (request == m_request && m_state == StateDownloading)
            checkWritten();
    });
}

void HttpReply::checkWritten()
{
    if (m_sink.result().error != 0) {
        interrupt(m_failure);
        return;
    }
    // Complete only with every byte the server said the file has: an end without a size, or
    // short of it, is an interruption however the connection ended.
    const qint64 onDisk = m_sink.fileSize();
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
    const int fd = m_sink.duplicateHandle();
    closeFile();
    LOG_DEBUG << "http finished 2" << m_fileName;
    // The lock goes with the last steps on disk, which let go of it once the rename is done.
    DownloadCompletion::start(fd, m_fileName, m_lock.handOver(), this,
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
    m_stall.stop();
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
    m_offThread = nullptr;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void HttpReply::closeFile()
{
    if (m_sink.hasFile())
        m_offset = m_sink.closeFile();
}

void HttpReply::writeRecord(const QString& state)
{
    m_record.write(m_fileName, m_url.toString(), state, m_total, m_validator);
}
