/*
 * Builds the on-demand catalogue page on the shared list-page base. The options set the list and
 * advert request paths, the subject prefix, the success note and the slot that relays pressed
 * items. Construction then lays out, in order, the page size, the subject filter, the advert
 * strip, the card row and the lower rows. Each reply, filter and height slot hands its work to a
 * base-class helper, so this page keeps only the reset to "全部" and the relay of pressed records.
 */
#include "playwidget.h"

#include "absFiles/mypushbutton.h"
#include "basedemandwidgeta.h"
#include "listpagesupport.h"
#include "logprefix.h"
#include "mediaWidget/basetrunswid.h"
#include "protocol/platformpaths.h"

#include <QNetworkReply>

namespace {

ListPageBase::Options demandOptions()
{
    ListPageBase::Options options;
    options.listPath = PlatformPaths::kDemandList;
    options.advertPath = PlatformPaths::kDemandAdverts;
    options.subjectPrefix = QStringLiteral("dc");
    options.successNote = QStringLiteral("LiveWidget success");
    // The SLOT string must match the slot's signature in playwidget.h exactly; Qt only finds a
    // mismatch at run time, when a connect uses it.
    options.relaySlot = SLOT(onClickedMousePressedDemand(QJsonObject));
    return options;
}

} // namespace

PlayWidget::PlayWidget(QWidget* parent)
    : ListPageBase(parent, demandOptions())
{
    initWidget();
}

PlayWidget::~PlayWidget() = default;

void PlayWidget::initWidget()
{
    // The main window's height is only logged here and nothing else reads it; when there is no
    // main window nothing is logged.
    if (const QWidget* window = ListPageSupport::mainWindow())
        LOG_DEBUG << window->height();
    initPageSize(600);
    initSubjectFilter();
    initAdvertStrip(new BaseTrunsWid(2, this));
    initCardRow(new BaseDemandWidgeta(this));
    initLowerRows();
}

void PlayWidget::resetToAll()
{
    m_curBtn = m_btnAll;
    m_isLoaded = false;
}

void PlayWidget::slotPostFinished(QNetworkReply* reply)
{
    readListReply(reply, LOG_SITE);
}

void PlayWidget::handleBtnSubject()
{
    chooseFilter(sender());
}

void PlayWidget::onClickedMousePressedDemand(QJsonObject record)
{
    emit sendMousePressed(record);
}

void PlayWidget::handleHeightChanged()
{
    fixPageHeight(LOG_SITE);
}

void PlayWidget::hideOrShowAllBtn()
{
    toggleFilterBox();
    // The height is recomputed after the box opens or closes, because the box changes how much
    // room the page needs.
    handleHeightChanged();
}

void PlayWidget::slotPostFinishedTruns(QNetworkReply* reply)
{
    readAdvertReply(reply);
}
