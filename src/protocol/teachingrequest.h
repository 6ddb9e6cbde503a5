#pragma once
// The body of a request to the platform's teaching module (its schedule list and details).

#include <QJsonObject>
#include <QString>

class TeachingRequest
{
public:
    // The members every request of the teaching module carries: the session token, "mod",
    // "action", "do" (the given step), "ts_type" and "api".
    static QJsonObject body(const QString& step);
};
