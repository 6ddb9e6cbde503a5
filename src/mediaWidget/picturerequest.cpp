/*
 * Guards the picture GET: the address must pass ReplyGuard::isFetchable before the shared request
 * is pointed at it and started with an empty body.
 */
#include "picturerequest.h"

#include "logprefix.h"
#include "net/replyguard.h"
#include "postdataurlencoded.h"

#include <QUrl>

bool PictureRequest::start(PostDataUrlencoded* request, const QString& url)
{
    const QUrl address(url);
    if (!ReplyGuard::isFetchable(address)) {
        // The query and user info are left out of the logged address.
        LOG_DEBUG << "picture address ignored:" << address.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
        return false;
    }
    request->m_url = url;
    request->m_data = QByteArray();
    request->start();
    return true;
}
