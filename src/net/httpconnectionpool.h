#pragma once
// The client's HTTP connections, kept open between exchanges, for every BoundedNetworkManager
// of the thread: each manager sends its own requests, and they share these connections. A
// connection belongs to one origin (scheme, host, port and, over https, the TLS settings the
// request asks for); at most kMaxPerOrigin are open at once, and a request beyond that waits
// for one to come free. A connection is handed back after its reply; it is kept only when
// that reply's framing ended cleanly with nothing left over, so that no reply ever reads
// another's bytes. A kept connection is closed when the server closes it, when anything
// arrives on it unasked, or after idleLimit() without a request (kIdleMs unless set). A new TLS
// connection resumes the origin's last session.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class BoundedHttpReply;
class QNetworkRequest;
class QSslSocket;
class QTcpSocket;

class HttpConnectionPool : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxPerOrigin = 6;
    static constexpr int kIdleMs = 30000;

    // The pool of the calling thread (created on first use, ended with the thread or, on the
    // main thread, with the application).
    static HttpConnectionPool* forThisThread();

    // Whose connections request may use.
    static QString originOf(const QNetworkRequest& request);

    // Gives reply a connection through BoundedHttpReply::useConnection, at once or when one
    // comes free: a kept one when there is one (unless fresh is asked for), else a new,
    // unconnected socket that the reply connects.
    void lease(BoundedHttpReply* reply, const QString& origin, bool secure, bool fresh = false);
    // reply no longer waits for a connection.
    void cancel(BoundedHttpReply* reply);
    // Hands back a leased connection; kept only when keep says so and it is still open with
    // nothing unread or unsent.
    void release(QTcpSocket* socket, bool keep);

    // Connections opened since the pool was made.
    int opened() const { return m_opened; }

    // How long a kept connection waits for its next request, in milliseconds, for every pool;
    // a change holds for connections kept from then on (the suites shorten it).
    static int idleLimit();
    static void setIdleLimit(int ms);

private:
    struct Origin {
        int open = 0; // leased and kept
        QList<QTcpSocket*> kept;
        struct Waiting {
            QPointer<BoundedHttpReply> reply;
            bool secure;
        };
        QList<Waiting> waiting;
        QByteArray session; // of the last TLS handshake
    };

    HttpConnectionPool() = default;
    QTcpSocket* newSocket(const QString& origin, bool secure);
    void give(BoundedHttpReply* reply, const QString& origin, bool secure);
    void openSpares(const QString& origin, bool secure, const QNetworkRequest& like);
    void resumeSession(QSslSocket* socket, const QString& origin);
    void keep(QTcpSocket* socket, const QString& origin);
    void drop(QTcpSocket* socket);
    void retire(QTcpSocket* socket);
    void serveWaiting(const QString& origin);

    static constexpr int kRetiredKept = 32;

    QHash<QString, Origin> m_origins;
    QList<QPointer<QTcpSocket>> m_retired; // closed, not deleted yet
    int m_opened = 0;
};
