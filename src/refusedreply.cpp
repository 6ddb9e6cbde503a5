/*
 * Fails a request without sending it: the reply opens read-only with ProtocolUnknownError already
 * set and finishes one event-loop turn later.
 */
#include "refusedreply.h"

#include "logprefix.h"

#include <QTimer>

RefusedReply::RefusedReply(const QUrl& url, QObject* owner, std::function<void(QNetworkReply*)> deliver)
    : QNetworkReply(owner)
{
    setUrl(url);
    setOperation(QNetworkAccessManager::GetOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setError(ProtocolUnknownError, QStringLiteral("only http and https addresses are fetched"));
    LOG_DEBUG << "not fetched, scheme" << url.scheme();
    // Deferred so the constructor returns before finished is emitted.
    QTimer::singleShot(0, this, [this, deliver = std::move(deliver)] {
        setFinished(true);
        emit errorOccurred(error());
        emit finished();
        deliver(this);
    });
}
