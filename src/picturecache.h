#pragma once
// The session's pictures (avatars, card covers, adverts), fetched once per address: the first
// request of an address goes to the network, bounded like every platform reply (ReplyGuard);
// requests of the same address meanwhile wait for it, and later ones are answered from the
// delivered bodies kept in memory (at most kMaxCachedBytes, the least recently used dropped
// first). A failed fetch is not kept: the next request of its address tries again.

#include <QCache>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkReply;
class QUrl;

class PictureCache : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxCachedBytes = 64 * 1024 * 1024;

    static PictureCache& instance();

    // Hands deliver a finished reply for url (a child of owner, which releases it), read with
    // ReplyGuard::delivered and readAll() like one from the network. Nothing is delivered when
    // owner is gone by then. url must be fetchable (ReplyGuard::isFetchable).
    void get(const QUrl& url, QObject* owner, std::function<void(QNetworkReply*)> deliver);
    // Forgets every kept body (tests).
    void clear();

private:
    struct Waiter
    {
        QPointer<QObject> owner;
        std::function<void(QNetworkReply*)> deliver;
    };

    explicit PictureCache(QObject* parent);
    void fetched(QNetworkReply* reply, const QString& key);

    QNetworkAccessManager m_manager;
    QCache<QString, QByteArray> m_bodies{kMaxCachedBytes};
    QHash<QString, QList<Waiter>> m_waiting; // addresses being fetched
};
