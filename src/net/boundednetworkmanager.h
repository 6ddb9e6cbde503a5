#pragma once
// The network access of the platform's own requests (its replies, pictures, the update check,
// the package and the video downloads): GET, POST and HEAD over http and https go through
// BoundedHttpReply, which holds no more of a reply than its read buffer whatever the server
// sends; every reply starts with a read buffer of BoundedHttpReply::kDefaultReadBufferBytes.
// The managers of a thread share its HttpConnectionPool, each in the lane it is made for
// (kInteractiveLane unless it says otherwise), so that their requests to one server reuse the
// same few connections of that lane, and a lane's requests never wait for another's. A GET of
// a lane that reads off its thread is an OffThreadReply.
// Anything else is left to Qt.

#include "httplane.h"

#include <QNetworkAccessManager>

class BoundedNetworkManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit BoundedNetworkManager(QObject* parent = nullptr);
    explicit BoundedNetworkManager(const HttpLane& lane, QObject* parent = nullptr);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData = nullptr) override;

private:
    HttpLane m_lane;
};
