/*
 * Parses a platform reply body into a JSON root object, either from a finished network reply or
 * from bytes, and answers whether it carries the success code and a data object.
 */
#include "platformreply.h"

#include "constants.h"
#include "logprefix.h"
#include "net/replyguard.h"

#include <QJsonDocument>
#include <QNetworkReply>

PlatformReply::PlatformReply(QNetworkReply* reply, Cut cut)
{
    m_delivered = false;
    if (!reply)
        return;
    // Only the body of a reply that finished without an error and arrived whole is read.
    m_delivered = ReplyGuard::delivered(reply);
    parse(m_delivered ? reply->readAll() : QByteArray(), cut);
    reply->deleteLater();
}

PlatformReply::PlatformReply(const QByteArray& body, Cut cut)
{
    parse(body, cut);
}

void PlatformReply::parse(QByteArray body, Cut cut)
{
    // The size is recorded before any cut.
    m_bodySize = body.size();
    if (cut == UpToFirstZero) {
        const int zero = body.indexOf('\0');
        if (zero >= 0)
            body.truncate(zero);
    }
    // Commas outside strings are counted before parsing, so a body with too many values is refused
    // before any of it is built.
    if (holdsMoreValues(body, kMaxValues)) {
        LOG_DEBUG << "reply refused: more than" << kMaxValues << "values in" << body.size() << "bytes";
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isNull())
        return;
    m_isJson = true;
    // A top-level array parses as JSON but gives an empty root, so isSuccess() stays false.
    m_root = doc.object();
}

bool PlatformReply::holdsMoreValues(const QByteArray& text, int limit)
{
    int separators = 0;
    bool inString = false;
    for (const char* c = text.constData(), *end = c + text.size(); c != end; ++c) {
        if (inString) {
            // A backslash skips the next character, so an escaped quote does not end the string;
            // for example, {"a":"x,y","b":1} counts one comma.
            if (*c == '\\' && c + 1 != end)
                ++c;
            else if (*c == '"')
                inString = false;
        } else if (*c == '"') {
            inString = true;
        } else if (*c == ',' && ++separators >= limit) {
            return true;
        }
    }
    return false;
}

QJsonValue PlatformReply::codeValue() const
{
    return m_root.value(KEY_CODE);
}

bool PlatformReply::isSuccess() const
{
    return m_isJson && hasSuccessCode(m_root);
}

bool PlatformReply::hasSuccessCode(const QJsonObject& root)
{
    const QJsonValue code = root.value(KEY_CODE);
    // Only the string form counts; a numeric code fails.
    return code.isString() && code.toString() == CODE_SUCCESS;
}

bool PlatformReply::hasData() const
{
    return m_root.value(KEY_DATA).isObject();
}

QJsonObject PlatformReply::data() const
{
    return m_root.value(KEY_DATA).toObject();
}
