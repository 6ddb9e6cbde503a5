/*
 * Lays out the demuxer settings page and copies its five controls to and from Config in applyToUi
 * and commitUi; nothing reaches the settings between those calls.
 */
#include "avformatconfigpage.h"

#include "player_support/config.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <limits>

AVFormatConfigPage::AVFormatConfigPage(QWidget* parent)
    : ConfigPageBase(parent)
{
    setObjectName(QStringLiteral("avformat"));
    auto* gl = new QGridLayout();
    setLayout(gl);
    gl->setSizeConstraint(QLayout::SetFixedSize);
    int r = 0;
    m_on = new QCheckBox(QStringLiteral("%1 avformat %2").arg(tr("Enable"), tr("options")));
    gl->addWidget(m_on, r++, 0);
    m_direct = new QCheckBox(tr("Reduce buffering"));
    gl->addWidget(m_direct, r++, 0);
    // Each row puts a right-aligned label in column 0 and its control in column 1, then advances r
    // through the captured reference; the two check boxes above take rows 0 and 1.
    auto addRow = [&](const QString& label, QWidget* control, const QString& tip) {
        gl->addWidget(new QLabel(label), r, 0, Qt::AlignRight);
        gl->addWidget(control, r++, 1, Qt::AlignLeft);
        control->setToolTip(tip);
    };
    m_probeSize = new QSpinBox();
    // The spin boxes hold an int, so the maximum is 2147483647.
    m_probeSize->setMaximum(std::numeric_limits<int>::max());
    m_probeSize->setMinimum(0);
    addRow(tr("Probe size"), m_probeSize, tr("0: auto"));
    m_analyzeDuration = new QSpinBox();
    m_analyzeDuration->setMaximum(std::numeric_limits<int>::max());
    addRow(tr("Max analyze duration"), m_analyzeDuration, tr("0: auto. how many microseconds are analyzed to probe the input"));
    m_extra = new QLineEdit();
    addRow(tr("Extra"), m_extra, QStringLiteral("key1=value1 key2=value2 ..."));
}

QString AVFormatConfigPage::pageTitle() const
{
    return tr("AVFormat");
}

void AVFormatConfigPage::applyToUi()
{
    const Config& c = Config::instance();
    m_on->setChecked(c.avformatOptionsEnabled());
    m_direct->setChecked(c.avioDirect());
    // The stored probe size is unsigned and may exceed what the spin box holds: 3000000000 shows
    // as 2147483647, and commitUi then stores that clamped value.
    m_probeSize->setValue(int(qMin<quint32>(c.probeSize(), std::numeric_limits<int>::max())));
    m_analyzeDuration->setValue(c.analyzeDuration());
    m_extra->setText(c.avformatExtra());
}

void AVFormatConfigPage::commitUi()
{
    Config& c = Config::instance();
    c.setAvformatOptionsEnabled(m_on->isChecked());
    c.setProbeSize(quint32(m_probeSize->value()));
    c.setAnalyzeDuration(m_analyzeDuration->value());
    c.setAvioDirect(m_direct->isChecked());
    c.setAvformatExtra(m_extra->text());
}
