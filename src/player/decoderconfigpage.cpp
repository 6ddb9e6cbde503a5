/*
 * Shows one row per video decoder that can be created, checked when the decoder is in the stored
 * priority list, and lets the user check rows and move the selected row up or down. The row order
 * and the checked decoders are mirrored into two process-wide id lists, which the static accessors
 * return; commitUi, or auto-apply, writes the checked names in row order to Config. A change of
 * the stored names reloads both lists and reorders the rows.
 */
#include "decoderconfigpage.h"

#include "decoderitemwidget.h"
#include "player_support/config.h"

#include <QtAV/VideoDecoder.h>

#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace QtAV;

namespace {
// Shared by every decoder page of the process (GUI thread only).
QVector<VideoDecoderId> g_uiDecoderOrder;
QVector<VideoDecoderId> g_uiPriority;
} // namespace

DecoderConfigPage::DecoderConfigPage(QWidget* parent)
    : ConfigPageBase(parent)
{
    setWindowTitle(tr("Video decoder config page"));
    auto* vbs = new QVBoxLayout(this);
    vbs->addSpacerItem(new QSpacerItem(320, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));
    auto* scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(true);
    auto* content = new QWidget();
    auto* vl = new QVBoxLayout(content);
    vl->setSpacing(0);
    vbs->addWidget(scrollArea);
    scrollArea->setWidget(content);
    vl->addWidget(new QLabel(QStringLiteral("%1 %2 (%3)").arg(tr("Decoder"), tr("Priorities"), tr("reopen is required"))));

    const QStringList priorityNames = Config::instance().decoderPriorityNames();
    // Built from the names as stored, duplicates included; unknown names drop out.
    g_uiPriority = decoderIdsFromNames(priorityNames);
    QStringList unique = priorityNames;
    unique.removeDuplicates();
    const QVector<VideoDecoderId> enabled = decoderIdsFromNames(unique);
    // Rows start with the enabled decoders in stored order, then every other registered decoder in
    // registry order. Example: stored "B,A" with A, B and C registered gives rows B, A, C with B
    // and A checked.
    QVector<VideoDecoderId> all = enabled;
    for (VideoDecoderId id : VideoDecoder::registered()) {
        if (!all.contains(id))
            all.append(id);
    }

    m_decLayout = new QVBoxLayout();
    for (VideoDecoderId id : qAsConst(all)) {
        std::unique_ptr<VideoDecoder> decoder(VideoDecoder::create(id));
        // A decoder that cannot be created gets no row, so there can be fewer rows than ids.
        if (!decoder)
            continue;
        auto* item = new DecoderItemWidget(content);
        item->buildUiFor(decoder.get());
        item->setName(decoder->name());
        item->setDescription(decoder->description());
        item->setChecked(enabled.contains(id));
        m_decItems.append(item);
        m_decLayout->addWidget(item);
        connect(item, SIGNAL(enableChanged()), this, SLOT(videoDecoderEnableChanged()));
        connect(item, SIGNAL(selected(DecoderItemWidget*)), this, SLOT(onDecSelected(DecoderItemWidget*)));
    }
    vl->addLayout(m_decLayout);
    vl->addSpacerItem(new QSpacerItem(width(), 10, QSizePolicy::Ignored, QSizePolicy::Expanding));
    m_up = new QToolButton();
    m_up->setText(tr("Up"));
    m_down = new QToolButton();
    m_down->setText(tr("Down"));
    auto* hl = new QHBoxLayout();
    hl->addWidget(m_up);
    hl->addWidget(m_down);
    vl->addLayout(hl);
    vl->addSpacerItem(new QSpacerItem(width(), 10, QSizePolicy::Ignored, QSizePolicy::Expanding));
    connect(m_up, SIGNAL(clicked()), this, SLOT(priorityUp()));
    connect(m_down, SIGNAL(clicked()), this, SLOT(priorityDown()));
    connect(&Config::instance(), SIGNAL(decoderPriorityNamesChanged()), this, SLOT(onConfigChanged()));
}

QString DecoderConfigPage::pageTitle() const
{
    return tr("Decoder");
}

QVector<VideoDecoderId> DecoderConfigPage::uiDecoderOrder()
{
    return g_uiDecoderOrder;
}

QVector<VideoDecoderId> DecoderConfigPage::uiPriority()
{
    return g_uiPriority;
}

QStringList DecoderConfigPage::rowNames() const
{
    QStringList names;
    for (const DecoderItemWidget* item : m_decItems)
        names << item->name();
    return names;
}

QStringList DecoderConfigPage::checkedNames() const
{
    QStringList names;
    for (const DecoderItemWidget* item : m_decItems) {
        if (item->isChecked())
            names << item->name();
    }
    return names;
}

QVariantHash DecoderConfigPage::videoCodecOptions() const
{
    QVariantHash options;
    for (const DecoderItemWidget* item : m_decItems)
        options[item->name()] = item->getOptions();
    return options;
}

