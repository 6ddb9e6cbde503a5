#pragma once
// The reply to a request that is never sent because its address may not be fetched (a scheme
// other than http or https). It finishes on the next turn of the event loop with
// ProtocolUnknownError and no body, so that its owner handles it like any failed reply.

#include "settledreply.h"

class RefusedReply : public SettledReply
{
    Q_OBJECT
public:
    // The reply is a child of owner and handed to deliver when it finishes.
    RefusedReply(const QUrl& url, QObject* owner, std::function<void(QNetworkReply*)> deliver);
};
