#include "downloadentry.h"

#include "configdata.h"
#include "constants.h"
#include "download.h"
#include "download/disk/downloaddeletion.h"
#include "download/disk/downloadnames.h"
#include "download/disk/partialfilerepair.h"
#include "downloadrecord.h"
#include "httpreply.h"
#include "logprefix.h"
#include "platform/openwithsystem.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <limits>

namespace {

const QString kNoSpeed = QStringLiteral("0 KB/S");

} // namespace

DownloadEntry::DownloadEntry(const QJsonObject& details, QObject* parent)
    : QObject(parent)
    , m_manager(new DownLoad(this))
{
    m_shown.progressValue = 0;
    const QString title = details.value(KEY_TITLE).toString();
    m_url = details.value(KEY_VIDEO).toString();
    connectManager();
    startNew(title);
    m_shown.openEnabled = false;
}

DownloadEntry::DownloadEntry(const QJsonObject& record, int restored, QObject* parent)
    : QObject(parent)
    , m_manager(new DownLoad(this))
{
    Q_UNUSED(restored)
    const QString downloadState = record.value(KEY_DOWNLOAD_STATE).toString();
    const QString totalText = record.value(KEY_FILE_TOTAL_BYTE).toString();
    m_fileName = record.value(KEY_FILE_NAME).toString();
    m_url = record.value(KEY_FILE_URL).toString();
    const qint64 total = totalText.toLongLong();
    const bool finished = downloadState == STATE_DOWNLOAD_FINISHED || finishedElsewhere(record, total);
    showTitle();

    const QFileInfo file(m_fileName);
    if (!m_fileName.isEmpty() && file.isFile()) {
        setProgress(file.size(), total);
        m_shown.size = formatSize(double(total));
        m_shown.speed = kNoSpeed;
        m_shown.openEnabled = true;
        m_state = finished ? StateFinished : StatePaused;
        m_shown.startIcon = IconStart;
    } else {
        m_shown.size = tr("已删除");
        m_state = StateMissing;
        m_shown.startIcon = IconReDownload;
        m_shown.openEnabled = false;
    }
    connectManager();
}

void DownloadEntry::connectManager()
{
    connect(m_manager, &DownLoad::Update, this, &DownloadEntry::Update);
    connect(m_manager, &DownLoad::sendFinished, this, &DownloadEntry::slotFinished);
    connect(m_manager, &DownLoad::interrupted, this, &DownloadEntry::handleInterrupted);
    connect(m_manager, &DownLoad::writeFailed, this, &DownloadEntry::handleWriteFailed);
}

void DownloadEntry::showTitle(const QString& text)
{
    m_shown.title = text;
}

void DownloadEntry::showTitle()
{
    showTitle(DownloadNames::finalName(m_fileName));
}

QString DownloadEntry::reasonText(const QString& what, const QString& detail) const
{
    // The file goes with the reason; the transfer's own words name it where they can.
    const QString file = m_fileName.isEmpty() ? m_title : QDir::toNativeSeparators(m_fileName);
    QString text = file.isEmpty() || detail.contains(file) ? what : tr("%1：%2").arg(what, file);
    if (!detail.isEmpty())
        text += QLatin1Char('\n') + detail;
    return text;
}

bool DownloadEntry::finishedElsewhere(const QJsonObject& record, qint64 total)
{
    // The file was renamed to its final name but the program ended before the record said so:
    // the complete file is there under the final (or a numbered) name, the partial is gone.
    if (record.value(KEY_DOWNLOAD_STATE).toString() == STATE_DOWNLOAD_FINISHED || m_fileName.isEmpty()
        || !m_fileName.endsWith(DownloadNames::partialSuffix()))
        return false;
    // Only a file that says it came from this address is this download; a file of the same
    // name and size that does not (the user's own, another download's) is left as it is. A
    // partial file still there is finished only when its rename was cut after the final name
    // was made.
    ConfigData* store = ConfigData::getInstance();
    const QString partial = m_fileName;
    const QString found = QFileInfo::exists(partial) ? PartialFileRepair::finishHalfRename(partial)
                                                     : DownloadRecord::findFinished(partial, total, m_url);
    if (found.isEmpty())
        return false;
    LOG_DEBUG << "finished under" << found << "before its record was written";
    PartialFileRepair::removeLeftovers(partial);
    QJsonObject finished = record;
    finished.insert(KEY_FILE_NAME, found);
    finished.insert(KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED);
    store->replaceConfigData(partial, finished);
    m_fileName = found;
    return true;
}

void DownloadEntry::startNew(const QString& title)
{
    m_state = StateDownloading;
    m_shown.startIcon = IconStop;
    m_shown.reason.clear();
    const QString previous = m_fileName;
    m_fileName = m_manager->addTask(QUrl(m_url), title);
    showTitle();
    if (m_fileName.isEmpty()) {
        // Nothing runs: offer the download again under the title. A restored row keeps the
        // name of its record, so that deleting the row still removes that record.
        m_fileName = previous;
        m_title = title;
        showTitle(title);
        m_state = StateMissing;
        m_shown.startIcon = IconReDownload;
        m_shown.size = tr("下载失败");
        m_shown.speed.clear();
        m_shown.note.clear();
        m_shown.reason = reasonText(tr("无法开始下载"), m_manager->failure());
    }
    emit changed();
}

