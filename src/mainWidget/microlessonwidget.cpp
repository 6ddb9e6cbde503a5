#include "microlessonwidget.h"

MicroLessonWidget::MicroLessonWidget(QWidget* parent)
    : ListPageBase(parent, QStringLiteral("/micro/course/index"), QStringLiteral("/ad/info/index?id=9"))
{
}

MicroLessonWidget::~MicroLessonWidget() = default;
