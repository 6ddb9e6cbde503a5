/*
 * Bounds a reply while it runs and judges it once it ends: a guard object, owned by the reply,
 * aborts it when its unread body passes the cap or its deadline fires. The guard stores the first
 * reason as a property on the reply, which refusal() and delivered() read back.
 */
#include "replyguard.h"

#include "logprefix.h"

#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace {
const char kRefusalProperty[] = "orvantoRefusal";
}

ReplyGuard::ReplyGuard(QNetworkReply* reply, int deadlineMs, qint64 maxBytes)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
{
    connect(reply, &QNetworkReply::readyRead, this, &ReplyGuard::checkSize);
    if (deadlineMs > 0) {
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, deadlineMs] {
            refuse(m_reply, QStringLiteral("no complete reply within %1 ms").arg(deadlineMs));
        });
        // Stopping on finished keeps a late timeout from refusing a reply already done; refuse()
        // would also ignore it.
        connect(reply, &QNetworkReply::finished, deadline, &QTimer::stop);
        deadline->start(deadlineMs);
    }
}

void ReplyGuard::watch(QNetworkReply* reply, int deadlineMs, qint64 maxBytes)
{
    if (reply && !reply->isFinished())
        new ReplyGuard(reply, deadlineMs, maxBytes);
}

void ReplyGuard::checkSize()
{
    // Counts only what waits unread, so a reader that drains the body as it comes is never held to
    // the cap.
    if (m_reply->bytesAvailable() > m_maxBytes)
        refuse(m_reply, QStringLiteral("reply body over %1 bytes").arg(m_maxBytes));
}

void ReplyGuard::refuse(QNetworkReply* reply, const QString& reason)
{
    if (!reply || reply->isFinished())
        return;
    // Only the first reason is kept: a deadline after a size refusal leaves the size reason.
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
    // Qt sets an error for an HTTP error status as well: the status code itself is not read.
    if (reply->error() != QNetworkReply::NoError) {
        LOG_DEBUG << reply->error();
        return false;
    }
    return arrivedWhole(reply, reply->bytesAvailable());
}

bool ReplyGuard::arrivedWhole(const QNetworkReply* reply, qint64 bytes)
{
    // A compressed body's length is checked by its decoder; a plain one must be as announced.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Example: Content-Length 1000 with 800 bytes arrived and no Content-Encoding gives false;
    // with gzip it gives true.
    if (reply->rawHeader("Content-Encoding").isEmpty() && length.isValid()
        && bytes < length.toLongLong()) {
        LOG_DEBUG << "body shorter than its Content-Length" << bytes << length;
        return false;
    }
    return true;
}

bool ReplyGuard::isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}
