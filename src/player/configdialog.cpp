/*
 * Builds the settings dialog from six pages and routes its four buttons; the pages are filled from
 * Config and switched to manual apply, so edits wait for a button.
 */
#include "configdialog.h"

#include "avfilterconfigpage.h"
#include "avformatconfigpage.h"
#include "captureconfigpage.h"
#include "decoderconfigpage.h"
#include "miscpage.h"
#include "player_support/config.h"
#include "shaderpage.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

void ConfigDialog::showInstance()
{
    // Built on the first call and kept until the process exits, so each later call shows that same
    // dialog again.
    static ConfigDialog dialog;
    dialog.show();
}

ConfigDialog::ConfigDialog(QWidget* parent)
    : QDialog(parent)
{
    auto* vbl = new QVBoxLayout();
    setLayout(vbl);
    vbl->setSizeConstraint(QLayout::SetFixedSize);

    m_content = new QTabWidget();
    m_content->setTabPosition(QTabWidget::West);
    m_buttonBox = new QDialogButtonBox(Qt::Horizontal);
    m_buttonBox->addButton(tr("Reset"), QDialogButtonBox::ResetRole);
    m_buttonBox->addButton(tr("Ok"), QDialogButtonBox::AcceptRole);
    m_buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_buttonBox->addButton(tr("Apply"), QDialogButtonBox::ApplyRole);
    // Ok and Cancel are handled twice: these close the dialog, and clicked below also applies or
    // reloads the pages.
    connect(m_buttonBox, SIGNAL(accepted()), this, SLOT(accept()));
    connect(m_buttonBox, SIGNAL(rejected()), this, SLOT(reject()));
    connect(m_buttonBox, SIGNAL(clicked(QAbstractButton*)), this, SLOT(onButtonClicked(QAbstractButton*)));
    vbl->addWidget(m_content);
    vbl->addWidget(m_buttonBox);

    m_pages << new MiscPage() << new CaptureConfigPage() << new DecoderConfigPage() << new AVFormatConfigPage()
            << new AVFilterConfigPage() << new ShaderPage();
    // Each page is filled while auto-apply is still on, then switched off; the tab widget takes
    // ownership of each page.
    for (ConfigPageBase* page : qAsConst(m_pages)) {
        page->applyToUi();
        page->setAutoApply(false);
        m_content->addTab(page, page->pageTitle());
    }
}

void ConfigDialog::onButtonClicked(QAbstractButton* btn)
{
    const QDialogButtonBox::ButtonRole role = m_buttonBox->buttonRole(btn);
    qDebug("QDialogButtonBox clicked role=%d", role);
    switch (role) {
    case QDialogButtonBox::AcceptRole:
    case QDialogButtonBox::ApplyRole:
        qDebug("QDialogButtonBox ApplyRole clicked");
        onApply();
        break;
    case QDialogButtonBox::RejectRole:
    case QDialogButtonBox::DestructiveRole:
        onCancel();
        break;
    case QDialogButtonBox::ResetRole:
        qDebug("QDialogButtonBox ResetRole clicked");
        onReset();
        break;
    default:
        break;
    }
}

void ConfigDialog::onApply()
{
    // Every page commits before a single save, so the save writes all pages' values together.
    for (ConfigPageBase* page : qAsConst(m_pages))
        page->commitUi();
    Config::instance().save();
}

void ConfigDialog::onCancel()
{
    for (ConfigPageBase* page : qAsConst(m_pages))
        page->applyToUi();
}

void ConfigDialog::onReset()
{
    // Config is reset first, then every page reads the defaults back.
    Config::instance().reset();
    onCancel();
}