QString DownloadEntry::formatSize(double bytes)
{
    return DownLoad::formatBytes(bytes > 0 ? bytes : 0.0);
}

void DownloadEntry::setProgress(qint64 value, qint64 total)
{
    // The bar holds ints: files of 2 GiB and more are shown at a coarser scale.
    qint64 scale = 1;
    while (total / scale > std::numeric_limits<int>::max())
        scale *= 1024;
    const qint64 maximum = qMax<qint64>(0, total / scale);
    m_shown.progressMaximum = int(maximum);
    m_shown.progressValue = int(qBound<qint64>(0, value / scale, maximum));
}

void DownloadEntry::Update(QString url, QString speed, QString time, qint64 recesize, qint64 totalsize)
{
    Q_UNUSED(url)
    setProgress(recesize, totalsize);
    m_shown.size = formatSize(double(totalsize));
    m_shown.speed = speed;
    m_shown.note = time;
    m_shown.reason.clear();
    emit changed();
}

void DownloadEntry::slotFinished(QString title)
{
    LOG_DEBUG;
    m_state = StateFinished;
    m_fileName = title;
    showTitle();
    const qint64 size = QFileInfo(m_fileName).size();
    setProgress(size, size);
    m_shown.openEnabled = true;
    m_shown.startIcon = IconStart;
    m_shown.speed.clear();
    m_shown.note.clear();
    m_shown.reason.clear();
    emit changed();
}

void DownloadEntry::showPaused()
{
    m_state = StatePaused;
    m_shown.startIcon = IconStart;
    m_shown.speed = kNoSpeed;
    m_shown.note.clear();
    m_shown.reason.clear();
}

void DownloadEntry::showNote(const QString& note, const QString& reason)
{
    m_shown.note = note;
    m_shown.reason = reason;
    emit changed();
}

void DownloadEntry::handleInterrupted(QString url, QString reason)
{
    Q_UNUSED(url)
    LOG_DEBUG << m_fileName << reason;
    // One press on start goes on from the bytes on disk.
    m_interruption = reason;
    showPaused();
    showNote(tr("已中断"), reasonText(tr("下载已中断"), reason));
}

void DownloadEntry::handleWriteFailed(QString url, bool diskFull, QString reason)
{
    Q_UNUSED(url)
    // Why it stopped, in the row; the transfer's words (which name the file) in the tip, else
    // the system's.
    const QString detail = m_interruption.contains(reason) ? m_interruption : reason;
    showNote(diskFull ? tr("已中断：磁盘已满") : tr("已中断：写入失败"),
             reasonText(diskFull ? tr("磁盘已满") : tr("无法写入文件"), detail));
}

void DownloadEntry::start()
{
    switch (m_state) {
    case StateDownloading:
        showPaused();
        emit changed();
        m_manager->pauseTask(QUrl(m_url));
        break;
    case StatePaused: {
        m_state = StateDownloading;
        m_shown.startIcon = IconStop;
        showNote(QString());
        m_interruption.clear();
        const int code = m_manager->resumeTask(QUrl(m_url), m_fileName);
        if (code == HttpReply::Busy) {
            // Another client (a second window of the program) is writing this file.
            showPaused();
            showNote(tr("已在别处下载"), reasonText(tr("已在别处下载"), m_manager->failure()));
        } else if (code != 0) {
            handleInterrupted(m_url, m_manager->failure());
        }
        break;
    }
    case StateMissing:
        startNew(m_fileName.isEmpty() ? m_title : DownloadNames::titleOf(m_fileName));
        break;
    case StateFinished:
        emit sendLocalPlay(m_fileName);
        break;
    default:
        break;
    }
}

void DownloadEntry::open()
{
    if (m_state != StateFinished)
        return;
    const QString path = QFileInfo(m_fileName).absoluteFilePath();
    LOG_DEBUG << path;
    if (!DownloadNames::isInside(DOWNLOAD_DIR, path)) {
        LOG_DEBUG << "not in the download folder:" << path;
        return;
    }
    if (!platform::openWithSystem(QFileInfo(path).absolutePath()))
        LOG_DEBUG << "cannot open the folder of" << path;
}

void DownloadEntry::remove()
{
    if (m_state == StateDownloading) {
        showPaused();
        emit changed();
        m_manager->pauseTask(QUrl(m_url));
    }
    // The record's removal reaches the disk before the file goes, and nothing brings the row
    // back meanwhile, whenever the program ends.
    DownloadDeletion::remove(m_fileName, DOWNLOAD_DIR, ConfigData::getInstance());
    emit removed();
}
