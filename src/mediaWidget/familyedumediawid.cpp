/*
 * The family-education card: its record's "he_" keys fill the teacherless face, and its press
 * posts to the type 4 detail path with he_id.
 */
#include "familyedumediawid.h"

#include "detailsrecord.h"

FamilyEduMediaWid::FamilyEduMediaWid(QWidget* parent)
    : CourseMediaWidget(parent, WithoutTeacher)
{
    m_recordPrefix = QStringLiteral("he_");
}

FamilyEduMediaWid::~FamilyEduMediaWid() = default;

void FamilyEduMediaWid::resetMeidaData(const QJsonObject& record)
{
    // Each key is read with the "he_" prefix, so "img" reads "he_img"; the teacher text has no
    // label on this face.
    auto text = [this, &record](const char* key) { return DetailsRecord::text(record, m_recordPrefix + QLatin1String(key)); };
    showCourse(text("title"), text("teacher"), text("demand_num"), record.value(QStringLiteral("create_dateline")),
               text("img"), text("video"));
    setDetailTarget(DetailsRecord::detailPath(4), text("id"));
    startPostImg();
}
