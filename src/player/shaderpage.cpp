/*
 * Edits the user-shader settings of the Config singleton. The constructor lays out two check boxes
 * and three text editors. applyToUi copies the stored values into them, and commitUi writes them
 * all back. Each Config setter signals only when its value actually changes, so committing an
 * unchanged page emits nothing.
 */
#include "shaderpage.h"

#include "player_support/config.h"

#include <QCheckBox>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

ShaderPage::ShaderPage(QWidget* parent)
    : ConfigPageBase(parent)
{
    auto* gl = new QVBoxLayout();
    setLayout(gl);
    // The page may not grow past the layout's maximum size.
    gl->setSizeConstraint(QLayout::SetMaximumSize);
    m_enable = new QCheckBox(tr("Enable"));
    gl->addWidget(m_enable);
    m_fbo = new QCheckBox(tr("Intermediate FBO"));
    gl->addWidget(m_fbo);
    // Adds a caption above a text editor capped at 100 pixels high; an empty tip leaves the
    // tooltip unset.
    auto addEdit = [gl](const QString& label, const QString& tip) {
        gl->addWidget(new QLabel(label));
        auto* edit = new QTextEdit();
        edit->setMaximumHeight(100);
        if (!tip.isEmpty())
            edit->setToolTip(tip);
        gl->addWidget(edit);
        return edit;
    };
    m_header = addEdit(tr("Fragment shader header"), tr("Additional header code"));
    m_sample = addEdit(tr("Fragment shader texel sample function"),
                       QStringLiteral("vec4 sample2d(sampler2D tex, vec2 pos, int p)"));
    m_pp = addEdit(QStringLiteral("Fragment shader RGB post process code"), QString());
    gl->addStretch();
}

QString ShaderPage::pageTitle() const
{
    return tr("Shader");
}

void ShaderPage::applyToUi()
{
    const Config& c = Config::instance();
    m_enable->setChecked(c.userShaderEnabled());
    m_fbo->setChecked(c.intermediateFBO());
    m_header->setText(c.fragHeader());
    m_sample->setText(c.fragSample());
    m_pp->setText(c.fragPostProcess());
}

void ShaderPage::commitUi()
{
    Config& c = Config::instance();
    c.setUserShaderEnabled(m_enable->isChecked());
    c.setIntermediateFBO(m_fbo->isChecked());
    // toPlainText drops any rich formatting, so only the shader source text reaches Config.
    c.setFragHeader(m_header->toPlainText());
    c.setFragSample(m_sample->toPlainText());
    c.setFragPostProcess(m_pp->toPlainText());
}
