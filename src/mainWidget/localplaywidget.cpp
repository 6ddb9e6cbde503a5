#include "localplaywidget.h"

#include "mypushbutton.h"
#include "qtavplaywidget.h"

#include <QGridLayout>
#include <QUrl>

LocalPlayWidget::LocalPlayWidget(QWidget* parent)
    : baseMainWid(parent)
    , m_btnClose(new myPushButton(tr("关闭"), this))
{
    m_btnClose->setObjectName(QStringLiteral("btnClose"));
    m_mainLayout->addWidget(m_btnClose, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    connect(m_btnClose, &QPushButton::clicked, this, &LocalPlayWidget::closeWidget);
    m_playWid = new QtAVPlayWidget(this);
    m_playWid->setObjectName(QStringLiteral("playWid"));
    m_playWid->setDownloadBtnVisible(false);
    m_mainLayout->addWidget(m_playWid, 1, 0);
}

LocalPlayWidget::~LocalPlayWidget() = default;

void LocalPlayWidget::refreshMainWid() {}

void LocalPlayWidget::leaveMainWid() {}

void LocalPlayWidget::playLocalFile(QString path)
{
    m_filePath = path;
    if (!path.isEmpty())
        m_playWid->play(QUrl::fromLocalFile(path));
}

void LocalPlayWidget::closedPlayer()
{
    if (m_playWid->isPlaying())
        m_playWid->stopUnload();
}
