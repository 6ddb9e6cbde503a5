/*
 * Sets up the shared list page for live courses and turns its slots into calls of the base class's
 * helpers. The constructor builds the subject filter, the advert strip, the live card grid and the
 * lower rows in the order the base class needs.
 */
#include "livewidget.h"

#include "absFiles/mypushbutton.h"
#include "baselivewidget.h"
#include "mediaWidget/basetrunswid.h"
#include "protocol/platformpaths.h"

#include <QNetworkReply>

namespace {

ListPageBase::Options liveOptions()
{
    ListPageBase::Options options;
    options.listPath = PlatformPaths::kLiveList;
    options.advertPath = PlatformPaths::kLiveAdverts;
    options.subjectPrefix = QStringLiteral("lc");
    options.successNote = QStringLiteral("LiveWidget success");
    // Every list body carries "client": "pc", and each height change is logged; relaySlot keeps
    // its default, which names this class's onClickedMousePressed.
    options.sendsClient = true;
    options.logsHeight = true;
    return options;
}

} // namespace

LiveWidget::LiveWidget(QWidget* parent)
    : ListPageBase(parent, liveOptions())
{
    initWidget();
}

LiveWidget::~LiveWidget() = default;

void LiveWidget::initWidget()
{
    initPageSize(600);
    initSubjectFilter();
    initAdvertStrip(new BaseTrunsWid(1, this));
    initCardRow(new BaseLiveWidget(this));
    initLowerRows();
}

void LiveWidget::resetToAll()
{
    // Only the filter and the loaded flag change here; the page number and the grid stay as they
    // are until the next load.
    m_curBtn = m_btnAll;
    m_isLoaded = false;
}

void LiveWidget::slotPostFinished(QNetworkReply* reply)
{
    readListReply(reply, LOG_SITE);
}

void LiveWidget::handleBtnSubject()
{
    chooseFilter(sender());
}

void LiveWidget::onClickedMousePressed(QJsonObject record)
{
    emit sendMousePressed(record);
}

void LiveWidget::handleHeightChanged()
{
    fixPageHeight(LOG_SITE);
}

void LiveWidget::hideOrShowAllBtn()
{
    // Opening or closing the box moves the grid, so the page height is fixed again right after.
    toggleFilterBox();
    handleHeightChanged();
}

void LiveWidget::slotPostFinishedTruns(QNetworkReply* reply)
{
    readAdvertReply(reply);
}
