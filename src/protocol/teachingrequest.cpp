/*
 * Builds a teaching-module request from fixed members and the given step, reading the session
 * token from the user data singleton anew on every call.
 */
#include "teachingrequest.h"

#include "constants.h"
#include "mediaWidget/userdata.h"

QJsonObject TeachingRequest::body(const QString& step)
{
    return QJsonObject{{KEY_TOKEN, UserData::getInstance()->m_token},
                       {QStringLiteral("mod"), QStringLiteral("teaching")},
                       {QStringLiteral("action"), QStringLiteral("schedule")},
                       {QStringLiteral("do"), step},
                       {QStringLiteral("ts_type"), QStringLiteral("1")},
                       {QStringLiteral("api"), QStringLiteral("json")}};
}
