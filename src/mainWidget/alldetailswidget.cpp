/*
 * Wraps one DetailsWidget for the main window's page stack. Its public methods forward straight to
 * that widget, and four of the widget's five connected signals are relayed as this page's own. The
 * fifth, the height change, goes to handleHeightChanged, which resizes this page to the details
 * widget's bottom edge, never shorter than the main window minus 66 pixels.
 */
#include "alldetailswidget.h"

#include "detailswidget.h"
#include "listpagesupport.h"
#include "logprefix.h"

#include <QGridLayout>
#include <QHBoxLayout>

AllDetailsWidget::AllDetailsWidget(QWidget* parent)
    : baseMainWid(parent)
{
    setAttribute(Qt::WA_MouseTracking);
    setMinimumSize(1100, 1000);
    m_detailsWid = new DetailsWidget(this);
    m_detailsWid->show();
    m_layout = new QHBoxLayout();
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    m_layout->addWidget(m_detailsWid);
    m_mainLayout->setSpacing(10);
    m_mainLayout->addLayout(m_layout, 1, 0, 1, 1);

    // Only the height change is handled here rather than relayed, because this page must grow with
    // its child.
    connect(m_detailsWid, SIGNAL(fixHeightChanged()), this, SLOT(handleHeightChanged()));
    connect(m_detailsWid, SIGNAL(createDownLoad(QJsonObject)), this, SIGNAL(newDownLoadWid(QJsonObject)));
    connect(m_detailsWid, SIGNAL(closeWidget()), this, SIGNAL(closeWidget()));
    connect(m_detailsWid, SIGNAL(clickedBtnCamera()), this, SIGNAL(clickedBtnCamera()));
    connect(m_detailsWid, SIGNAL(clickedBtnIChat()), this, SIGNAL(clickedBtnIChat()));
}

AllDetailsWidget::~AllDetailsWidget() = default;

void AllDetailsWidget::closedPlayer()
{
    m_detailsWid->closedPlayer();
}

QString AllDetailsWidget::getCourseId() const
{
    return m_detailsWid->getCourseId();
}

void AllDetailsWidget::resetDataJson(QJsonObject record)
{
    m_detailsWid->resetDataJson(record);
}

void AllDetailsWidget::setBtnVideoVisible(bool visible)
{
    m_detailsWid->setBtnVideoVisible(visible);
}

void AllDetailsWidget::setQaBrowserVisible(bool visible)
{
    m_detailsWid->setQaBrowserVisible(visible);
}

void AllDetailsWidget::handleHeightChanged()
{
    int h = m_detailsWid->geometry().bottom();
    LOG_DEBUG << m_detailsWid->geometry();
    // Without a main window the child's bottom edge alone sets the height; with one, a bottom of
    // 900 and a window 1000 high give max(900, 934) = 934.
    if (const QWidget* window = ListPageSupport::mainWindow())
        h = qMax(h, window->height() - 66);
    LOG_DEBUG << h;
    setFixedHeight(h);
}
