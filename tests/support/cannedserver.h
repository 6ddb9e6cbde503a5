#pragma once
// A loopback HTTP server for replies the demo platform never sends. It reads each request in
// full (headers and the announced body) and then answers it: by default with one fixed JSON
// body and a closed connection, or as a handler of the test's own chooses.
//
//   CannedServer server;                       // listens on 127.0.0.1 at once
//   server.setBody(R"({"code": "1"})");
//   SettingData::getInstance().setHttpServer(server.baseUrl());

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

class CannedServer : public QTcpServer
{
public:
    struct Request {
        QByteArray target; // as on the request line, with the query
        QString path;      // the target without the query
        QByteArray body;
    };
    using Handler = std::function<void(QTcpSocket*, const Request&)>;

    CannedServer();

    // The body of every answer ("200 OK", JSON, then the connection closed).
    void setBody(const QByteArray& body);
    // Answers with handler instead; it writes to the socket and may keep it open.
    void setHandler(Handler handler);

    QString baseUrl() const;
    // The JSON bodies of the requests answered so far, by path.
    QList<QJsonObject> bodies(const QString& path) const;

    // Writes a status line, the headers (each ending in CRLF), "Connection: close" and body.
    static void send(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers,
                     const QByteArray& body);
    static QByteArray lengthHeader(const QByteArray& body);

private:
    void readRequest(QTcpSocket* socket);

    QByteArray m_body;
    Handler m_handler;
    QHash<QTcpSocket*, QByteArray> m_seen;
    QMultiHash<QString, QJsonObject> m_bodies;
};
