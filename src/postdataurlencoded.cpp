/*
 * Fetches by GET through a BoundedNetworkManager whose finished signal is forwarded as
 * postJsonFinished(), with the same address check, identity request and transfer timeout as
 * PostDataJson.
 */
#include "postdataurlencoded.h"

#include "logprefix.h"
#include "net/boundednetworkmanager.h"
#include "net/replyguard.h"
#include "picture/shownpicture.h"
#include "postdatajson.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

PostDataUrlencoded::PostDataUrlencoded()
    : m_manager(new BoundedNetworkManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &PostDataUrlencoded::postJsonFinished);
}

void PostDataUrlencoded::start()
{
    const QUrl url(m_url, QUrl::TolerantMode);
    LOG_DEBUG << m_data;
    LOG_DEBUG << m_url;
    if (PostDataJson::refuseUnfetchable(url, this, [this](QNetworkReply* reply) { emit postJsonFinished(reply); }))
        return;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The length of m_data, which is never sent: 0 from every owner.
    request.setHeader(QNetworkRequest::ContentLengthHeader, m_data.size());
    ReplyGuard::askIdentity(request);
    PostDataJson::applyTransferTimeout(request);
    // This is a GET, so m_data goes nowhere; the watch uses the timeout as it stands now.
    ReplyGuard::watch(m_manager->get(request), PostDataJson::transferTimeout());
}

void PostDataUrlencoded::slotPostFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    LOG_DEBUG << reply->error();
    reply->deleteLater();
    emit signalFinishedPost();
}

QImage PostDataUrlencoded::decodePicture(const QByteArray& bytes)
{
    const QSize shown(kShownWidth, kShownHeight);
    // The decoding plan is made from the bytes and the shown size before anything is decoded, and
    // decode follows it.
    return ShownPicture::decode(bytes, ShownPicture::plan(bytes, shown, true));
}
