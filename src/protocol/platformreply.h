#pragma once
// The envelope of a platform reply: {"code": "1", "data": {...}} on success. "code" is compared
// as text, so the number 1 is a failure; "data" must be an object before anything in it is read.
// Every handler of a platform reply reads it through this class.

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class QNetworkReply;

class PlatformReply
{
public:
    // How much of the body is parsed: all of it, or the text up to its first zero byte (the
    // list pages' replies).
    enum Cut { WholeBody, UpToFirstZero };
    // No reply of the platform holds more values (array elements and object members) than
    // this: the largest, a list page of 100 records, holds a couple of thousand. A body with
    // more is refused before it is parsed, so that a reply within its byte cap (an array of
    // millions of zeros) costs neither seconds of the GUI thread nor hundreds of MiB.
    static constexpr int kMaxValues = 20000;

    // Reads the whole body of the reply and releases it with deleteLater(), on every path: the
    // reply may still be asked for its error or headers until control returns to the event
    // loop. A body that did not arrive whole, or came with an error (ReplyGuard::delivered),
    // counts as no body.
    explicit PlatformReply(QNetworkReply* reply, Cut cut = WholeBody);
    // Reads a body that has already been taken from its reply.
    explicit PlatformReply(const QByteArray& body, Cut cut = WholeBody);

    // The reply finished and its body arrived as ReplyGuard::delivered requires (always true
    // for a body given as bytes).
    bool wasDelivered() const { return m_delivered; }
    // The size of the body read, before any cut.
    int bodySize() const { return m_bodySize; }
    // The body parsed as JSON; false for a body that did not arrive, an empty or non-JSON body,
    // or one of more than kMaxValues values.
    bool isJson() const { return m_isJson; }
    // The top-level object (empty unless the body is a JSON object).
    QJsonObject root() const { return m_root; }
    // "code" as it came, and as text (empty when it is missing or not a string).
    QJsonValue codeValue() const;
    QString code() const { return codeValue().toString(); }
    bool isSuccess() const;
    // The same test on a top-level object already parsed.
    static bool hasSuccessCode(const QJsonObject& root);
    bool hasData() const;
    QJsonObject data() const;
    // A success whose "data" is an object: the platform's reply to a request that asked for data.
    bool hasSuccessData() const { return isSuccess() && hasData(); }

private:
    void parse(QByteArray body, Cut cut);
    // Whether the JSON text holds more than limit values, counted by the separators outside
    // strings; stops at the first one past the limit.
    static bool holdsMoreValues(const QByteArray& text, int limit);

    bool m_delivered = true;
    int m_bodySize = 0;
    bool m_isJson = false;
    QJsonObject m_root;
};
