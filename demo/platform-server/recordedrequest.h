#pragma once
// One request as the demo platform server received it.

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrlQuery>

namespace demo {

struct RecordedRequest {
    QString method;
    QString path;                   // without the query
    QUrlQuery query;
    QMap<QString, QString> headers; // names in lower case
    QByteArray rawBody;
    QJsonObject body;               // the body parsed as a JSON object (empty when it is none)
    bool bodyIsJsonObject = false;
};

} // namespace demo
