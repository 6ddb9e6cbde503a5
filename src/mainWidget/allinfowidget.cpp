/*
 * Hosts one MySetting form and forwards to it. The form's local-play, microphone and camera
 * signals are relayed as this page's own, and the queries and download-row accessors return what
 * the form returns. Restored download records are both kept in m_downloadRecords and handed to the
 * form.
 */
#include "allinfowidget.h"

#include "mysetting.h"

#include <QGridLayout>

AllInfoWidget::AllInfoWidget(QWidget* parent)
    : baseMainWid(parent)
{
    setMouseTracking(true);
    setMinimumSize(1100, 1000);
    m_mySetting = new MySetting(this);
    connect(m_mySetting, &MySetting::sendLocalPlay, this, &AllInfoWidget::sendLocalPlay);
    connect(m_mySetting, &MySetting::currentMicChanged, this, &AllInfoWidget::currentMicChanged);
    connect(m_mySetting, &MySetting::currentCameraChanged, this, &AllInfoWidget::currentCameraChanged);
    m_mySetting->show();
    m_mainLayout->addWidget(m_mySetting, 0, 0, 1, 1);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(10);
}

AllInfoWidget::~AllInfoWidget() = default;

void AllInfoWidget::refreshMainWid()
{
    // The sub-page comes from the public field m_curBtnIndex, so a caller sets it before asking
    // for a refresh.
    m_mySetting->setCurBtn(m_curBtnIndex);
}

QString AllInfoWidget::getMicName()
{
    return m_mySetting->getMicName();
}

bool AllInfoWidget::isMicChecked() const
{
    return m_mySetting->isMicChecked();
}

bool AllInfoWidget::isVirMicChecked() const
{
    return m_mySetting->isVirMicChecked();
}

void AllInfoWidget::handleNewDownload(QJsonObject record)
{
    m_mySetting->slotAddDownloadWid(record);
}

void AllInfoWidget::handleAddBeforeDownWid(QJsonObject record)
{
    // Only restored records are kept here, in arrival order; a new download from the details page
    // goes to the form alone and never shows in downloadRecords().
    m_downloadRecords.append(record);
    m_mySetting->slotAddBeforeDownWid(record);
}

QList<DownLoadWidget*> AllInfoWidget::downloadRows() const
{
    return m_mySetting->downloadRows();
}

int AllInfoWidget::downloadCount() const
{
    return m_mySetting->downloadCount();
}

DownLoadWidget* AllInfoWidget::downloadRow(int index) const
{
    return m_mySetting->downloadRow(index);
}
