/*
 * Builds the video and audio groups of the filter settings page and moves their check boxes and
 * graph texts to and from Config; the filter lists only feed the description labels and are
 * neither loaded nor saved.
 */
#include "avfilterconfigpage.h"

#include "player_support/config.h"

#include <QtAV/LibAVFilter.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QTextEdit>

using QtAV::LibAVFilter;

AVFilterConfigPage::AVFilterConfigPage(QWidget* parent)
    : ConfigPageBase(parent)
{
    setObjectName(QStringLiteral("avfilter"));
    auto* gl = new QGridLayout();
    setLayout(gl);
    // SetFixedSize keeps the page at its widgets' size hint, so the 300-pixel caps bound its
    // width.
    gl->setSizeConstraint(QLayout::SetFixedSize);
    m_ui[0].type = tr("Video");
    m_ui[1].type = tr("Audio");
    int r = 0;
    // Each group takes five rows of the single column: video rows 0 to 4, audio rows 5 to 9.
    for (Group& g : m_ui) {
        g.enable = new QCheckBox(tr("Enable") + QStringLiteral(" ") + g.type);
        gl->addWidget(g.enable, r++, 0);
        g.name = new QComboBox();
        g.name->setToolTip(QStringLiteral("%1 %2 %3").arg(tr("Registered"), g.type, tr("filters")));
        gl->addWidget(g.name, r++, 0);
        g.description = new QLabel();
        g.description->setMaximumWidth(300);
        gl->addWidget(g.description, r++, 0);
        gl->addWidget(new QLabel(tr("Parameters")), r++, 0);
        g.options = new QTextEdit();
        g.options->setMaximumWidth(300);
        g.options->setMaximumHeight(50);
        gl->addWidget(g.options, r++, 0);
    }
    m_ui[0].options->setToolTip(QStringLiteral("example: negate"));
    m_ui[1].options->setToolTip(QStringLiteral("example: volume=volume=2.0"));
    // Connected before the items are added, so the first item, which becomes current, already
    // fills the description.
    connect(m_ui[0].name, SIGNAL(currentIndexChanged(QString)), this, SLOT(videoFilterChanged(QString)));
    m_ui[0].name->addItems(LibAVFilter::videoFilters());
    connect(m_ui[1].name, SIGNAL(currentIndexChanged(QString)), this, SLOT(audioFilterChanged(QString)));
    m_ui[1].name->addItems(LibAVFilter::audioFilters());
}

QString AVFilterConfigPage::pageTitle() const
{
    return QStringLiteral("AVFilter");
}

void AVFilterConfigPage::applyToUi()
{
    const Config& c = Config::instance();
    m_ui[0].enable->setChecked(c.avfilterVideoEnabled());
    m_ui[0].options->setText(c.avfilterVideoOptions());
    m_ui[1].enable->setChecked(c.avfilterAudioEnabled());
    m_ui[1].options->setText(c.avfilterAudioOptions());
}

void AVFilterConfigPage::commitUi()
{
    Config& c = Config::instance();
    // Each graph is stored as the plain text of its editor, so line breaks typed into it are kept.
    c.setAvfilterVideoOptions(m_ui[0].options->toPlainText());
    c.setAvfilterVideoEnabled(m_ui[0].enable->isChecked());
    c.setAvfilterAudioOptions(m_ui[1].options->toPlainText());
    c.setAvfilterAudioEnabled(m_ui[1].enable->isChecked());
}

void AVFilterConfigPage::videoFilterChanged(const QString& name)
{
    m_ui[0].description->setText(LibAVFilter::filterDescription(name));
}

void AVFilterConfigPage::audioFilterChanged(const QString& name)
{
    m_ui[1].description->setText(LibAVFilter::filterDescription(name));
}
