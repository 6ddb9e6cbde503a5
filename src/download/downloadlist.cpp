#include "downloadlist.h"

#include "constants.h"
#include "downloadentry.h"
#include "downloadwidget.h"
#include "logprefix.h"

#include <QHash>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace {

// Rows kept ready above and below the visible part, so that a step of the wheel shows rows
// that are laid out already.
const int kBeyond = 2;
const int kSingleStep = 20;

} // namespace

DownloadList::DownloadList(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setSingleStep(kSingleStep);
    horizontalScrollBar()->setSingleStep(kSingleStep);
    // Whatever changes the list in one go (a start restoring thousands of records) lays it
    // out once.
    m_layoutLater.setSingleShot(true);
    m_layoutLater.setInterval(0);
    connect(&m_layoutLater, &QTimer::timeout, this, &DownloadList::layoutRows);
    // A row costs most when first shown (its style sheets are applied): the rows the band
    // will need are made and styled ahead, one a turn of the event loop.
    m_warmUp.setSingleShot(true);
    m_warmUp.setInterval(0);
    connect(&m_warmUp, &QTimer::timeout, this, &DownloadList::warmUp);
}

DownloadList::~DownloadList()
{
    // The rows let go of their entries before these go with the list.
    qDeleteAll(m_rows);
}

void DownloadList::addNew(const QJsonObject& details)
{
    Item item;
    item.entry = adopt(new DownloadEntry(details, this));
    LOG_DEBUG << item.entry->fileName();
    onTop(std::move(item));
}

void DownloadList::addStored(const QJsonObject& record)
{
    Item item;
    item.record = record;
    onTop(std::move(item));
}

void DownloadList::onTop(Item item)
{
    m_items.push_back(std::move(item));
    layoutLater();
}

void DownloadList::layoutLater()
{
    // Restarting the timer would cost each of thousands of records restored in one go.
    if (!m_layoutLater.isActive())
        m_layoutLater.start();
}

DownloadEntry* DownloadList::adopt(DownloadEntry* entry)
{
    connect(entry, &DownloadEntry::removed, this, [this, entry] { forget(entry); });
    return entry;
}

void DownloadList::forget(DownloadEntry* entry)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(), [entry](const Item& item) { return item.entry == entry; });
    if (it != m_items.end())
        m_items.erase(it);
    entry->deleteLater();
    layoutLater();
}

DownloadEntry* DownloadList::entry(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    Item& item = itemAt(index);
    if (!item.entry) {
        item.entry = adopt(new DownloadEntry(item.record, 1, this));
        item.record = QJsonObject();
        LOG_DEBUG << item.entry->fileName();
    }
    return item.entry;
}

DownLoadWidget* DownloadList::row(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    layoutRows();
    const int rowHeight = DOWNLOAD_ROW_SIZE.height();
    QScrollBar* bar = verticalScrollBar();
    const qint64 rowTop = qint64(index) * rowHeight;
    if (rowTop < bar->value())
        bar->setValue(int(rowTop));
    else if (rowTop + rowHeight > qint64(bar->value()) + viewport()->height())
        bar->setValue(int(qMin<qint64>(rowTop + rowHeight - viewport()->height(), bar->maximum())));
    layoutRows();
    const int at = index - m_firstShown;
    return at >= 0 && at < m_shown.size() ? m_shown.at(at) : nullptr;
}

QList<DownLoadWidget*> DownloadList::rows()
{
    layoutRows();
    return QList<DownLoadWidget*>(m_shown.begin(), m_shown.end());
}

void DownloadList::scrollContentsBy(int dx, int dy)
{
    Q_UNUSED(dx)
    Q_UNUSED(dy)
    layoutRows();
}

void DownloadList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

void DownloadList::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    layoutRows();
}

DownLoadWidget* DownloadList::spareRow()
{
    auto* row = new DownLoadWidget(nullptr, viewport());
    row->setFixedSize(DOWNLOAD_ROW_SIZE);
    connect(row, &DownLoadWidget::sendLocalPlay, this, &DownloadList::sendLocalPlay);
    m_rows << row;
    return row;
}

int DownloadList::bandRows() const
{
    const int rowHeight = DOWNLOAD_ROW_SIZE.height();
    const int height = isVisible() ? viewport()->height() : qMax(viewport()->height(), m_hiddenHeight);
    return (height + rowHeight - 1) / rowHeight + 1 + 2 * kBeyond;
}

void DownloadList::warmUp()
{
    if (count() == 0)
        return;
    if (m_rows.size() < qMin(count(), bandRows())) {
        DownLoadWidget* row = spareRow();
        row->hide();
        row->ensurePolished();
        m_warmUp.start();
        return;
    }
    for (DownLoadWidget* row : qAsConst(m_rows)) {
        if (!row->testAttribute(Qt::WA_WState_Polished)) {
            row->ensurePolished();
            m_warmUp.start();
            return;
        }
    }
}

void DownloadList::layoutRows()
{
    if (m_laying) {
        // Called back from a scroll bar or a resize of the viewport while laying out.
        layoutLater();
        return;
    }
    m_laying = true;
    m_layoutLater.stop();
    const QSize rowSize = DOWNLOAD_ROW_SIZE;
    const int rowHeight = rowSize.height();
    const int height = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(height);
    bar->setRange(0, int(qBound<qint64>(0, qint64(count()) * rowHeight - height, std::numeric_limits<int>::max())));
    QScrollBar* across = horizontalScrollBar();
    across->setPageStep(viewport()->width());
    across->setRange(0, qMax(0, rowSize.width() - viewport()->width()));
    const int top = bar->value();
    const int left = across->value();

    // The band: the visible rows and kBeyond more on either side. A list not on screen yet
    // takes the height it will have.
    const int shownHeight = isVisible() ? height : qMax(height, m_hiddenHeight);
    const int first = qMax(0, top / rowHeight - kBeyond);
    const int last = qMin(count() - 1, (top + shownHeight) / rowHeight + kBeyond);
    QVector<DownloadEntry*> wanted;
    for (int index = first; index <= last; ++index)
        wanted << entry(index);

    // A row that shows an entry of the band keeps it; the others show the rest.
    QHash<DownloadEntry*, DownLoadWidget*> kept;
    QVector<DownLoadWidget*> spare;
    for (DownLoadWidget* row : qAsConst(m_rows)) {
        if (row->entry() && !kept.contains(row->entry()) && wanted.contains(row->entry()))
            kept.insert(row->entry(), row);
        else
            spare << row;
    }
    m_shown.clear();
    for (int index = first; index <= last; ++index) {
        DownloadEntry* shown = wanted.at(index - first);
        DownLoadWidget* row = kept.value(shown);
        if (!row) {
            row = spare.isEmpty() ? spareRow() : spare.takeLast();
            // Keys pressed next are not for another download's buttons.
            if (row->isAncestorOf(focusWidget()))
                setFocus(Qt::OtherFocusReason);
            row->setEntry(shown);
        }
        row->move(-left, int(qint64(index) * rowHeight - top));
        if (row->isHidden())
            row->show();
        m_shown << row;
    }
    for (DownLoadWidget* row : qAsConst(spare)) {
        if (row->isAncestorOf(focusWidget()))
            setFocus(Qt::OtherFocusReason);
        row->hide();
        row->setEntry(nullptr);
    }
    m_firstShown = first;
    m_laying = false;
    if (!m_warmUp.isActive())
        m_warmUp.start();
}
