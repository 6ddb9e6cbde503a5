#include "searchmediawidget.h"

#include "constants.h"
#include "detailsrecord.h"

SearchMediaWidget::SearchMediaWidget(QWidget* parent)
    : CourseMediaWidget(parent, WithTeacher)
{
}

SearchMediaWidget::~SearchMediaWidget() = default;

void SearchMediaWidget::resetMeidaData(const QJsonObject& record)
{
    showCourse(DetailsRecord::text(record, KEY_SL_TITLE), DetailsRecord::text(record, KEY_SL_TEACHER),
               DetailsRecord::text(record, KEY_SL_DEMAND_NUM), record.value(KEY_CREATE_DATELINE),
               DetailsRecord::text(record, KEY_SL_IMG), DetailsRecord::text(record, KEY_SL_VIDEO));
    m_keyType = DetailsRecord::text(record, KEY_SL_KEY_TYPE);
    // The hit's kind picks the detail path; anything unknown counts as live. The reply is
    // read by its unprefixed keys whatever the kind.
    int type = 1;
    if (m_keyType == QLatin1String("2") || m_keyType == QLatin1String("3") || m_keyType == QLatin1String("4"))
        type = m_keyType.toInt();
    const QString path = DetailsRecord::detailPath(type);
    setDetailTarget(path, DetailsRecord::text(record, KEY_SL_ID));
    startPostImg();
}
