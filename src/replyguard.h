#pragma once
// Bounds one platform reply: an overall deadline from the request's start (Qt's own transfer
// time-out restarts at every byte) and a cap on the body held in memory, counted after
// decompression. A reply that breaks a bound is aborted, so it ends on the owner's normal
// error path (OperationCanceledError) and says why through refusal().

#include <QObject>
#include <QString>

class QNetworkReply;
class QTimer;
class QUrl;

class ReplyGuard : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;

    // Watches reply until it finishes; the guard is a child of the reply. deadlineMs <= 0
    // leaves the deadline out.
    static void watch(QNetworkReply* reply, int deadlineMs, qint64 maxBytes = kMaxBodyBytes);
    // Aborts the reply and records why (a later abort keeps the first reason).
    static void refuse(QNetworkReply* reply, const QString& reason);
    // Why the reply was aborted by a bound; empty when it was not.
    static QString refusal(const QNetworkReply* reply);

    // The one rule for every reply: the reply finished without a network error (which Qt
    // also sets for an HTTP error status; the status code itself is not read), no bound
    // aborted it, and its body is as long as its Content-Length says. Call it before the body
    // is read.
    static bool delivered(const QNetworkReply* reply);
    // The body, bytes long, is not shorter than the reply's Content-Length says (always true for a
    // compressed body, whose length its decoder checks, or when none is announced).
    static bool arrivedWhole(const QNetworkReply* reply, qint64 bytes);

    // Addresses taken from replies are fetched only over http or https.
    static bool isFetchable(const QUrl& url);

private:
    ReplyGuard(QNetworkReply* reply, int deadlineMs, qint64 maxBytes);
    void checkSize();

    QNetworkReply* m_reply;
    qint64 m_maxBytes;
};
