#include "listpagebase.h"

#include "listpagesupport.h"
#include "postdatajson.h"

#include <QNetworkReply>

ListPageBase::ListPageBase(QWidget* parent, const QString& listPath, const QString& advertPath)
    : baseMainWid(parent)
    , m_listPath(listPath)
    , m_advertPath(advertPath)
{
    if (!m_advertPath.isEmpty()) {
        m_advertPost = new PostDataJson();
        m_advertPost->setParent(this);
        connect(m_advertPost, &PostDataJson::postJsonFinished, this, &ListPageBase::slotAdvertFinished);
    }
}

ListPageBase::~ListPageBase() = default;

void ListPageBase::refreshMainWid()
{
    startPost(m_curBtn);
}

void ListPageBase::startPost(QObject* filterButton)
{
    if (m_advertPost && m_pageNow == QLatin1String("1") && !filterButton)
        ListPageSupport::post(m_advertPost, m_advertPath);
    postList(ListPageSupport::listBody(this));
}

void ListPageBase::postList(const QJsonObject& body)
{
    ListPageSupport::post(m_postJson, m_listPath, body);
}

void ListPageBase::slotPostFinished(QNetworkReply* reply)
{
    if (ListPageSupport::readListReply(this, reply))
        emit resetMainWid();
}

void ListPageBase::slotAdvertFinished(QNetworkReply* reply)
{
    ListPageSupport::finished(reply);
}

void ListPageBase::handleHeightChanged()
{
    ListPageSupport::fitHeight(this, nullptr);
}
