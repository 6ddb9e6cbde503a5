#include "picturerequest.h"

#include "logprefix.h"
#include "postdataurlencoded.h"
#include "replyguard.h"

#include <QNetworkReply>
#include <QPixmap>
#include <QUrl>

bool PictureRequest::start(PostDataUrlencoded* request, const QString& url)
{
    const QUrl address(url);
    if (!ReplyGuard::isFetchable(address)) {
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
    if (!ReplyGuard::delivered(reply))
        return false;
    if (!PostDataUrlencoded::loadPicture(reply->readAll(), picture)) {
        LOG_DEBUG << "not a picture:" << reply->url().adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
        return false;
    }
    LOG_DEBUG << "picture" << picture->size();
    return true;
}
