#pragma once
// The network access of the platform's own requests (its replies, pictures, the update check,
// the package and the video downloads): GET, POST and HEAD over http and https go through
// BoundedHttpReply, which holds no more of a reply than its read buffer whatever the server
// sends; every reply starts with a read buffer of BoundedHttpReply::kDefaultReadBufferBytes.
// The managers of a thread share its HttpConnectionPool, so their requests to one server reuse
// the same few connections.
// Anything else is left to Qt.

#include <QNetworkAccessManager>

class BoundedNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit BoundedNetworkManager(QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;
};
