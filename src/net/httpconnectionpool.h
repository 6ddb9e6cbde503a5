#pragma once
// The client's HTTP connections, kept open between exchanges, for every BoundedNetworkManager
// of the thread. It knows sockets and leases, not what is sent on them: a holder leases a
// connection of a lane (HttpLane) for one exchange and hands it back after. A connection
// belongs to one lane and one origin (scheme, host, port and, over https, the TLS settings
// the request asks for); at most the lane's maxPerOrigin are open at once, and a lease beyond
// that waits, at most the lane's maxWaitMs, for one to come free.
//
// A lease ends in exactly one of two ways: granted, with a connection, or failed, with the
// socket's error and its text. A failure always reaches its holder on a later turn of the event
// loop, never from inside lease() or any other call into the pool: a connection that fails
// while it is being made (no route, no descriptor left, refused at once) is reported just as
// one that fails later, and so is a wait that ran out (SocketTimeoutError).
//
// Every byte belongs to an exchange: a connection is kept after its exchange only when its
// holder says the framing ended cleanly and nothing more waits on it, in Qt's buffers or in
// the socket itself; it is handed out again only after the same look finds it quiet and open.
// A kept connection is closed when the server closes it, when anything arrives on it unasked,
// or once it has been idle for idleLimit() (kIdleMs unless set) or for what the server keeps
// it (its Keep-Alive time-out, as the holder read it), whichever is shorter. That time is
// counted at the lease too, not only by a timer, so that a thread held busy past it never
// hands out a connection the server is closing; a spare opened before any reply said the
// server's time-out takes the one said since. A new TLS connection resumes the origin's last
// session.

#include "httplane.h"

#include <QAbstractSocket>
#include <QHash>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QSslSocket;
class QTcpSocket;
class QTimer;

class HttpConnectionPool : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIdleMs = 30000;
    // What a socket takes from its connection ahead of its holder, and so at most what one
    // turn of the event loop reads.
    static constexpr qint64 kSocketBufferBytes = 1024 * 1024;

    // What a lease gives its holder: the connection, and whether it was kept from an earlier
    // exchange (open already) or is new. A new one is connected already or still connecting
    // (its state says which: connected or, over TLS, encrypted tells when it is up). The
    // holder's handlers of the socket are its own to connect.
    using Granted = std::function<void(QTcpSocket* socket, bool reused)>;
    // No connection: it could not be made (the socket's error), or none came free within the
    // lane's wait (SocketTimeoutError). Always called from the event loop.
    using Failed = std::function<void(QAbstractSocket::SocketError error, const QString& why)>;

    // The pool of the calling thread (created on first use, ended with the thread or, on the
    // main thread, with the application).
    static HttpConnectionPool* forThisThread();
    // Ends the calling thread's pool now, with its connections: for a thread that ends while
    // the application object goes, when no deferred deletion is delivered any more.
    static void endForThisThread();

    // Whose connections request may use, in any lane.
    static QString originOf(const QNetworkRequest& request);

    // Leases a connection of lane to request's origin for holder: granted is called at once or
    // when one comes free, failed (later, from the event loop) when none can be had; neither
    // once holder is gone or has cancelled. A kept connection is used when one is quiet, unless
    // fresh is asked for: then the connection is one opened for this lease (a kept one is
    // closed to make room for it when the origin has no other).
    void lease(const HttpLane& lane, const QNetworkRequest& request, QObject* holder, Granted granted,
               Failed failed, bool fresh = false);
    // holder no longer waits for a connection.
    void cancel(QObject* holder);
    // Hands back a leased connection. It is kept only when keep says so and it is still open
    // with nothing unread or unsent; keptForMs > 0 shortens how long it stays idle (the
    // server's own time-out).
    void release(QTcpSocket* socket, bool keep, int keptForMs = 0);

    // Connections opened since the pool was made, in every lane.
    int opened() const { return m_opened; }

    // How long a kept connection waits for its next request, in milliseconds, for every pool;
    // a change holds for connections kept from then on (the suites shorten it).
    static int idleLimit();
    static void setIdleLimit(int ms);

private:
    struct Waiting {
        QPointer<QObject> holder;
        Granted granted;
        Failed failed;
        QTimer* deadline; // none when the lane waits without a time-out
        QNetworkRequest request;
        bool fresh;
    };
    struct Origin {
        HttpLane lane{};
        int open = 0; // leased and kept
        int serverKeepsMs = 0; // the last Keep-Alive time-out a reply said, less a margin
        QList<QTcpSocket*> kept;
        QList<Waiting> waiting;
    };

    HttpConnectionPool() = default;
    static QString keyOf(const HttpLane& lane, const QNetworkRequest& request);
    QTcpSocket* newSocket(const QString& key, const QNetworkRequest& request);
    // Starts connecting; false when that failed at once (the socket says why).
    bool connectSocket(QTcpSocket* socket, const QNetworkRequest& request);
    void give(const QString& key, const QNetworkRequest& request, QObject* holder, const Granted& granted,
              const Failed& failed);
    // Hands the failure to holder on the next turn of the event loop, unless it is gone by then.
    static void failLater(QObject* holder, const Failed& failed, QAbstractSocket::SocketError error,
                          const QString& why);
    void openSpares(const QString& key, const QNetworkRequest& like);
    void resumeSession(QSslSocket* socket, const QString& key);
    void keep(QTcpSocket* socket, const QString& key, int keptForMs);
    // Closes the connection; serve: a lease waiting for the origin gets one in its place.
    void drop(QTcpSocket* socket, bool serve = true);
    void retire(QTcpSocket* socket);
    void serveWaiting(const QString& key);
    void waitedTooLong(const QString& key, QTimer* deadline);
    static void endWait(Waiting& waiting);
    // Open, and nothing waits on it: not in Qt's buffers, not in the socket.
    static bool isQuiet(QTcpSocket* socket);
    // Bytes or the server's close wait in the socket, unread by Qt.
    static bool hasUnread(QTcpSocket* socket);
    // The server's close waits in the socket, with nothing before it.
    static bool isClosed(QTcpSocket* socket);
    // Kept longer than its server keeps it, or than idleLimit().
    bool outlived(QTcpSocket* socket, const Origin& origin) const;

    QHash<QString, Origin> m_origins; // by lane and origin
    QHash<QString, QByteArray> m_sessions; // of the last TLS handshake, by origin
    QList<QPointer<QTcpSocket>> m_retired; // closed, not deleted yet
    int m_opened = 0;

    static constexpr int kRetiredKept = 32;
};
