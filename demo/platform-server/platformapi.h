#pragma once
// The platform's JSON API and web pages over the seeded data: accounts and tokens, SMS codes,
// catalogues, details, bookings, adverts, the multi-teacher session and the update offer.
// Thread-safe: every public call may come from any server thread.

#include "credentials.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <QVector>
#include <functional>
#include <optional>

namespace demo {

class PlatformApi {
public:
    using SecretListener = std::function<void(const QString& secret)>;
    using SmsListener = std::function<void(const QString& phone, const QString& code)>;

    struct Page {
        int status = 200;
        QByteArray html;
    };

    // Reads users.json, courses.json and adverts.json from seedDir.
    bool load(const QString& seedDir, QString* error);
    // Base of pictures, videos and packages (this server) and of the RTMP addresses.
    void setUrls(const QString& baseUrl, const QString& rtmpBase);

    // One API call; nullopt when no endpoint has this path.
    std::optional<QJsonObject> call(const QString& path, const QUrlQuery& query,
                                    const QJsonObject& body);
    // One web page (GET); nullopt when no page has this path.
    std::optional<Page> page(const QString& path, const QUrlQuery& query);

    QList<Credentials> accounts() const;
    // Every password, issued token and stream key known so far.
    QStringList secrets() const;
    void setSecretListener(SecretListener listener);
    void setSmsListener(SmsListener listener);
    // The last code sent to a phone (empty when none).
    QString lastSmsCode(const QString& phone) const;
    // How long an SMS code stays valid (default five minutes).
    void setSmsLifetime(int seconds);
    void setUpdateOffer(const QString& version, const QString& packageName);

private:
    struct User {
        Credentials cred;
        QString smName, cmName;
        int avatar = 1;
    };
    struct Course {
        QString kind, id, subject, title, abstract, teacher, teacherUser, count, examId, video;
        QString openStatus, chooseStatus, day, cate;
        qint64 created = 0;
        int cover = 1;
        QString streamKey;
    };
    struct Sms {
        QString phone, code;
        QDateTime expires;
    };

    QJsonObject login(const QJsonObject& body);
    QJsonObject sendSms(const QJsonObject& body);
    QJsonObject registerUser(const QJsonObject& body);
    QJsonObject resetPassword(const QJsonObject& body);
    QJsonObject changePassword(const User& user, const QJsonObject& body);
    QJsonObject list(const QString& kind, const QString& prefix, const QJsonObject& body);
    QJsonObject search(const QJsonObject& body);
    QJsonObject teaching(const User& user, const QJsonObject& body);
    QJsonObject detail(const User& user, const QString& kind, const QString& id);
    QJsonObject book(const QJsonObject& body);
    QJsonObject adverts(const QString& id);
    QJsonObject session(const User& user, const QJsonObject& body);
    QJsonObject updateOffer() const;

    QJsonObject courseRecord(const Course& c, const QString& prefix) const;
    QJsonObject plainRecord(const Course& c) const;
    QJsonObject withPlainKeys(QJsonObject data, const Course& c) const;
    // The data of a live (or teacher-training) detail reply.
    QJsonObject liveDetail(const User& user, const Course& c) const;
    QJsonObject pageOf(const QVector<const Course*>& rows, const QJsonObject& body,
                       const std::function<QJsonObject(const Course&)>& record) const;
    const Course* findCourse(const QString& kind, const QString& id) const;
    const User* userForToken(const QString& token) const;
    User* userByName(const QString& name);
    bool takeSmsCode(const QJsonObject& smsMain, const QString& phone);
    QString mediaUrl(const QString& name) const;
    QString rtmp(const QString& stream, const QString& key = QString()) const;
    void announce(const QString& secret);

    mutable QMutex m_mutex;
    QVector<User> m_users;
    QVector<Course> m_courses;
    QHash<QString, QJsonArray> m_adverts;
    QHash<QString, QString> m_tokens; // token -> user id
    QHash<QString, Sms> m_sms;        // sms id -> code
    QHash<QString, QString> m_lastCode; // phone -> last code
    QHash<QString, QString> m_sessionKeys; // "<course id>/<role>" -> key
    QString m_baseUrl, m_rtmpBase;
    QString m_updateVersion = QStringLiteral("2.9.0");
    QString m_updatePackage = QStringLiteral("orvanto-update-signed.bin");
    int m_smsLifetime = 300;
    SecretListener m_secretListener;
    SmsListener m_smsListener;
};

} // namespace demo
