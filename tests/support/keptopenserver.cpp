/*
 * Accepts loopback connections, plain or wrapped in TLS when a certificate is set, and for each
 * buffers the bytes read until a whole request, head plus Content-Length body, is there. Each
 * request is tagged with the number of the connection it came on, appended to m_requests and
 * passed to m_handler, which answers on the socket. The buffers and numbers are keyed by socket
 * and dropped when that socket disconnects.
 */
#include "keptopenserver.h"

#include <QSslSocket>
#include <QTcpSocket>

KeptOpenServer::KeptOpenServer()
    : m_handler([](QTcpSocket* socket, const Request&) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    })
{
    // Listening starts at once on a port the system picks, which baseUrl reads back; the TLS
    // constructor runs this too before it stores the certificate.
    listen(QHostAddress::LocalHost);
}

KeptOpenServer::KeptOpenServer(const QSslCertificate& certificate, const QSslKey& key)
    : KeptOpenServer()
{
    m_certificate = certificate;
    m_key = key;
}

void KeptOpenServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

QString KeptOpenServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https"))
        .arg(serverPort());
}

void KeptOpenServer::incomingConnection(qintptr descriptor)
{
    QTcpSocket* socket = nullptr;
    // A null certificate means plain HTTP; otherwise the socket starts the server side of the TLS
    // handshake, and readyRead then gives decrypted bytes.
    if (m_certificate.isNull()) {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    } else {
        auto* tls = new QSslSocket(this);
        tls->setSocketDescriptor(descriptor);
        tls->setLocalCertificate(m_certificate);
        tls->setPrivateKey(m_key);
        tls->startServerEncryption();
        socket = tls;
    }
    accepted(socket);
}

void KeptOpenServer::accepted(QTcpSocket* socket)
{
    // Connections are numbered from 1 in the order they were accepted.
    m_numbers.insert(socket, ++m_connections);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { readRequests(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
        m_seen.remove(socket);
        m_numbers.remove(socket);
        socket->deleteLater();
    });
}

void KeptOpenServer::readRequests(QTcpSocket* socket)
{
    QByteArray& seen = m_seen[socket];
    seen += socket->readAll();
    for (;;) {
        const int headEnd = seen.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        int length = 0;
        // A Content-Length header in any case of letters sets the body length, and without one the
        // body is empty; mid(15) skips the 15 characters of the name and colon.
        for (const QByteArray& line : seen.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        // The body has not all arrived yet: wait for more bytes.
        if (seen.size() < headEnd + 4 + length)
            return;
        // head keeps the request line and headers with the last header's CRLF but not the blank
        // line: for "GET / HTTP/1.1\r\nHost: a\r\n\r\n" it ends after "a\r\n".
        const Request request{seen.left(headEnd + 2), seen.mid(headEnd + 4, length), m_numbers.value(socket)};
        seen.remove(0, headEnd + 4 + length);
        m_requests.append(request);
        m_handler(socket, request);
        // The handler may have closed the socket; then the loop stops even if more requests were
        // buffered.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}
