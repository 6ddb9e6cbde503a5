#pragma once
// A reply whose outcome is known before it is handed out: a body that is already here (with
// status 200) or an error without a body. It finishes on the next turn of the event loop, so
// that its owner handles it like any reply from the network, and reads like one
// (ReplyGuard::delivered, readAll).

#include <QByteArray>
#include <QNetworkReply>

#include <functional>

class SettledReply : public QNetworkReply
{
    Q_OBJECT
public:
    // A delivered reply with body (error NoError) or a failed one without (any other error,
    // errorText saying why). The reply is a child of owner and handed to deliver when it
    // finishes.
    SettledReply(const QUrl& url, const QByteArray& body, NetworkError error, const QString& errorText,
                 QObject* owner, std::function<void(QNetworkReply*)> deliver);

    void abort() override {}
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};
