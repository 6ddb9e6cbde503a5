#include "homepagewidget.h"

#include "listpagesupport.h"
#include "postdatajson.h"
#include "settingdata.h"

#include <QNetworkReply>

HomePageWidget::HomePageWidget(QWidget* parent)
    : baseMainWid(parent)
    , m_advertPost(new PostDataJson())
    , m_livePost(new PostDataJson())
    , m_demandPost(new PostDataJson())
    , m_familyPost(new PostDataJson())
{
    for (PostDataJson* request : {m_advertPost, m_livePost, m_demandPost, m_familyPost}) {
        request->setParent(this);
        connect(request, &PostDataJson::postJsonFinished, this, &HomePageWidget::slotReplyFinished);
    }
}

HomePageWidget::~HomePageWidget() = default;

void HomePageWidget::refreshMainWid()
{
    ListPageSupport::post(m_advertPost, QStringLiteral("/ad/info/index?id=6"));
    ListPageSupport::post(m_livePost, QStringLiteral("/live/course/index"));
    ListPageSupport::post(m_demandPost, QStringLiteral("/demand/course/index"));
    m_familyPost->m_url = SettingData::getInstance().getHttpServer() + QStringLiteral("/home/edu/index");
}

void HomePageWidget::slotReplyFinished(QNetworkReply* reply)
{
    ListPageSupport::finished(reply);
}
