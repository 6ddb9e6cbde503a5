/*
 * A loopback HTTP server with one request per connection. Each accepted socket gets a readyRead
 * slot that collects its bytes in m_seen until the header block and the body announced by
 * Content-Length are complete. It then parses the target, path and body, stores the body as JSON
 * under its path for bodies(), and answers through the handler if one is set or else with the
 * fixed body before closing. A socket that disconnects is dropped from m_seen and deleted later.
 */
#include "cannedserver.h"

#include <QJsonDocument>
#include <QTcpSocket>

CannedServer::CannedServer()
{
    connect(this, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readRequest(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
                m_seen.remove(socket);
                socket->deleteLater();
            });
        }
    });
    // With no port given, the system picks a free one, which baseUrl() reads through serverPort().
    listen(QHostAddress::LocalHost);
}

void CannedServer::setBody(const QByteArray& body)
{
    m_body = body;
}

void CannedServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

QString CannedServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(serverPort());
}

QList<QJsonObject> CannedServer::bodies(const QString& path) const
{
    return m_bodies.values(path);
}

void CannedServer::send(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers,
                        const QByteArray& body)
{
    socket->write("HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body);
}

QByteArray CannedServer::lengthHeader(const QByteArray& body)
{
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
}

void CannedServer::readRequest(QTcpSocket* socket)
{
    // A request can arrive over several readyRead calls, so its bytes are collected per socket
    // until it is complete.
    QByteArray& seen = m_seen[socket];
    seen += socket->readAll();
    const int headerEnd = seen.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    int length = 0;
    // Header names are matched case-insensitively. "content-length:" is 15 characters long, so
    // mid(15) is the value, and trimmed() drops the trailing CR. Without the header the body
    // length is 0.
    for (const QByteArray& line : seen.left(headerEnd).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toInt();
    }
    // Example: with "\r\n\r\n" at offset 100 and a Content-Length of 20, the request is complete
    // at 124 bytes.
    if (seen.size() < headerEnd + 4 + length)
        return;
    Request request;
    // The second word of the request line: for "POST /a?b=1 HTTP/1.1" the target is "/a?b=1" and
    // the path is "/a".
    request.target = seen.left(seen.indexOf("\r\n")).split(' ').value(1);
    request.path = QString::fromLatin1(request.target).section(QLatin1Char('?'), 0, 0);
    request.body = seen.mid(headerEnd + 4, length);
    m_seen.remove(socket);
    // one request per connection: whatever the client sends after it is not read
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    // A body that is empty or not a JSON object is stored as an empty object.
    m_bodies.insert(request.path, QJsonDocument::fromJson(request.body).object());
    if (m_handler) {
        m_handler(socket, request);
        return;
    }
    send(socket, "200 OK", "Content-Type: application/json\r\n" + lengthHeader(m_body), m_body);
    socket->disconnectFromHost();
}
