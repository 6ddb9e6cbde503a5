#pragma once
// The platform's courses of every kind, their lists, search and details, bookings, adverts and
// the multi-teacher session. Not thread-safe: PlatformApi calls it under its lock.

#include "accounts.h"
#include "apicontext.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace demo {

class Catalogue {
public:
    // The kinds of course, as the seed names them.
    static inline const QString kLive = QStringLiteral("live");
    static inline const QString kDemand = QStringLiteral("demand");
    static inline const QString kMicro = QStringLiteral("micro");
    static inline const QString kFamily = QStringLiteral("family");
    static inline const QString kTraining = QStringLiteral("training");

    Catalogue(const ApiContext& context, const Accounts& accounts) : m_context(context), m_accounts(accounts) {}

    // Replaces the courses and adverts by the seed's courses.json array and adverts.json object.
    void load(const QJsonArray& courses, const QJsonObject& adverts);
    bool isEmpty() const { return m_courses.isEmpty(); }

    // One page of a kind's list; the record keys start with prefix ("lc_", "dc_", ...).
    QJsonObject list(const QString& kind, const QString& prefix, const QJsonObject& body) const;
    QJsonObject search(const QJsonObject& body) const;
    // The teacher-training module: its list and its details.
    QJsonObject teaching(const Accounts::User& user, const QJsonObject& body) const;
    QJsonObject detail(const Accounts::User& user, const QString& kind, const QString& id) const;
    QJsonObject book(const QJsonObject& body);
    QJsonObject adverts(const QString& id) const;
    QJsonObject session(const Accounts::User& user, const QJsonObject& body);

    // Every stream key known so far.
    QStringList secrets() const;

private:
    struct Course {
        QString kind, id, subject, title, abstract, teacher, teacherUser, count, examId, video;
        QString openStatus, chooseStatus, day, cate;
        qint64 created = 0;
        int cover = 1;
        QString streamKey;
    };

    QJsonObject courseRecord(const Course& c, const QString& prefix) const;
    QJsonObject plainRecord(const Course& c) const;
    QJsonObject withPlainKeys(QJsonObject data, const Course& c) const;
    // The data of a live (or teacher-training) detail reply.
    QJsonObject liveDetail(const Accounts::User& user, const Course& c) const;
    QJsonObject pageOf(const QVector<const Course*>& rows, const QJsonObject& body,
                       const std::function<QJsonObject(const Course&)>& record) const;
    const Course* findCourse(const QString& kind, const QString& id) const;

    const ApiContext& m_context;
    const Accounts& m_accounts;
    QVector<Course> m_courses;
    QHash<QString, QJsonArray> m_adverts;
    QHash<QString, QString> m_sessionKeys; // "<course id>/<role>" -> key
};

} // namespace demo
