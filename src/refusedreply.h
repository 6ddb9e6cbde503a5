#pragma once
// The reply to a request that is never sent because its address may not be fetched (a scheme
// other than http or https). It finishes on the next turn of the event loop with
// ProtocolUnknownError and no body, so that its owner handles it like any failed reply.

#include <QNetworkReply>

#include <functional>

class RefusedReply : public QNetworkReply
{
    Q_OBJECT
public:
    // The reply is a child of owner and handed to deliver when it finishes.
    RefusedReply(const QUrl& url, QObject* owner, std::function<void(QNetworkReply*)> deliver);

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};