QVariantHash DecoderConfigPage::audioCodecOptions() const
{
    return QVariantHash();
}

QVector<VideoDecoderId> DecoderConfigPage::decoderIdsFromNames(const QStringList& names)
{
    QVector<VideoDecoderId> ids;
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        const VideoDecoderId id = VideoDecoder::id(name.toLatin1().constData());
        // Names that VideoDecoder::id does not know map to 0 and are dropped, so the result can be
        // shorter than the names.
        if (id == 0)
            continue;
        ids.append(id);
    }
    return ids;
}

QStringList DecoderConfigPage::decoderNamesFromIds(const QVector<VideoDecoderId>& ids)
{
    QStringList names;
    for (VideoDecoderId id : ids)
        names << QString::fromLatin1(VideoDecoder::name(id).toLatin1());
    return names;
}

void DecoderConfigPage::commitUi()
{
    const QStringList names = checkedNames();
    g_uiPriority = decoderIdsFromNames(names);
    Config::instance().setDecoderPriorityNames(names);
}

void DecoderConfigPage::applyToUi()
{
    updateDecodersUi();
}

void DecoderConfigPage::videoDecoderEnableChanged()
{
    const QStringList names = checkedNames();
    g_uiPriority = decoderIdsFromNames(names);
    if (autoApply())
        Config::instance().setDecoderPriorityNames(names);
}

void DecoderConfigPage::moveRow(int from, int to)
{
    // Takes the row at from and puts it at to, in both the list and the layout, so the two keep
    // the same order.
    DecoderItemWidget* item = m_decItems.takeAt(from);
    m_decItems.insert(to, item);
    m_decLayout->removeWidget(item);
    m_decLayout->insertWidget(to, item);
}

void DecoderConfigPage::recomputeOrder()
{
    const QStringList all = rowNames();
    const QStringList current = Config::instance().decoderPriorityNames();
    QStringList priority;
    // Keeps row order but only names already in the stored list, so a row checked while auto-apply
    // is off is not ranked here. Example: rows A, B, C with stored "A,B"; moving B up gives rows
    // B, A, C and priority "B,A".
    for (const QString& name : all) {
        if (current.contains(name))
            priority << name;
    }
    g_uiDecoderOrder = decoderIdsFromNames(all);
    g_uiPriority = decoderIdsFromNames(priority);
    if (autoApply())
        Config::instance().setDecoderPriorityNames(priority);
}

void DecoderConfigPage::priorityUp()
{
    const int i = m_decItems.indexOf(m_selectedDecItem);
    if (i <= 0)
        return;
    // Moving the row above down one place lifts the selected row: with the selection at 2, the row
    // at 1 goes to 2 and the selection ends at 1.
    moveRow(i - 1, i);
    recomputeOrder();
}

void DecoderConfigPage::priorityDown()
{
    const int i = m_decItems.indexOf(m_selectedDecItem);
    // The last row, or no selection (index -1), cannot move down.
    if (i < 0 || i >= m_decItems.size() - 1)
        return;
    moveRow(i + 1, i);
    recomputeOrder();
}

void DecoderConfigPage::onDecSelected(DecoderItemWidget* item)
{
    // Only the old selection is cleared here; m_selectedDecItem is the row that Up and Down move.
    if (m_selectedDecItem == item)
        return;
    if (m_selectedDecItem)
        m_selectedDecItem->select(false);
    m_selectedDecItem = item;
}

void DecoderConfigPage::updateDecodersUi()
{
    // The order list stays empty until a row is moved or the stored names change, so until then
    // this leaves the rows as they are.
    const QStringList priority = decoderNamesFromIds(g_uiPriority);
    const QStringList order = decoderNamesFromIds(g_uiDecoderOrder);
    // target is the next position to fill; the search starts there, so rows already placed are
    // never picked twice.
    int target = 0;
    for (const QString& name : order) {
        DecoderItemWidget* row = nullptr;
        for (int i = target; i < m_decItems.size(); ++i) {
            if (m_decItems.at(i)->name() == name) {
                row = m_decItems.at(i);
                break;
            }
        }
        // The walk stops at the first name with no row; rows from target on keep their old order.
        if (!row)
            break;
        {
            // Showing the stored priority is no edit: it must not be written back.
            const QSignalBlocker blocker(row);
            row->setChecked(priority.contains(name));
        }
        if (m_decItems.indexOf(row) != target) {
            m_decItems.removeAll(row);
            m_decItems.insert(target, row);
        }
        if (m_decLayout->indexOf(row) != target) {
            m_decLayout->removeWidget(row);
            m_decLayout->insertWidget(target, row);
        }
        ++target;
    }
}

void DecoderConfigPage::onConfigChanged()
{
    g_uiPriority = decoderIdsFromNames(Config::instance().decoderPriorityNames());
    // Row order is taken from VideoDecoder::registered(), not from the stored names.
    g_uiDecoderOrder = VideoDecoder::registered();
    updateDecodersUi();
}
