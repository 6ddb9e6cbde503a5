#include "playwidget.h"

#include "basedemandwidgeta.h"
#include "basetrunswid.h"
#include "mypushbutton.h"
#include "listpagesupport.h"
#include "logprefix.h"

namespace {

ListPageBase::Options demandOptions()
{
    ListPageBase::Options options;
    options.listPath = QStringLiteral("/demand/course/index");
    options.advertPath = QStringLiteral("/ad/info/index?id=7");
    options.subjectPrefix = QStringLiteral("dc");
    options.successNote = QStringLiteral("LiveWidget success");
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
