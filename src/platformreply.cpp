/*
 * Parses a reply body once, on construction, into the values the accessors return; a null reply
 * leaves every flag false.
 */
#include "platformreply.h"

#include "constants.h"
#include "replyguard.h"

#include <QJsonDocument>
#include <QNetworkReply>

PlatformReply::PlatformReply(QNetworkReply* reply)
{
    if (!reply)
        return;
    // Only the body of a reply that finished without an error and arrived whole is read.
    parse(ReplyGuard::delivered(reply) ? reply->readAll() : QByteArray());
    // The reply is released after reading, so the caller must not use it again.
    reply->deleteLater();
}

PlatformReply::PlatformReply(const QByteArray& body)
{
    parse(body);
}

void PlatformReply::parse(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isNull())
        return;
    m_isJson = true;
    // A JSON array gives an empty object here, so code and data are then missing.
    const QJsonObject top = doc.object();
    m_code = top.value(KEY_CODE);
    const QJsonValue data = top.value(KEY_DATA);
    m_hasData = data.isObject();
    m_data = data.toObject();
}

bool PlatformReply::isSuccess() const
{
    return m_isJson && code() == CODE_SUCCESS;
}
