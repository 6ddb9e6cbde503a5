/*
 * Fills a course card from one micro-lesson record, whose keys all carry the prefix set below,
 * points the card's press at detail path 3 with the record's id, then starts its picture fetch.
 */
#include "microlessonmediawidget.h"

#include "detailsrecord.h"

MicroLessonMediaWidget::MicroLessonMediaWidget(QWidget* parent)
    : CourseMediaWidget(parent, WithTeacher)
{
    m_recordPrefix = QStringLiteral("mc_");
}

MicroLessonMediaWidget::~MicroLessonMediaWidget() = default;

void MicroLessonMediaWidget::resetMeidaData(const QJsonObject& record)
{
    // Each key is looked up with the prefix, so "title" reads "mc_title".
    auto text = [this, &record](const char* key) { return DetailsRecord::text(record, m_recordPrefix + QLatin1String(key)); };
    showCourse(text("title"), text("teacher"), text("demand_num"), record.value(QStringLiteral("create_dateline")),
               text("img"), text("video"));
    setDetailTarget(DetailsRecord::detailPath(3), text("id"));
    startPostImg();
}
