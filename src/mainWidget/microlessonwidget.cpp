/*
 * Sets up the shared list page for micro-lessons, with its own relay slot name, advert strip type
 * 3 and a minimum height of 300, and builds the same rows as the live page. Its slots hand replies
 * and clicks to the base class; only the list request step is overridden, to log before posting.
 */
#include "microlessonwidget.h"

#include "basemicrolsnwidget.h"
#include "logprefix.h"
#include "mediaWidget/basetrunswid.h"
#include "protocol/platformpaths.h"

#include <QNetworkReply>

namespace {

ListPageBase::Options microOptions()
{
    ListPageBase::Options options;
    options.listPath = PlatformPaths::kMicroList;
    options.advertPath = PlatformPaths::kMicroAdverts;
    options.subjectPrefix = QStringLiteral("mc");
    options.successNote = QStringLiteral("LiveWidget success");
    // The base class connects the grid and the advert strip to this slot by signature, so it must
    // match the slot this class declares; sendsClient stays false, so list bodies carry no client
    // field.
    options.relaySlot = SLOT(onClickedMousePressedMicro(QJsonObject));
    return options;
}

} // namespace

MicroLessonWidget::MicroLessonWidget(QWidget* parent)
    : ListPageBase(parent, microOptions())
{
    initWidget();
}

MicroLessonWidget::~MicroLessonWidget() = default;

void MicroLessonWidget::initWidget()
{
    initPageSize(300);
    initSubjectFilter();
    initAdvertStrip(new BaseTrunsWid(3, this));
    initCardRow(new BaseMicroLsnWidget(this));
    initLowerRows();
}

// Each list request, whether from a filter button or a refresh, is logged here before the base
// version pushes the busy cursor and posts.
void MicroLessonWidget::startPostLiveWidJson(QJsonObject body)
{
    LOG_DEBUG;
    ListPageBase::startPostLiveWidJson(body);
}

void MicroLessonWidget::slotPostFinished(QNetworkReply* reply)
{
    readListReply(reply, LOG_SITE);
}

void MicroLessonWidget::handleBtnSubject()
{
    chooseFilter(sender());
}

void MicroLessonWidget::onClickedMousePressedMicro(QJsonObject record)
{
    emit sendMousePressed(record);
}

void MicroLessonWidget::handleHeightChanged()
{
    fixPageHeight(LOG_SITE);
}

void MicroLessonWidget::hideOrShowAllBtn()
{
    // The box's new size moves the grid, so the page height is fixed again right after the toggle.
    toggleFilterBox();
    handleHeightChanged();
}

void MicroLessonWidget::slotPostFinishedTruns(QNetworkReply* reply)
{
    readAdvertReply(reply);
}
