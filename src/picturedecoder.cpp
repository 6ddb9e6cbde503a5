/*
 * Decodes picture replies on a shared one-thread pool and announces each result through decoded()
 * or refused(). take() numbers every reply with m_latest. The watcher's finished handler runs on
 * the decoder's thread, compares that number and announces only the latest. m_pending counts
 * decodes not yet finished, for isBusy().
 */
#include "picturedecoder.h"

#include "logprefix.h"
#include "net/replyguard.h"
#include "postdataurlencoded.h"

#include <QFutureWatcher>
#include <QImage>
#include <QNetworkReply>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>

PictureDecoder::PictureDecoder(QObject* parent)
    : QObject(parent)
{
}

PictureDecoder::~PictureDecoder() = default;

QThreadPool* PictureDecoder::pool()
{
    // One thread: a whole picture of 4096 x 4096 pixels takes 64 MiB while it is decoded.
    static QThreadPool decoding;
    static const bool once = (decoding.setMaxThreadCount(1), true);
    Q_UNUSED(once);
    return &decoding;
}

void PictureDecoder::take(QNetworkReply* reply)
{
    if (!reply)
        return;
    reply->deleteLater();
    // Numbered before the delivery check, so a refused reply also supersedes a decode still
    // running.
    const quint64 ticket = ++m_latest;
    if (!ReplyGuard::delivered(reply)) {
        emit refused();
        return;
    }
    // The query and user info are dropped, so the log line keeps neither.
    const QString address = reply->url().adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, ticket, address] {
        watcher->deleteLater();
        --m_pending;
        if (ticket != m_latest)
            return;
        const QImage image = watcher->result();
        if (image.isNull()) {
            LOG_DEBUG << "not a picture:" << address;
            emit refused();
            return;
        }
        LOG_DEBUG << "picture" << image.size();
        emit decoded(QPixmap::fromImage(image));
    });
    ++m_pending;
    watcher->setFuture(QtConcurrent::run(pool(), &PostDataUrlencoded::decodePicture, reply->readAll()));
}
