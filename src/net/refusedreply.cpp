/*
 * Builds the already settled failed reply for an address whose scheme is not fetched, and logs
 * that scheme.
 */
#include "refusedreply.h"

#include "logprefix.h"

RefusedReply::RefusedReply(const QUrl& url, QObject* owner, std::function<void(QNetworkReply*)> deliver)
    : SettledReply(url, QByteArray(), ProtocolUnknownError, QStringLiteral("only http and https addresses are fetched"),
                   owner, std::move(deliver))
{
    LOG_DEBUG << "not fetched, scheme" << url.scheme();
}
