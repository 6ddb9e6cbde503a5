#pragma once
// A loopback HTTP server of one file that serves ranges ("bytes=N-" gets 206 with its
// Content-Range, as a video server does) and breaks once: the first answer that reaches
// byte breakAt stops there, and either closes its connection or holds it open without a
// further byte until dropHeld(). What the requests after the break get is set by After.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

class RangeServer : public QTcpServer
{
public:
    enum class Break { Close, Hold };
    enum class After {
        Serve,  // each later request is answered in full
        Refuse, // the server stops listening: connections are refused
        Ignore, // connections are taken, requests never answered
        Unavailable, // answered 503 for outageMs from the first request after the break, then in full
        Gone,   // answered 404: the file was taken away (a link of one use, a withdrawn lesson)
    };

    RangeServer(const QByteArray& body, qint64 breakAt, Break how, After after, int outageMs = 0)
        : m_body(body), m_breakAt(breakAt), m_break(how), m_after(after), m_outageMs(outageMs)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
            }
        });
        listen(QHostAddress::LocalHost);
    }

    QString url(const QString& name) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(name); }
    // The first byte each request asked for, in order.
    QList<qint64> offsets() const { return m_offsets; }
    bool broken() const { return m_broken; }
    // Closes the connection held at the break; true when there was one.
    bool dropHeld()
    {
        if (!m_held)
            return false;
        m_held->disconnectFromHost();
        return true;
    }

private:
    void readRequest(QTcpSocket* socket)
    {
        QByteArray& seen = m_seen[socket];
        seen += socket->readAll();
        if (!seen.contains("\r\n\r\n"))
            return;
        const QByteArray request = seen;
        m_seen.remove(socket);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        const QRegularExpressionMatch range =
            QRegularExpression(QStringLiteral("\r\nrange: *bytes=(\\d+)-"), QRegularExpression::CaseInsensitiveOption)
                .match(QString::fromLatin1(request));
        const qint64 from = range.hasMatch() ? range.captured(1).toLongLong() : 0;
        m_offsets << from;
        if (m_broken && m_after == After::Ignore)
            return;
        if (m_broken && m_after == After::Gone) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        if (m_broken && m_after == After::Unavailable && !m_outage.isValid())
            m_outage.start();  // from the first request after the break: the reader saw it
        if (m_broken && m_after == After::Unavailable && !m_outage.hasExpired(m_outageMs)) {
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const qint64 size = m_body.size();
        if (from >= size) {
            socket->write("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + QByteArray::number(size)
                          + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        QByteArray head = range.hasMatch() ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                                                 + QByteArray::number(from) + "-" + QByteArray::number(size - 1) + "/"
                                                 + QByteArray::number(size) + "\r\n"
                                           : QByteArray("HTTP/1.1 200 OK\r\n");
        head += "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: " + QByteArray::number(size - from)
                + "\r\nConnection: close\r\n\r\n";
        if (m_broken || from >= m_breakAt) {
            socket->write(head + m_body.mid(int(from)));
            socket->disconnectFromHost();
            return;
        }
        m_broken = true;
        socket->write(head + m_body.mid(int(from), int(m_breakAt - from)));
        if (m_break == Break::Hold)
            m_held = socket;
        else
            socket->disconnectFromHost();
        if (m_after == After::Refuse)
            close();
    }

    const QByteArray m_body;
    const qint64 m_breakAt;
    const Break m_break;
    const After m_after;
    const int m_outageMs;
    QElapsedTimer m_outage;
    bool m_broken = false;
    QPointer<QTcpSocket> m_held;
    QHash<QTcpSocket*, QByteArray> m_seen;
    QList<qint64> m_offsets;
};
