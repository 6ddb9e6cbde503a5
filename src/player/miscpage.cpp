/*
 * Builds the "Misc" settings page as a fixed-size grid of labelled editors and copies values
 * between those editors and the Config singleton. applyToUi loads each editor from Config, and
 * commitUi writes them back. The combo boxes map their entries to Config values in two ways: the
 * OpenGL type is stored as item data, while the ANGLE platform and log level are matched by text,
 * with the case changed in each direction. The progress interval spin box appears on the page, but
 * neither method reads or writes it.
 */
#include "miscpage.h"

#include "player_support/config.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

MiscPage::MiscPage(QWidget* parent)
    : ConfigPageBase(parent)
{
    auto* gl = new QGridLayout();
    setLayout(gl);
    // SetFixedSize keeps the page at its layout's size hint, so it neither stretches nor shrinks.
    gl->setSizeConstraint(QLayout::SetFixedSize);
    int r = 0;
    m_preview_on = new QCheckBox(tr("Preview"));
    gl->addWidget(m_preview_on, r++, 0);
    m_preview_w = new QSpinBox();
    m_preview_w->setRange(1, 1920);
    m_preview_h = new QSpinBox();
    m_preview_h->setRange(1, 1080);
    gl->addWidget(new QLabel(QStringLiteral("%1 %2: ").arg(tr("Preview"), tr("size"))), r, 0);
    auto* hb = new QHBoxLayout();
    hb->addWidget(m_preview_w);
    hb->addWidget(new QLabel(QStringLiteral("x")));
    hb->addWidget(m_preview_h);
    gl->addLayout(hb, r++, 1);

    gl->addWidget(new QLabel(tr("Force fps")), r, 0);
    m_fps = new QDoubleSpinBox();
    // The minimum mirrors the maximum, so the spin box also accepts the values <= 0 that the
    // tooltip says are ignored.
    m_fps->setMinimum(-m_fps->maximum());
    m_fps->setToolTip(QStringLiteral("<= 0: ") + tr("Ignore"));
    gl->addWidget(m_fps, r++, 1);

    gl->addWidget(new QLabel(tr("Progress update interval") + QStringLiteral("(ms)")), r, 0);
    m_notify_interval = new QSpinBox();
    // This box is disabled, and applyToUi and commitUi never touch it, so it only shows its
    // default.
    m_notify_interval->setEnabled(false);
    gl->addWidget(m_notify_interval, r++, 1);

    gl->addWidget(new QLabel(tr("Buffer frames")), r, 0);
    m_buffer_value = new QSpinBox();
    // -1 is allowed so the buffer size can be left automatic, as the tooltip says.
    m_buffer_value->setRange(-1, 32767);
    m_buffer_value->setToolTip(QStringLiteral("-1: auto"));
    gl->addWidget(m_buffer_value, r++, 1);

    gl->addWidget(new QLabel(QStringLiteral("%1(%2)").arg(tr("Timeout"), tr("s"))), r, 0);
    auto* hl = new QHBoxLayout();
    m_timeout = new QDoubleSpinBox();
    m_timeout->setDecimals(3);
    m_timeout->setSingleStep(1.0);
    // A minimum below zero allows the <= 0 "never" setting to be entered.
    m_timeout->setMinimum(-0.5);
    m_timeout->setToolTip(QStringLiteral("<=0: never"));
    m_timeout_abort = new QCheckBox(tr("Abort"));
    hl->addWidget(m_timeout);
    hl->addWidget(m_timeout_abort);
    gl->addLayout(hl, r++, 1);

    gl->addWidget(new QLabel(tr("OpenGL type")), r, 0);
    m_opengl = new QComboBox();
    // Each item holds the Config enum as an int; applyToUi finds it with findData and commitUi
    // reads it back with currentData.
    m_opengl->addItem(QStringLiteral("Auto"), Config::Auto);
    m_opengl->addItem(QStringLiteral("Desktop"), Config::Desktop);
    m_opengl->addItem(QStringLiteral("OpenGLES"), Config::OpenGLES);
    m_opengl->addItem(QStringLiteral("Software"), Config::Software);
    m_opengl->setToolTip(tr("Windows only") + QStringLiteral(" Qt>=5.4 + dynamicgl") + QStringLiteral("\n") +
                         tr("OpenGLES is Used by DXVA Zero Copy"));
    gl->addWidget(m_opengl, r, 1);
    m_angle_platform = new QComboBox();
    m_angle_platform->setToolTip(tr("D3D9 has performance if ZeroCopy is disabled or for software decoders") +
                                 QStringLiteral("\n") + tr("RESTART REQUIRED"));
    // The items are uppercase while Config keeps the platform in lowercase, so applyToUi
    // uppercases before an exact match and commitUi lowercases: "d3d11" loads as index 1.
    m_angle_platform->addItems({QStringLiteral("D3D9"), QStringLiteral("D3D11"), QStringLiteral("AUTO"),
                                QStringLiteral("WARP")});
    gl->addWidget(m_angle_platform, r++, 2);

    gl->addWidget(new QLabel(QStringLiteral("EGL")), r, 0);
    m_egl = new QCheckBox();
    m_egl->setToolTip(tr("Currently only works for Qt>=5.5 XCB build"));
    // Though disabled, the EGL box is still loaded and committed, so its stored value is kept.
    m_egl->setEnabled(false);
    gl->addWidget(m_egl, r++, 1);

    gl->addWidget(new QLabel(QStringLiteral("Log")), r, 0);
    m_log = new QComboBox();
    // The items are lowercase; applyToUi lowercases the stored level before an exact,
    // case-sensitive match.
    m_log->addItems({QStringLiteral("off"), QStringLiteral("warning"), QStringLiteral("debug"), QStringLiteral("all")});
    gl->addWidget(m_log, r++, 1);
}

QString MiscPage::pageTitle() const
{
    return tr("Misc");
}

void MiscPage::applyToUi()
{
    const Config& c = Config::instance();
    m_preview_on->setChecked(c.previewEnabled());
    m_preview_w->setValue(c.previewWidth());
    m_preview_h->setValue(c.previewHeight());
    m_fps->setValue(c.forceFrameRate());
    m_buffer_value->setValue(c.bufferValue());
    m_timeout->setValue(c.timeout());
    m_timeout_abort->setChecked(c.abortOnTimeout());
    m_egl->setChecked(c.isEGL());
    m_opengl->setCurrentIndex(m_opengl->findData(int(c.openGLType())));
    // An unknown stored value makes findText return -1, which leaves the combo box with no
    // selection.
    m_angle_platform->setCurrentIndex(m_angle_platform->findText(c.getANGLEPlatform().toUpper(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_log->setCurrentIndex(m_log->findText(c.logLevel().toLower(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void MiscPage::commitUi()
{
    // The editors are written straight into the shared Config, one setter per value.
    Config& c = Config::instance();
    c.setPreviewEnabled(m_preview_on->isChecked());
    c.setPreviewWidth(m_preview_w->value());
    c.setPreviewHeight(m_preview_h->value());
    c.setEGL(m_egl->isChecked());
    c.setOpenGLType(Config::OpenGLType(m_opengl->currentData().toInt()));
    c.setANGLEPlatform(m_angle_platform->currentText().toLower());
    c.setForceFrameRate(m_fps->value());
    c.setBufferValue(m_buffer_value->value());
    c.setTimeout(m_timeout->value());
    c.setAbortOnTimeout(m_timeout_abort->isChecked());
    c.setLogLevel(m_log->currentText().toLower());
}
