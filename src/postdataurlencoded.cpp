#include "postdataurlencoded.h"

#include "logprefix.h"
#include "postdatajson.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

PostDataUrlencoded::PostDataUrlencoded()
    : m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &PostDataUrlencoded::postJsonFinished);
}

void PostDataUrlencoded::start()
{
    QNetworkRequest request(QUrl(m_url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A GET carries no body, so it announces no Content-Length either.
    PostDataJson::applyTransferTimeout(request);
    LOG_DEBUG << m_data;
    LOG_DEBUG << m_url;
    m_manager->get(request);
}

void PostDataUrlencoded::slotPostFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    LOG_DEBUG << reply->error();
    reply->deleteLater();
    emit signalFinishedPost();
}
