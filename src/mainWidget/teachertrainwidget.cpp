#include "teachertrainwidget.h"

#include "listpagesupport.h"

TeacherTrainWidget::TeacherTrainWidget(QWidget* parent)
    : ListPageBase(parent, QStringLiteral("/teaching/"), QString())
{
}

TeacherTrainWidget::~TeacherTrainWidget() = default;

void TeacherTrainWidget::refreshMainWid()
{
    QJsonObject body = ListPageSupport::listBody(this);
    body.insert(QStringLiteral("do"), QStringLiteral("index"));
    postList(body);
}
