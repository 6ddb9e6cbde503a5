#include "picturerequest.h"

#include "logprefix.h"
#include "postdataurlencoded.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QPixmap>
#include <QUrl>

bool PictureRequest::start(PostDataUrlencoded* request, const QString& url)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        LOG_DEBUG << "picture address ignored:" << address.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
        return false;
    }
    request->m_url = url;
    request->m_data = QByteArray();
    request->start();
    return true;
}

bool PictureRequest::read(QNetworkReply* reply, QPixmap* picture)
{
    if (!reply)
        return false;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        LOG_DEBUG << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        return false;
    }
    QPixmap loaded;
    if (!loaded.loadFromData(reply->readAll())) {
        LOG_DEBUG << "not a picture:" << reply->url().adjusted(QUrl::RemoveQuery).toString();
        return false;
    }
    LOG_DEBUG << "picture" << loaded.size();
    *picture = loaded;
    return true;
}
