#pragma once
// The envelope of a platform reply: {"code": "1", "data": {...}} on success. "code" is compared
// as text, so the number 1 is a failure; "data" must be an object before anything in it is read.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class QNetworkReply;

class PlatformReply
{
public:
    // Reads the whole body of the reply and releases it with deleteLater(). A body that did
    // not arrive whole, or came with an error (ReplyGuard::delivered), counts as no body.
    explicit PlatformReply(QNetworkReply* reply);
    // Reads a body that has already been taken from its reply.
    explicit PlatformReply(const QByteArray& body);

    // The body parsed as JSON; false for a body that did not arrive, an empty or non-JSON body.
    bool isJson() const { return m_isJson; }
    // "code" as it came, and as text (empty when it is missing or not a string).
    QJsonValue codeValue() const { return m_code; }
    QString code() const { return m_code.toString(); }
    bool isSuccess() const;
    bool hasData() const { return m_hasData; }
    QJsonObject data() const { return m_data; }

private:
    void parse(const QByteArray& body);

    bool m_isJson = false;
    QJsonValue m_code;
    bool m_hasData = false;
    QJsonObject m_data;
};
