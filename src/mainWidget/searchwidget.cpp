#include "searchwidget.h"

#include "listpagesupport.h"

SearchWidget::SearchWidget(QWidget* parent)
    : ListPageBase(parent, QStringLiteral("/search/lesson/index"), QString())
{
}

SearchWidget::~SearchWidget() = default;

void SearchWidget::setKeyword(const QString& keyword)
{
    m_keyword = keyword;
}

void SearchWidget::refreshMainWid()
{
    m_isLoaded = false;
    startPost(m_curBtn);
}

void SearchWidget::startPost(QObject* filterButton)
{
    // Until the kind buttons exist only "all kinds" (null) is known.
    if (filterButton)
        return;
    QJsonObject body = ListPageSupport::listBody(this);
    body.insert(QStringLiteral("keyword"), m_keyword);
    body.insert(QStringLiteral("sl_key_type"), QStringLiteral("0"));
    postList(body);
}

void SearchWidget::slotPostFinished(QNetworkReply* reply)
{
    ListPageSupport::readListReply(this, reply);
}
