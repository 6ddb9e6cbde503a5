/*
 * Puts one LocalPlayWid, centred between two expanding spacers, into the base page's main layout
 * and forwards play, stop and path queries to it. The panel's closeWidget is passed on unchanged
 * as this page's own signal.
 */
#include "localplaywidget.h"

#include "localplaywid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSpacerItem>

LocalPlayWidget::LocalPlayWidget(QWidget* parent)
    : baseMainWid(parent)
    , m_localPlayWid(new LocalPlayWid(this))
{
    auto* row = new QHBoxLayout;
    setMouseTracking(true);
    setMinimumSize(1100, 700);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_localPlayWid);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_mainLayout->setSpacing(10);
    // Row 1 of the grid layout that baseMainWid provides; no other row of it is touched here.
    m_mainLayout->addLayout(row, 1, 0);
    m_localPlayWid->show();
    connect(m_localPlayWid, &LocalPlayWid::closeWidget, this, &LocalPlayWidget::closeWidget);
}

LocalPlayWidget::~LocalPlayWidget() = default;

void LocalPlayWidget::playLocalFile(QString path)
{
    // An empty path is still stored, so filePath() returns it, but nothing plays.
    m_localPlayWid->playFile(path);
}

void LocalPlayWidget::closedPlayer()
{
    m_localPlayWid->closedPlayer();
}

QString LocalPlayWidget::filePath() const
{
    return m_localPlayWid->path();
}
