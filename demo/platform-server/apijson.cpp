/*
 * Builds the API's reply envelopes, reads request body values as text, makes random hex strings
 * and loads seed JSON files; every helper is static and keeps no state.
 */
#include "apijson.h"

#include <QFile>
#include <QRandomGenerator>

namespace demo {

QJsonObject ApiJson::success(const QJsonObject& data)
{
    return QJsonObject{{QStringLiteral("code"), QStringLiteral("1")}, {QStringLiteral("data"), data}};
}

QJsonObject ApiJson::failure(const QString& msg)
{
    return QJsonObject{{QStringLiteral("code"), QStringLiteral("0")}, {QStringLiteral("msg"), msg}};
}

QString ApiJson::text(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return QString();
}

QString ApiJson::randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator* rng = QRandomGenerator::system();
    for (char& c : raw)
        c = char(rng->bounded(256));
    // Each byte becomes two hex digits, so 8 bytes give a 16-character string.
    return QString::fromLatin1(raw.toHex());
}

bool ApiJson::readFile(const QString& path, QJsonDocument* doc, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    QJsonParseError pe;
    *doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (doc->isNull()) {
        *error = QStringLiteral("%1: %2").arg(path, pe.errorString());
        return false;
    }
    return true;
}

} // namespace demo
