/*
 * Keeps an in-memory user list loaded from JSON and answers account requests as JSON objects.
 * Login issues a random token that maps to the user id. sendSms stores a six-digit code under a
 * generated id, and registration and password reset must each consume a matching, unexpired code
 * through takeSmsCode before they change m_users. Every handler returns an ApiJson success or
 * failure object. Tokens and new passwords are passed to m_context.announce as they are set.
 */
#include "accounts.h"

#include "apijson.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace demo {

// Replaces every user. Missing text fields are read through ApiJson::text, and a missing or
// non-numeric avatar falls back to 1.
void Accounts::load(const QJsonArray& users)
{
    m_users.clear();
    for (const QJsonValue& v : users) {
        const QJsonObject o = v.toObject();
        User u;
        // The brace list is positional, so it must keep the same field order as the one built in
        // registerUser: id, name, password, real name, phone, role id.
        u.cred = {ApiJson::text(o, "user_id"),       ApiJson::text(o, "user_name"),
                  ApiJson::text(o, "user_password"), ApiJson::text(o, "user_realname"),
                  ApiJson::text(o, "user_phone"),    ApiJson::text(o, "user_role_id")};
        u.smName = ApiJson::text(o, "sm_name");
        u.cmName = ApiJson::text(o, "cm_name");
        u.avatar = o.value(QLatin1String("avatar")).toInt(1);
        m_users << u;
    }
}

QJsonObject Accounts::login(const QJsonObject& body)
{
    const User* u = userByName(ApiJson::text(body, "user_name"));
    // An empty stored password never matches, so such an account cannot log in even when the body
    // also sends an empty password.
    if (!u || u->cred.password.isEmpty() || u->cred.password != ApiJson::text(body, "user_password"))
        return ApiJson::failure(QStringLiteral("wrong user name or password"));
    // Each login adds a new token, and earlier tokens for the same user stay valid in m_tokens.
    const QString token = ApiJson::randomHex(16);
    m_tokens.insert(token, u->cred.userId);
    m_context.announce(token);
    return ApiJson::success(QJsonObject{
        {QStringLiteral("user_avatar"), m_context.mediaUrl(QStringLiteral("avatar-%1.png").arg(u->avatar))},
        {QStringLiteral("user_phone"), u->cred.phone},
        {QStringLiteral("sm_name"), u->smName},
        {QStringLiteral("cm_name"), u->cmName},
        {QStringLiteral("user_role_id"), u->cred.roleId},
        {QStringLiteral("user_id"), u->cred.userId},
        {QStringLiteral("user_name"), u->cred.userName},
        {QStringLiteral("user_realname"), u->cred.realName},
        {QStringLiteral("token"), token}});
}

QJsonObject Accounts::sendSms(const QJsonObject& body)
{
    const QString phone = ApiJson::text(body.value(QLatin1String("sms_main")).toObject(), "sms_phone");
    // Accepts exactly eleven digits with a leading 1. The expression is static, so it is built
    // once.
    static const QRegularExpression phoneRule(QStringLiteral("^1\\d{10}$"));
    if (!phoneRule.match(phone).hasMatch())
        return ApiJson::failure(QStringLiteral("invalid phone number"));
    const QString id = QStringLiteral("sms") + ApiJson::randomHex(6);
    // bounded gives 0 to 999999, and the value is zero-padded to six digits, so 4821 becomes
    // 004821.
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6,
                                                  10, QLatin1Char('0'));
    m_sms.insert(id, Sms{phone, code, QDateTime::currentDateTimeUtc().addSecs(m_smsLifetime)});
    // m_lastCode keeps only the newest code per phone, while m_sms keeps an entry for every id
    // issued.
    m_lastCode.insert(phone, code);
    if (m_smsListener)
        m_smsListener(phone, code);
    return ApiJson::success(QJsonObject{{QStringLiteral("sms_id"), id}});
}

