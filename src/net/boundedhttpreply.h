#pragma once
// One HTTP/1.1 exchange over a connection leased from HttpConnectionPool in the lane of its
// manager, read in the owner's thread, holding no more than the reply's read buffer: when the
// body the owner has not read yet fills it, nothing more is taken from the socket, whose own
// buffer is small, so the server is held back by the connection itself. Whatever the server
// sends (one chunk announced as larger than anything, a body without end, headers without end)
// costs the client the read buffer and a few pieces.
//
// It reads like any reply of Qt's: the status and reason as attributes, the headers as raw and
// known headers, metaDataChanged once the headers are in, readyRead and downloadProgress as
// the body arrives, an error for an error status (the same codes Qt gives), finished at the
// end; abort() ends it with OperationCanceledError, as does the request's transfer time-out,
// which runs from the moment the request has a connection (connectionGranted), never while it
// waits for one; a wait that runs out ends it with TimeoutError. The body is taken as it comes: a Transfer-Encoding other than chunked is
// refused, and no Content-Encoding is undone. The framing is read strictly: HTTP/1.0 or
// HTTP/1.1 only, every line ending in LF (CRLF or a bare LF, never a bare CR), at most one
// Content-Length and never an empty one. A connection goes back to the pool for the next
// request only when its reply ended cleanly with nothing announced beyond it; a reply that is
// aborted, fails or is deleted before its end closes its connection. A query (a GET or HEAD,
// or a POST marked as one: markQuery) sent on a kept connection that the server closes before
// any byte of its reply is sent once more on a new one. Any other POST is taken to change
// state on the server: it goes out on a connection opened for it and is never sent again,
// since the server may have acted on it; a failure ends it with the connection's error.
// Every failure, also one that comes while the request is being made (no route, no descriptor,
// refused at once), reaches the owner as errorOccurred and finished from the event loop, with
// Qt's error code and the socket's words.
// Over https the request's QSslConfiguration decides what is trusted; a certificate error
// ends the reply with SslHandshakeFailedError and cannot be ignored. The owner may delete the
// reply from any of its signals.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QPointer>
#include <QTimer>

#include "httplane.h"

class HttpConnectionPool;
class QTcpSocket;

class BoundedHttpReply : public QNetworkReply
{
    Q_OBJECT
public:
    // The status line and the headers together, and one chunk-size line.
    static constexpr qint64 kMaxHeaderBytes = 64 * 1024;
    // The bound when the read buffer is 0 ("unbounded" to Qt): above what a guarded reply
    // holds (ReplyGuard), so a guard's own cap decides first.
    static constexpr qint64 kDefaultReadBufferBytes = 16 * 1024 * 1024;

    BoundedHttpReply(const HttpLane& lane, QNetworkAccessManager::Operation operation,
                     const QNetworkRequest& request, const QByteArray& body, QObject* parent = nullptr);
    ~BoundedHttpReply() override;

    // Marks a POST whose meaning is a query (the server does nothing it would not do again for
    // the same bytes), so that it may be sent again when a kept connection fails it.
    static void markQuery(QNetworkRequest& request);
    // GET and HEAD are; a POST only when marked.
    static bool isQuery(const QNetworkRequest& request, QNetworkAccessManager::Operation operation);

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    void setReadBufferSize(qint64 size) override;

    // The request has had a connection (new and connecting, or kept and open), so it is on
    // its way: it no longer waits for one.
    bool hasConnection() const { return m_granted; }

signals:
    void connectionGranted();

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    static constexpr QNetworkRequest::Attribute kQueryAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

    enum class Stage { Connecting, StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, Done };
    enum class Framing { None, Length, Chunked, UntilClose };

    // The connection leased to send on, already open when reused.
    void useConnection(QTcpSocket* socket, bool reused);
    // ... with what fails meanwhile ended from the event loop.
    void takeConnection(QTcpSocket* socket, bool reused);
    void lease(bool fresh);
    QByteArray requestBytes(const QByteArray& body) const;
    void sendRequest();
    void readSocket();
    bool readLines();
    bool takeLine(QByteArray* line);
    bool readStatusLine(const QByteArray& line);
    bool readHeaderLine(const QByteArray& line);
    bool endHeaders();
    void readKeepAlive();
    bool readChunkSize(const QByteArray& line);
    void readBody();
    qint64 bodyBound() const;
    void bodyEnded(bool clean);
    bool retryOnNewConnection();
    void socketClosed();
    void socketFailed();
    void fail(NetworkError code, const QString& text);
    void finish();
    void scheduleRead();
    // Qt's error for an HTTP error status (NoError below 400).
    static NetworkError errorForStatus(int status);

    HttpLane m_lane;
    QPointer<HttpConnectionPool> m_pool;
    bool m_secure = false;
    QPointer<QTcpSocket> m_socket;
    bool m_reused = false;
    bool m_granted = false;
    bool m_retried = false;
    bool m_inPoolCall = false; // failures wait for the event loop
    bool m_answered = false; // a byte of the reply has arrived
    bool m_keepAlive = false;
    int m_keptForMs = 0; // how long the server keeps the connection idle, when it says
    QByteArray m_requestBytes; // kept for a second attempt
    QTimer m_transferTimer;
    Stage m_stage = Stage::Connecting;
    Framing m_framing = Framing::None;
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_headerBytes = 0;
    qint64 m_left = 0; // bytes of the body (Length) or of the current chunk still to come
    qint64 m_received = 0;
    qint64 m_total = -1;
    // What arrived and was not read yet, in the pieces the socket gave: reading takes from the
    // front without moving the rest.
    QList<QByteArray> m_body;
    int m_bodyHead = 0; // bytes of m_body's first piece read already
    qint64 m_bodyBytes = 0;
    bool m_closed = false;
    bool m_readScheduled = false;
    bool m_reading = false;
};
