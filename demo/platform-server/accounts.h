#pragma once
// The platform's accounts: the seeded users and those registered since, sign-in tokens, SMS
// codes, registration and password changes. Not thread-safe: PlatformApi calls it under its lock.

#include "apicontext.h"
#include "credentials.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace demo {

class Accounts {
public:
    using SmsListener = std::function<void(const QString& phone, const QString& code)>;

    struct User {
        Credentials cred;
        QString smName, cmName;
        int avatar = 1;
    };

    explicit Accounts(const ApiContext& context) : m_context(context) {}

    // Replaces the users by the seed's users.json array.
    void load(const QJsonArray& users);
    const QVector<User>& users() const { return m_users; }

    // Calls made before anyone is signed in.
    QJsonObject login(const QJsonObject& body);
    QJsonObject sendSms(const QJsonObject& body);
    QJsonObject registerUser(const QJsonObject& body);
    QJsonObject resetPassword(const QJsonObject& body);
    // A signed-in user's own password.
    QJsonObject changePassword(const User& user, const QJsonObject& body);

    // The signed-in user of a token; nullptr when none.
    const User* userForToken(const QString& token) const;

    QList<Credentials> credentials() const;
    // Every password and issued token.
    QStringList secrets() const;
    void setSmsListener(SmsListener listener) { m_smsListener = std::move(listener); }
    QString lastSmsCode(const QString& phone) const { return m_lastCode.value(phone); }
    void setSmsLifetime(int seconds) { m_smsLifetime = seconds; }

private:
    struct Sms {
        QString phone, code;
        QDateTime expires;
    };

    User* userByName(const QString& name);
    bool takeSmsCode(const QJsonObject& smsMain, const QString& phone);

    const ApiContext& m_context;
    QVector<User> m_users;
    QHash<QString, QString> m_tokens;   // token -> user id
    QHash<QString, Sms> m_sms;          // sms id -> code
    QHash<QString, QString> m_lastCode; // phone -> last code
    int m_smsLifetime = 300;
    SmsListener m_smsListener;
};

} // namespace demo
