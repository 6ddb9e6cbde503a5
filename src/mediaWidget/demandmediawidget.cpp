/*
 * The on-demand card: its record's "dc_" keys fill the face, and its press posts to the type 2
 * detail path with the record's dc_id.
 */
#include "demandmediawidget.h"

#include "detailsrecord.h"

DemandMediaWidget::DemandMediaWidget(QWidget* parent)
    : CourseMediaWidget(parent, WithTeacher)
{
    m_recordPrefix = QStringLiteral("dc_");
}

DemandMediaWidget::~DemandMediaWidget() = default;

void DemandMediaWidget::resetMeidaData(const QJsonObject& record)
{
    // Each key is read with the card's prefix, so "title" reads "dc_title"; a missing or
    // non-string key reads as "".
    auto text = [this, &record](const char* key) { return DetailsRecord::text(record, m_recordPrefix + QLatin1String(key)); };
    showCourse(text("title"), text("teacher"), text("demand_num"), record.value(QStringLiteral("create_dateline")),
               text("img"), text("video"));
    setDetailTarget(DetailsRecord::detailPath(2), text("id"));
    startPostImg();
}
