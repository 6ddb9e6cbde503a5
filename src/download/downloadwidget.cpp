/*
 * A row of the download list that shows one DownloadEntry. It either owns an entry it made itself,
 * and is deleted when that entry is removed, or is handed one by the list through setEntry().
 * setEntry() moves the row's connections to the new entry and refreshes it. refresh() reads the
 * entry's Shown values and updates only what changed. The buttons and the older public methods
 * forward to the entry and do nothing, or return empty values, while the row shows none.
 */
#include "downloadwidget.h"
#include "ui_downloadwidget.h"

#include "protocol/replytext.h"

#include <QIcon>

namespace {

// One icon each, so that the rows share its pictures.
const QIcon& startIcon(DownloadEntry::StartIcon icon)
{
    // Each icon is built once, on first use, and shared by every row.
    static const QIcon start(QStringLiteral(":/images/img/Start.png"));
    static const QIcon stop(QStringLiteral(":/images/img/stop.png"));
    static const QIcon reDownload(QStringLiteral(":/images/img/reDownload.png"));
    switch (icon) {
    case DownloadEntry::IconStart:
        return start;
    case DownloadEntry::IconReDownload:
        return reDownload;
    case DownloadEntry::IconStop:
        // IconStop falls through to the stop icon below.
        break;
    }
    return stop;
}

} // namespace

DownLoadWidget::DownLoadWidget(QJsonObject record, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DownLoadWidget)
{
    setUp();
    // own() also ties the row's life to the entry: the row deletes itself once the entry is
    // removed.
    own(new DownloadEntry(record, this));
    setStyleSheet(tr("QWidget{border-image: url();background-color:transparent;border: 2px solid black;}"));
}

DownLoadWidget::DownLoadWidget(QJsonObject record, int restored, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DownLoadWidget)
{
    setUp();
    own(new DownloadEntry(record, restored, this));
}

DownLoadWidget::DownLoadWidget(DownloadEntry* entry, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DownLoadWidget)
{
    setUp();
    setEntry(entry);
}

DownLoadWidget::~DownLoadWidget()
{
    // Disconnects first, so the entry no longer signals a destroyed row.
    setEntry(nullptr);
    delete ui;
}

void DownLoadWidget::setUp()
{
    ui->setupUi(this);
    ui->title->setTextFormat(Qt::PlainText); // a name from the platform is never read as markup
}

void DownLoadWidget::own(DownloadEntry* entry)
{
    setEntry(entry);
    connect(entry, &DownloadEntry::removed, this, &QObject::deleteLater);
}

void DownLoadWidget::setEntry(DownloadEntry* entry)
{
    // Giving a row its own entry again would connect every signal twice.
    if (entry == m_entry)
        return;
    // This drops every connection from the old entry to this row, including the destroyed handler
    // and own()'s deleteLater.
    if (m_entry)
        m_entry->disconnect(this);
    m_entry = entry;
    if (!m_entry)
        return;
    connect(m_entry, &DownloadEntry::changed, this, &DownLoadWidget::refresh);
    connect(m_entry, &DownloadEntry::sendLocalPlay, this, &DownLoadWidget::sendLocalPlay);
    // An entry deleted while shown leaves the row with no entry, so its accessors return their
    // empty values.
    connect(m_entry, &QObject::destroyed, this, [this] { m_entry = nullptr; });
    refresh();
}

void DownLoadWidget::refresh()
{
    if (!m_entry)
        return;
    // What changes is painted on the next turn, together: a progress bar paints a new value
    // at once, on the window's thread, while the list scrolls.
    const bool painting = updatesEnabled();
    if (painting)
        setUpdatesEnabled(false);
    showShown(m_entry->shown());
    if (painting)
        setUpdatesEnabled(true);
}

void DownLoadWidget::showShown(const DownloadEntry::Shown& shown)
{
    // The new title is compared with m_shownTitle rather than with the label, because the label
    // holds the elided text.
    if (shown.title != m_shownTitle) {
        // The middle goes when it is too long, so that the file name stays; the tip has it all.
        m_shownTitle = shown.title;
        ui->title->setToolTip(ReplyText::toolTip(shown.title));
        ui->title->ensurePolished(); // its style sheet sets the font it is measured in
        // Room is the label's content width after polish. For example, a title wider than that
        // width loses its middle.
        const int room = ui->title->contentsRect().width();
        ui->title->setText(ui->title->fontMetrics().elidedText(shown.title, Qt::ElideMiddle, room));
    }
    // The range is set again only when the maximum changed or the minimum is not 0.
    if (ui->progressBar->maximum() != shown.progressMaximum || ui->progressBar->minimum() != 0)
        ui->progressBar->setRange(0, shown.progressMaximum);
    ui->progressBar->setValue(shown.progressValue);
    ui->teahcer->setText(shown.size);
    ui->demandCount->setText(shown.speed);
    ui->createTime->setText(shown.note);
    const QString tip = ReplyText::toolTip(shown.reason);
    // The same tip goes to the row and to the note, so comparing it with the row's own tip skips
    // both when the reason is unchanged.
    if (toolTip() != tip) {
        ui->createTime->setToolTip(tip);
        setToolTip(tip);
    }
    // The icon is set again only when its kind changed.
    if (shown.startIcon != m_icon) {
        m_icon = shown.startIcon;
        ui->start->setIcon(startIcon(m_icon));
    }
    ui->open->setEnabled(shown.openEnabled);
}

int DownLoadWidget::state() const
{
    // A spare row that shows no entry reports StateNone.
    return m_entry ? m_entry->state() : StateNone;
}

QString DownLoadWidget::fileName() const
{
    return m_entry ? m_entry->fileName() : QString();
}

QString DownLoadWidget::url() const
{
    return m_entry ? m_entry->url() : QString();
}

DownLoad* DownLoadWidget::manager() const
{
    return m_entry ? m_entry->manager() : nullptr;
}

QString DownLoadWidget::titleText() const
{
    return m_entry ? m_entry->shown().title : QString();
}

QString DownLoadWidget::formatSize(double bytes)
{
    return DownloadEntry::formatSize(bytes);
}

void DownLoadWidget::Update(QString url, QString speed, QString time, qint64 recesize, qint64 totalsize)
{
    // A spare row ignores updates.
    if (m_entry)
        m_entry->Update(url, speed, time, recesize, totalsize);
}

void DownLoadWidget::slotFinished(QString title)
{
    if (m_entry)
        m_entry->slotFinished(title);
}

void DownLoadWidget::on_start_clicked()
{
    // A click on a row that shows no entry does nothing.
    if (m_entry)
        m_entry->start();
}

void DownLoadWidget::on_open_clicked()
{
    if (m_entry)
        m_entry->open();
}

void DownLoadWidget::on_deleteFile_clicked()
{
    if (m_entry)
        m_entry->remove();
}
