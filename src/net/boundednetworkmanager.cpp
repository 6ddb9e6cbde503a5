/*
 * Sends a manager's GET, POST and HEAD requests to a named http or https host to replies of its
 * own lane, and gives each one the default read buffer before the owner sees it; anything else
 * goes to Qt.
 */
#include "boundednetworkmanager.h"

#include "boundedhttpreply.h"
#include "offthreadreply.h"

#include <QIODevice>
#include <QNetworkRequest>
#include <QUrl>

BoundedNetworkManager::BoundedNetworkManager(QObject* parent)
    : BoundedNetworkManager(kInteractiveLane, parent)
{
}

BoundedNetworkManager::BoundedNetworkManager(const HttpLane& lane, QObject* parent)
    : QNetworkAccessManager(parent)
    , m_lane(lane)
{
}

QNetworkReply* BoundedNetworkManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                    QIODevice* outgoingData)
{
    const QString scheme = request.url().scheme().toLower();
    const bool http = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool known = operation == GetOperation || operation == PostOperation || operation == HeadOperation;
    // Another scheme, another operation (PUT, DELETE, a custom verb) or a URL with no host falls
    // back to Qt's own reply.
    if (!http || !known || request.url().host().isEmpty())
        return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    // Only a GET goes off the thread: a POST or HEAD of such a lane is still a BoundedHttpReply.
    if (m_lane.readsOffThread && operation == GetOperation) {
        auto* reply = new OffThreadReply(m_lane, request, this);
        reply->setReadBufferSize(BoundedHttpReply::kDefaultReadBufferBytes);
        return reply;
    }
    // The client's own request bodies are small and already in memory.
    const QByteArray body = outgoingData ? outgoingData->readAll() : QByteArray();
    // The whole body is read from outgoingData here, so the device is drained before the reply
    // exists.
    auto* reply = new BoundedHttpReply(m_lane, operation, request, body, this);
    reply->setReadBufferSize(BoundedHttpReply::kDefaultReadBufferBytes);
    return reply;
}
