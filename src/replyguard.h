#pragma once
// Bounds one platform reply: an overall deadline from the request's start (Qt's own transfer
// time-out restarts at every byte), a cap on the body held in memory, counted after
// decompression, and a final status that is no redirect (Qt reports no error for a 3xx it does
// not follow). The reply's read buffer is the cap plus kReadAheadBytes, so Qt stops taking
// data from the server once that much waits unread: an endless body holds no more than that
// before it is aborted, while a body within the cap still arrives whole without anyone reading
// it early. A reply that breaks a bound is aborted, so it ends on the owner's normal error
// path (OperationCanceledError) and says why through refusal().

#include <QObject>
#include <QString>

#include <initializer_list>

class QNetworkReply;
class QTimer;
class QUrl;

class ReplyGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;
    // What a reply's read buffer holds beyond its cap, so that going over it can be seen.
    static constexpr qint64 kReadAheadBytes = 64 * 1024;

    // Watches reply until it finishes; the guard is a child of the reply. deadlineMs <= 0
    // leaves the deadline out.
    static void watch(QNetworkReply* reply, int deadlineMs, qint64 maxBytes = kMaxBodyBytes);
    // Aborts the reply and records why (a later abort keeps the first reason).
    static void refuse(QNetworkReply* reply, const QString& reason);
    // Why the reply was aborted by a bound; empty when it was not.
    static QString refusal(const QNetworkReply* reply);

    // The one rule for every reply: the reply finished without a network error, with a 2xx
    // status, no bound aborted it, and its body is as long as its Content-Length says. Call it
    // before the body is read.
    static bool delivered(const QNetworkReply* reply);
    // The reply's HTTP status is 2xx (false when there is none).
    static bool hasSuccessStatus(const QNetworkReply* reply);
    // The body, bytes long, is not shorter than the reply's Content-Length says (always true for a
    // compressed body, whose length its decoder checks, or when none is announced).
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
