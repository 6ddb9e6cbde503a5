#include "postdataurlencoded.h"

#include "logprefix.h"
#include "net/boundednetworkmanager.h"
#include "net/replyguard.h"
#include "postdatajson.h"
#include "shownpicture.h"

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

QByteArray PostDataUrlencoded::pictureFormat(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return QByteArrayLiteral("png");
    if (bytes.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        return QByteArrayLiteral("jpeg");
    if (bytes.startsWith(QByteArrayLiteral("GIF87a")) || bytes.startsWith(QByteArrayLiteral("GIF89a")))
        return QByteArrayLiteral("gif");
    if (bytes.startsWith(QByteArrayLiteral("BM")))
        return QByteArrayLiteral("bmp");
    return QByteArray();
}

int PostDataUrlencoded::jpegScans(const QByteArray& bytes, int limit)
{
    // Segments after the start of image carry their length; the entropy-coded data after a
    // start of scan runs to the next marker that is neither a stuffed zero nor a restart.
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const int n = bytes.size();
    int scans = 0;
    int i = 2;
    while (i + 1 < n && scans <= limit) {
        if (p[i] != 0xFF) {
            ++i;
            continue;
        }
        const uchar marker = p[i + 1];
        if (marker == 0xFF) { // fill
            ++i;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || i + 3 >= n) // end of image
            break;
        if (marker == 0xDA)
            ++scans;
        i += 2 + ((p[i + 2] << 8) | p[i + 3]);
    }
    return scans;
}

QImage PostDataUrlencoded::decodePicture(const QByteArray& bytes)
{
    const QSize shown(kShownWidth, kShownHeight);
    return ShownPicture::decode(bytes, ShownPicture::plan(bytes, shown, true));
}
