#include "microlessonwidget.h"

#include "basemicrolsnwidget.h"
#include "basetrunswid.h"

namespace {

ListPageBase::Options microOptions()
{
    ListPageBase::Options options;
    options.listPath = QStringLiteral("/micro/course/index");
    options.advertPath = QStringLiteral("/ad/info/index?id=9");
    options.subjectPrefix = QStringLiteral("mc");
    options.successNote = QStringLiteral("LiveWidget success");
    options.logsPost = true;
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
