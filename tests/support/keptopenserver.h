#pragma once
// A loopback HTTP server that keeps its connections open, for the client's kept-alive
// connections: it reads every request of a connection in turn and hands each to the test's
// handler, which writes the answer (or holds it) and may close. It counts the connections it
// accepted and keeps each request's head as it arrived. With a certificate and key it speaks
// TLS.
//
//   KeptOpenServer server;
//   server.setHandler([](QTcpSocket* socket, const KeptOpenServer::Request&) {
//       socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
//   });

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

class KeptOpenServer : public QTcpServer
{
public:
    struct Request {
        QByteArray head; // the request line and headers, each line with its CRLF
        QByteArray body;
        int connection;  // 1 for the first connection accepted, and so on
    };
    using Handler = std::function<void(QTcpSocket*, const Request&)>;

    // Answers with "200 OK" and body "hello" until setHandler says otherwise.
    KeptOpenServer();
    // Speaks TLS from the next connection on.
    KeptOpenServer(const QSslCertificate& certificate, const QSslKey& key);

    void setHandler(Handler handler);
    QString baseUrl() const;
    int connections() const { return m_connections; }
    QList<Request> requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void accepted(QTcpSocket* socket);
    void readRequests(QTcpSocket* socket);

    QSslCertificate m_certificate;
    QSslKey m_key;
    Handler m_handler;
    int m_connections = 0;
    QHash<QTcpSocket*, QByteArray> m_seen;
    QHash<QTcpSocket*, int> m_numbers;
    QList<Request> m_requests;
};
