/*
 * Hangs a guard object on a reply as its child, so the guard goes with the reply, and aborts the
 * reply when it breaks a bound: unread body past the cap, an encoded body, a final status below
 * 400 that is not 2xx, or the deadline. The reason is stored as a dynamic property on the reply
 * itself, so the static checks read it back from the reply alone. delivered chains the checks in
 * order: refusal, network error, status, then arrivedWhole on the unread bytes.
 */
#include "replyguard.h"

#include "boundedhttpreply.h"
#include "logprefix.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {
const char kRefusalProperty[] = "orvantoRefusal";
}

ReplyGuard::ReplyGuard(QNetworkReply* reply, int deadlineMs, qint64 maxBytes)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
{
    // The buffer leaves room past the cap so that going over it can still be seen; with the
    // default cap, 8 MiB plus 64 KiB may wait unread.
    reply->setReadBufferSize(maxBytes + kReadAheadBytes);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyGuard::checkSize);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyGuard::checkStatus);
    if (deadlineMs > 0) {
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, deadlineMs] {
            refuse(m_reply, QStringLiteral("no complete reply within %1 ms").arg(deadlineMs));
        });
        connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
        deadline->start(deadlineMs);
        // Counted from the moment the request has its connection, never while it waits for
        // one (a reply of Qt's own has its connection at once, as far as the guard knows).
        if (auto* bounded = qobject_cast<BoundedHttpReply*>(reply); bounded && !bounded->hasConnection()) {
            // The handle is shared with its own lambda so the lambda can disconnect itself: only
            // the first grant restarts the deadline.
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(bounded, &BoundedHttpReply::connectionGranted, deadline, [deadline, deadlineMs, once] {
                disconnect(*once);
                // Restarting the single-shot timer counts the whole deadline again from the grant,
                // dropping the time spent waiting in the pool.
                deadline->start(deadlineMs);
            });
        }
    }
}

void ReplyGuard::watch(QNetworkReply* reply, int deadlineMs, qint64 maxBytes)
{
    // The guard is owned by the reply as its parent, so the bare new leaks nothing.
    if (reply && !reply->isFinished())
        new ReplyGuard(reply, deadlineMs, maxBytes);
}

void ReplyGuard::checkSize()
{
    // Only the unread bytes are measured, so this relies on the owner not reading the body early.
    if (m_reply->bytesAvailable() > m_maxBytes)
        refuse(m_reply, QStringLiteral("reply body over %1 bytes").arg(m_maxBytes));
}

void ReplyGuard::askIdentity(QNetworkRequest& request)
{
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
}

bool ReplyGuard::isEncoded(const QNetworkReply* reply)
{
    // An empty or missing header counts as unencoded, as does identity in any letter case.
    const QByteArray encoding = reply->rawHeader(QByteArrayLiteral("Content-Encoding")).trimmed();
    return !encoding.isEmpty() && encoding.compare(QByteArrayLiteral("identity"), Qt::CaseInsensitive) != 0;
}

bool ReplyGuard::refuseEncoded(QNetworkReply* reply)
{
    if (!reply || !isEncoded(reply))
        return false;
    refuse(reply, QStringLiteral("body with Content-Encoding %1")
                      .arg(QString::fromLatin1(reply->rawHeader(QByteArrayLiteral("Content-Encoding")).left(40))));
    return true;
}

void ReplyGuard::checkStatus()
{
    if (refuseEncoded(m_reply))
        return;
    // An error status ends with Qt's own error; a redirect or an interim status would not.
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A missing status is skipped; 301 or 304 is refused here, while 404 is left to Qt's own
    // error.
    if (status.isValid() && status.toInt() < 400 && !hasSuccessStatus(m_reply))
        refuse(m_reply, QStringLiteral("HTTP status %1").arg(status.toInt()));
}

void ReplyGuard::refuse(QNetworkReply* reply, const QString& reason)
{
    if (!reply || reply->isFinished())
        return;
    // Only the first reason is kept, so a later refusal does not hide the original cause.
    if (refusal(reply).isEmpty())
        reply->setProperty(kRefusalProperty, reason);
    LOG_DEBUG << reply->url().host() << reason;
    reply->abort();
}

QString ReplyGuard::refusal(const QNetworkReply* reply)
{
    return reply ? reply->property(kRefusalProperty).toString() : QString();
}

bool ReplyGuard::delivered(const QNetworkReply* reply)
{
    if (!reply || !refusal(reply).isEmpty())
        return false;
    if (reply->error() != QNetworkReply::NoError) {
        LOG_DEBUG << reply->error();
        return false;
    }
    if (!hasSuccessStatus(reply)) {
        LOG_DEBUG << "HTTP status" << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return false;
    }
    // The unread bytes stand for the body length, which is why this must run before the body is
    // read.
    return arrivedWhole(reply, reply->bytesAvailable());
}

bool ReplyGuard::hasSuccessStatus(const QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A missing status attribute converts to 0, so it never counts as success.
    return status >= 200 && status < 300;
}

bool ReplyGuard::arrivedWhole(const QNetworkReply* reply, qint64 bytes)
{
    if (isEncoded(reply)) {
        LOG_DEBUG << "body came encoded" << reply->rawHeader("Content-Encoding").left(40);
        return false;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Only a shorter body fails: 100 bytes against a Content-Length of 80 passes.
    if (length.isValid() && bytes < length.toLongLong()) {
        LOG_DEBUG << "body shorter than its Content-Length" << bytes << length;
        return false;
    }
    return true;
}

bool ReplyGuard::isFetchable(const QUrl& url)
{
    return hasNetworkScheme(url, {QStringLiteral("http"), QStringLiteral("https")});
}

bool ReplyGuard::isPlayable(const QUrl& url)
{
    return hasNetworkScheme(url, {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("rtmp"),
                                  QStringLiteral("rtmps")});
}

bool ReplyGuard::hasNetworkScheme(const QUrl& url, std::initializer_list<QString> schemes)
{
    const QString scheme = url.scheme().toLower();
    // An invalid address or one with an empty host is rejected whatever its scheme.
    return url.isValid() && !url.host().isEmpty() && std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}
