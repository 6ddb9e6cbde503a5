#include "postdataurlencoded.h"

#include "logprefix.h"
#include "postdatajson.h"
#include "replyguard.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QUrl>

namespace {
// Pictures larger than this are not decoded: the size is read from the header first.
constexpr int kMaxPictureSide = 4096;
}

PostDataUrlencoded::PostDataUrlencoded()
    : m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &PostDataUrlencoded::postJsonFinished);
}

void PostDataUrlencoded::start()
{
    const QUrl url(m_url, QUrl::TolerantMode);
    LOG_DEBUG << m_data;
    LOG_DEBUG << m_url;
    if (PostDataJson::refuseUnfetchable(url, this,
                                        [this](QNetworkReply* reply) { emit postJsonFinished(reply); }))
        return;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A GET carries no body, so it announces no Content-Length either.
    PostDataJson::applyTransferTimeout(request);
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

bool PostDataUrlencoded::loadPicture(const QByteArray& bytes, QPixmap* picture)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
        LOG_DEBUG << "picture refused, size" << size;
        return false;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        LOG_DEBUG << "picture does not decode" << reader.errorString();
        return false;
    }
    *picture = QPixmap::fromImage(image);
    return true;
}
