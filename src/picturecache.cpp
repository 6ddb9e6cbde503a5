/*
 * Fetches pictures over the network, once per URL while a fetch is in flight, and keeps delivered
 * bodies in m_bodies keyed by the fully encoded URL. Callers for a URL already being fetched join
 * its list in m_waiting, and all of them are answered from one reply when it finishes. Every
 * caller, whether answered from m_bodies or from the network, gets its own SettledReply through
 * its deliver function.
 */
#include "picturecache.h"

#include "logprefix.h"
#include "postdatajson.h"
#include "replyguard.h"
#include "settledreply.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

PictureCache& PictureCache::instance()
{
    // Ends with the application, before the network is torn down.
    static QPointer<PictureCache> cache;
    // When the application has destroyed the cache, the QPointer is null and a new one is made.
    if (!cache)
        cache = new PictureCache(QCoreApplication::instance());
    return *cache;
}

PictureCache::PictureCache(QObject* parent)
    : QObject(parent)
{
}

void PictureCache::get(const QUrl& url, QObject* owner, std::function<void(QNetworkReply*)> deliver)
{
    const QString key = url.toString(QUrl::FullyEncoded);
    if (const QByteArray* body = m_bodies.object(key)) {
        // A cached body is answered without a request.
        new SettledReply(url, *body, QNetworkReply::NoError, QString(), owner, std::move(deliver));
        return;
    }
    // Only the first caller for a key starts a request; later ones only join its list.
    const bool inFlight = m_waiting.contains(key);
    m_waiting[key].append(Waiter{owner, std::move(deliver)});
    if (inFlight)
        return;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    PostDataJson::applyTransferTimeout(request);
    QNetworkReply* reply = m_manager.get(request);
    ReplyGuard::watch(reply, PostDataJson::transferTimeout());
    connect(reply, &QNetworkReply::finished, this, [this, reply, key] { fetched(reply, key); });
}

void PictureCache::fetched(QNetworkReply* reply, const QString& key)
{
    // Deleted later, so the reply can still be read below.
    reply->deleteLater();
    // The waiters are taken out before delivery, so a get made from a deliver function starts
    // afresh or finds the cache.
    const QList<Waiter> waiters = m_waiting.take(key);
    const bool delivered = ReplyGuard::delivered(reply);
    const QByteArray body = delivered ? reply->readAll() : QByteArray();
    // Only delivered bodies are kept, so a failed URL is fetched again next time; the cost is
    // capped to fit an int.
    if (delivered)
        m_bodies.insert(key, new QByteArray(body), int(std::min<qint64>(body.size(), kMaxCachedBytes)));
    // Each waiter gets a reply of its own, as if it had fetched the picture itself.
    QNetworkReply::NetworkError error = reply->error();
    // An undelivered reply without a network error is still reported as a failure.
    if (!delivered && error == QNetworkReply::NoError)
        error = QNetworkReply::UnknownContentError;
    const QString reason = ReplyGuard::refusal(reply).isEmpty() ? reply->errorString() : ReplyGuard::refusal(reply);
    for (const Waiter& waiter : waiters) {
        // Waiters whose owner is null are skipped.
        if (waiter.owner)
            new SettledReply(reply->url(), body, error, reason, waiter.owner, waiter.deliver);
    }
}

void PictureCache::clear()
{
    // Fetches in flight go on and cache their bodies when they finish.
    m_bodies.clear();
}
