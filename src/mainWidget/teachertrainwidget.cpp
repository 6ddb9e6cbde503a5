/*
 * Builds the teacher-training catalogue on the shared list-page base with only a card row and the
 * lower rows, and no filter or advert parts. Its one request is the "index" teaching body plus the
 * page number, the page size and three empty filter fields. startPost ignores its argument and
 * sends that same request. Replies and height changes are passed to the base-class helpers.
 */
#include "teachertrainwidget.h"

#include "baseteachertrainwidget.h"
#include "constants.h"
#include "protocol/platformpaths.h"
#include "protocol/teachingrequest.h"

#include <QNetworkReply>

namespace {

ListPageBase::Options teachingOptions()
{
    ListPageBase::Options options;
    options.listPath = PlatformPaths::kTeaching;
    options.successNote = QStringLiteral("TeacherTrainWidget success");
    options.logsHeight = true;
    return options;
}

} // namespace

TeacherTrainWidget::TeacherTrainWidget(QWidget* parent)
    : ListPageBase(parent, teachingOptions())
{
    initPageSize(600);
    initCardRow(new BaseTeacherTrainWidget(this));
    initLowerRows();
}

TeacherTrainWidget::~TeacherTrainWidget() = default;

void TeacherTrainWidget::refreshMainWid()
{
    QJsonObject body = TeachingRequest::body(QStringLiteral("index"));
    // The page number comes from m_pageNow, so each pager step sends the same body with only
    // "page" changed.
    body.insert(QStringLiteral("page"), m_pageNow);
    body.insert(QStringLiteral("limit"), PAGE_LIMIT);
    // The three filter fields are always sent empty, because no control on this page fills them.
    body.insert(QStringLiteral("keyword"), QString());
    body.insert(QStringLiteral("ts_type1"), QString());
    body.insert(QStringLiteral("tc_professional"), QString());
    startPostLiveWidJson(body);
}

void TeacherTrainWidget::startPost(QObject* filterButton)
{
    Q_UNUSED(filterButton)
    refreshMainWid();
}

void TeacherTrainWidget::slotPostFinished(QNetworkReply* reply)
{
    readListReply(reply, LOG_SITE);
}

void TeacherTrainWidget::onClickedMousePressed(QJsonObject record)
{
    emit sendMousePressed(record);
}

void TeacherTrainWidget::handleHeightChanged()
{
    fixPageHeight(LOG_SITE);
}
