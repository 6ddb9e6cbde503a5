#pragma once
// The API's reply envelope, how request bodies are read, and the seed files.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace demo {

class ApiJson {
public:
    // {"code": "1", "data": data}
    static QJsonObject success(const QJsonObject& data = QJsonObject());
    // {"code": "0", "msg": msg}
    static QJsonObject failure(const QString& msg);
    // Body values are strings; the family category may come as a number.
    static QString text(const QJsonObject& o, const char* key);
    // Random bytes from the system generator, hex-encoded (tokens, keys, SMS ids).
    static QString randomHex(int bytes);
    static bool readFile(const QString& path, QJsonDocument* doc, QString* error);
};

} // namespace demo