// The id, phone and code must all match before expiry. A failed attempt leaves the entry in place,
// so the same id can be tried again.
bool Accounts::takeSmsCode(const QJsonObject& smsMain, const QString& phone)
{
    const auto it = m_sms.find(ApiJson::text(smsMain, "sms_id"));
    if (it == m_sms.end())
        return false;
    const bool valid = it->phone == phone && it->code == ApiJson::text(smsMain, "sms_code")
                       && QDateTime::currentDateTimeUtc() < it->expires;
    if (valid)
        m_sms.erase(it); // a code serves once
    return valid;
}

QJsonObject Accounts::registerUser(const QJsonObject& body)
{
    const QJsonObject um = body.value(QLatin1String("user_main")).toObject();
    const QString name = ApiJson::text(um, "user_name");
    const QString phone = ApiJson::text(um, "user_phone");
    const QString password = ApiJson::text(um, "user_password");
    if (name.isEmpty() || password.isEmpty())
        return ApiJson::failure(QStringLiteral("user name and password are required"));
    // A taken name must not use up the code.
    if (userByName(name))
        return ApiJson::failure(QStringLiteral("user name taken"));
    if (!takeSmsCode(body.value(QLatin1String("sms_main")).toObject(), phone))
        return ApiJson::failure(QStringLiteral("wrong or expired SMS code"));
    User u;
    // The new id is the highest numeric id plus one, and non-numeric ids count as 0. For example,
    // ids 1, 7 and x give 8. The role is fixed to 20 and the real name starts as the user name.
    int maxId = 0;
    for (const User& other : qAsConst(m_users))
        maxId = qMax(maxId, other.cred.userId.toInt());
    u.cred = {QString::number(maxId + 1), name, password, name, phone, QStringLiteral("20")};
    m_users << u;
    m_context.announce(password);
    return ApiJson::success();
}

QJsonObject Accounts::resetPassword(const QJsonObject& body)
{
    const QJsonObject um = body.value(QLatin1String("user_main")).toObject();
    const QString phone = ApiJson::text(um, "user_phone");
    const QString password = ApiJson::text(um, "user_password");
    if (password.isEmpty())
        return ApiJson::failure(QStringLiteral("password is required"));
    if (!takeSmsCode(body.value(QLatin1String("sms_main")).toObject(), phone))
        return ApiJson::failure(QStringLiteral("wrong or expired SMS code"));
    // Only the first user with this phone gets the new password.
    for (User& u : m_users) {
        if (u.cred.phone == phone) {
            u.cred.password = password;
            m_context.announce(password);
            return ApiJson::success();
        }
    }
    return ApiJson::failure(QStringLiteral("no account with this phone"));
}

QJsonObject Accounts::changePassword(const User& user, const QJsonObject& body)
{
    const QJsonObject um = body.value(QLatin1String("user_main")).toObject();
    const QString oldPassword = ApiJson::text(um, "user_password_old");
    const QString newPassword = ApiJson::text(um, "user_password_new");
    // The old password is compared with the User passed in, not with a fresh lookup in m_users.
    if (oldPassword != user.cred.password)
        return ApiJson::failure(QStringLiteral("wrong old password"));
    if (newPassword.isEmpty())
        return ApiJson::failure(QStringLiteral("new password is required"));
    userByName(user.cred.userName)->cred.password = newPassword;
    m_context.announce(newPassword);
    return ApiJson::success();
}

const Accounts::User* Accounts::userForToken(const QString& token) const
{
    // An unknown token yields an empty id, which the loop never accepts, so the result is null.
    const QString userId = m_tokens.value(token);
    for (const User& u : m_users) {
        if (!userId.isEmpty() && u.cred.userId == userId)
            return &u;
    }
    return nullptr;
}

Accounts::User* Accounts::userByName(const QString& name)
{
    for (User& u : m_users) {
        // An empty name never matches, even against a user stored with an empty name.
        if (!name.isEmpty() && u.cred.userName == name)
            return &u;
    }
    return nullptr;
}

QList<Credentials> Accounts::credentials() const
{
    QList<Credentials> out;
    for (const User& u : m_users)
        out << u.cred;
    return out;
}

QStringList Accounts::secrets() const
{
    QStringList out;
    for (const User& u : m_users)
        out << u.cred.password;
    // Lists all passwords first, then every token issued so far.
    out << m_tokens.keys();
    return out;
}

} // namespace demo
