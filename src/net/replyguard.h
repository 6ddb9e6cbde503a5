#pragma once
// Bounds one platform reply: an overall deadline from the moment the request has its
// connection (its wait for one is bounded by the pool; the transfer time-out restarts at every
// byte), a cap on the body held in memory, a body as it was sent
// (never one that comes compressed, which would inflate past every cap), and a final status
// that is no redirect (no redirect is followed, and a 3xx is no error of its own). The
// reply's read buffer is the cap plus kReadAheadBytes, so the reply (BoundedHttpReply) stops
// taking data from the server once that much waits unread: an endless body holds no more
// than that before it is aborted, while a body within the cap still arrives whole without
// anyone reading it early. A reply that breaks a bound is aborted, so it ends on the
// owner's normal error path (OperationCanceledError) and says why through refusal().

#include <QObject>
#include <QString>

#include <initializer_list>

class QNetworkReply;
class QNetworkRequest;
class QTimer;
class QUrl;

class ReplyGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;
    // What a reply's read buffer holds beyond its cap, so that going over it can be seen.
    static constexpr qint64 kReadAheadBytes = 64 * 1024;

    // Asks for the body as it is (Accept-Encoding: identity). Set on the request, the header
    // also keeps Qt from asking for gzip or deflate and from inflating a body on its own. Every
    // request the client makes carries it.
    static void askIdentity(QNetworkRequest& request);
    // A reply whose body comes encoded all the same (a Content-Encoding other than identity)
    // is refused, before any of its body is read; returns whether it was. watch() calls it when
    // the headers arrive; a reply read without a guard calls it from its metaDataChanged().
    static bool refuseEncoded(QNetworkReply* reply);
    // The reply's body comes with a Content-Encoding other than identity.
    static bool isEncoded(const QNetworkReply* reply);

    // Watches reply until it finishes; the guard is a child of the reply. deadlineMs <= 0
    // leaves the deadline out. Call it right after get() or post(), before the event loop
    // runs again.
    static void watch(QNetworkReply* reply, int deadlineMs, qint64 maxBytes = kMaxBodyBytes);
    // Aborts the reply and records why (a later abort keeps the first reason).
    static void refuse(QNetworkReply* reply, const QString& reason);
    // Why the reply was aborted by a bound; empty when it was not.
    static QString refusal(const QNetworkReply* reply);

    // The one rule for every reply: the reply finished without a network error, with a 2xx
    // status, no bound aborted it, and its body came as it was sent and is as long as its
    // Content-Length says. Call it before the body is read.
    static bool delivered(const QNetworkReply* reply);
    // The reply's HTTP status is 2xx (false when there is none).
    static bool hasSuccessStatus(const QNetworkReply* reply);
    // The body, bytes long, came unencoded and is not shorter than the reply's Content-Length
    // says (true when none is announced).
    static bool arrivedWhole(const QNetworkReply* reply, qint64 bytes);

    // Addresses taken from replies are fetched only over http or https, and played only over
    // http, https, rtmp or rtmps: never a local file, a device or a demuxer of the player's own
    // ("concat:" and the like).
    static bool isFetchable(const QUrl& url);
    static bool isPlayable(const QUrl& url);

private:
    static bool hasNetworkScheme(const QUrl& url, std::initializer_list<QString> schemes);

    ReplyGuard(QNetworkReply* reply, int deadlineMs, qint64 maxBytes);
    void checkSize();
    void checkStatus();

    QNetworkReply* m_reply;
    qint64 m_maxBytes;
};
