#include "postdataurlencoded.h"

#include "logprefix.h"
#include "picturecache.h"
#include "postdatajson.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkReply>
#include <QPixmap>
#include <QUrl>

namespace {
// Pictures larger than this are not decoded: the size is read from the header first.
constexpr int kMaxPictureSide = 4096;
}

PostDataUrlencoded::PostDataUrlencoded() = default;

void PostDataUrlencoded::start()
{
    const QUrl url(m_url, QUrl::TolerantMode);
    LOG_DEBUG << m_data;
    LOG_DEBUG << m_url;
    const auto deliver = [this](QNetworkReply* reply) { emit postJsonFinished(reply); };
    if (PostDataJson::refuseUnfetchable(url, this, deliver))
        return;
    // Every address is fetched once a session, whoever asks for it.
    PictureCache::instance().get(url, this, deliver);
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
