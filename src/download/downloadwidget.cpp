#include "downloadwidget.h"
#include "ui_downloadwidget.h"

#include "configdata.h"
#include "constants.h"
#include "download.h"
#include "download/disk/downloaddeletion.h"
#include "download/disk/downloadnames.h"
#include "download/disk/partialfilerepair.h"
#include "download/disk/partialfiletag.h"
#include "downloadrecord.h"
#include "httpreply.h"
#include "logprefix.h"
#include "platform/openwithsystem.h"
#include "platform/paths.h"
#include "protocol/replytext.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <limits>

namespace {

const QString kIconStart = QStringLiteral(":/images/img/Start.png");
const QString kIconStop = QStringLiteral(":/images/img/stop.png");
const QString kIconReDownload = QStringLiteral(":/images/img/reDownload.png");
const QString kNoSpeed = QStringLiteral("0 KB/S");

} // namespace

DownLoadWidget::DownLoadWidget(QJsonObject record, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DownLoadWidget)
    , m_manager(new DownLoad(this))
{
    ui->setupUi(this);
    ui->progressBar->setValue(0);
    const QString title = record.value(KEY_TITLE).toString();
    m_url = record.value(KEY_VIDEO).toString();
    connectManager();
    startNew(title);
    ui->open->setEnabled(false);
    setStyleSheet(tr("QWidget{border-image: url();background-color:transparent;border: 2px solid black;}"));
}

DownLoadWidget::DownLoadWidget(QJsonObject record, int restored, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DownLoadWidget)
    , m_manager(new DownLoad(this))
{
    Q_UNUSED(restored)
    ui->setupUi(this);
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
        ui->teahcer->setText(formatSize(double(total)));
        ui->demandCount->setText(kNoSpeed);
        ui->createTime->clear();
        ui->open->setEnabled(true);
        m_state = finished ? StateFinished : StatePaused;
        setStartIcon(kIconStart);
    } else {
        ui->teahcer->setText(tr("已删除"));
        m_state = StateMissing;
        setStartIcon(kIconReDownload);
        ui->demandCount->clear();
        ui->createTime->clear();
        ui->open->setEnabled(false);
    }
    connectManager();
}

DownLoadWidget::~DownLoadWidget()
{
    delete ui;
}

void DownLoadWidget::connectManager()
{
    connect(m_manager, &DownLoad::Update, this, &DownLoadWidget::Update);
    connect(m_manager, &DownLoad::sendFinished, this, &DownLoadWidget::slotFinished);
    connect(m_manager, &DownLoad::interrupted, this, &DownLoadWidget::handleInterrupted);
    connect(m_manager, &DownLoad::writeFailed, this, &DownLoadWidget::handleWriteFailed);
}

QString DownLoadWidget::displayName() const
{
    return DownloadNames::finalName(m_fileName);
}

void DownLoadWidget::showTitle(const QString& text)
{
    // The middle goes when it is too long, so that the file name stays; the tip has it all.
    m_titleText = text;
    ui->title->setToolTip(ReplyText::toolTip(text));
    ui->title->setTextFormat(Qt::PlainText); // a name from the platform is never read as markup
    ui->title->ensurePolished(); // its style sheet sets the font it is measured in
    const int room = ui->title->contentsRect().width();
    ui->title->setText(ui->title->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
}

void DownLoadWidget::showTitle()
{
    showTitle(displayName());
}

bool DownLoadWidget::finishedElsewhere(const QJsonObject& record, qint64 total)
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

void DownLoadWidget::startNew(const QString& title)
{
    m_state = StateDownloading;
    setStartIcon(kIconStop);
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
        setStartIcon(kIconReDownload);
        ui->teahcer->setText(tr("下载失败"));
        ui->demandCount->clear();
        ui->createTime->clear();
    }
}

void DownLoadWidget::setStartIcon(const QString& icon)
{
    ui->start->setIcon(QIcon(icon));
}

void DownLoadWidget::setProgress(qint64 value, qint64 total)
{
    // The bar holds ints: files of 2 GiB and more are shown at a coarser scale.
    qint64 scale = 1;
    while (total / scale > std::numeric_limits<int>::max())
        scale *= 1024;
    const qint64 maximum = qMax<qint64>(0, total / scale);
    ui->progressBar->setRange(0, int(maximum));
    ui->progressBar->setValue(int(qBound<qint64>(0, value / scale, maximum)));
}

QString DownLoadWidget::formatSize(double bytes)
{
    return DownLoad::formatBytes(bytes > 0 ? bytes : 0.0);
}

void DownLoadWidget::Update(QString url, QString speed, QString time, qint64 recesize, qint64 totalsize)
{
    Q_UNUSED(url)
    setProgress(recesize, totalsize);
    ui->teahcer->setText(formatSize(double(totalsize)));
    ui->demandCount->setText(speed);
    ui->createTime->setText(time);
}

void DownLoadWidget::slotFinished(QString title)
{
    LOG_DEBUG;
    m_state = StateFinished;
    m_fileName = title;
    showTitle();
    const qint64 size = QFileInfo(m_fileName).size();
    setProgress(size, size);
    ui->open->setEnabled(true);
    setStartIcon(kIconStart);
    ui->demandCount->clear();
    ui->createTime->clear();
}

void DownLoadWidget::showPaused()
{
    m_state = StatePaused;
    setStartIcon(kIconStart);
    ui->demandCount->setText(kNoSpeed);
    showNote(QString());
}

void DownLoadWidget::showNote(const QString& note, const QString& tip)
{
    ui->createTime->setText(note);
    ui->createTime->setToolTip(tip);
}

void DownLoadWidget::handleInterrupted(QString url, QString reason)
{
    Q_UNUSED(url)
    LOG_DEBUG << m_fileName << reason;
    // One press on start goes on from the bytes on disk.
    showPaused();
    showNote(tr("已中断"));
}

void DownLoadWidget::handleWriteFailed(QString url, bool diskFull, QString reason)
{
    Q_UNUSED(url)
    // Why it stopped, in the row; the system's own words in the tip.
    showNote(diskFull ? tr("已中断：磁盘已满") : tr("已中断：写入失败"), reason);
}

void DownLoadWidget::on_start_clicked()
{
    switch (m_state) {
    case StateDownloading:
        showPaused();
        m_manager->pauseTask(QUrl(m_url));
        break;
    case StatePaused: {
        m_state = StateDownloading;
        setStartIcon(kIconStop);
        showNote(QString());
        const int code = m_manager->resumeTask(QUrl(m_url), m_fileName);
        if (code == HttpReply::Busy) {
            // Another client (a second window of the program) is writing this file.
            showPaused();
            showNote(tr("已在别处下载"));
        } else if (code != 0) {
            handleInterrupted(m_url, QStringLiteral("cannot resume, code %1").arg(code));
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

void DownLoadWidget::on_open_clicked()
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

void DownLoadWidget::on_deleteFile_clicked()
{
    if (m_state == StateDownloading) {
        showPaused();
        m_manager->pauseTask(QUrl(m_url));
    }
    // The record's removal reaches the disk before the file goes, and nothing brings the row
    // back meanwhile, whenever the program ends.
    DownloadDeletion::remove(m_fileName, DOWNLOAD_DIR, ConfigData::getInstance());
    deleteLater();
}
