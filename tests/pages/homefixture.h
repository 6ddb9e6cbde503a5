#pragma once
// What the home page and carousel suites share: a demo platform whose seed holds a chosen
// number of live and on-demand courses and home adverts (taken from the source tree's
// seed), and waiting for a request helper's replies. Signing in: pagetestsupport.h.

#include "demoplatformfixture.h"
#include "pagetestsupport.h"
#include "testsupport.h"

#include "constants.h"
#include "mediaWidget/userdata.h"
#include "postdatajson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace homefixture {

inline QJsonDocument readSeed(const QString& name)
{
    QFile file(QStringLiteral(ORVANTO_SOURCE_DIR "/demo/platform-server/seed/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonDocument();
    return QJsonDocument::fromJson(file.readAll());
}

inline bool writeJson(const QString& path, const QJsonDocument& document)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(document.toJson()) > 0;
}

// The first `live` live and `demand` on-demand courses of the seed (one micro-lesson
// besides, so that the seed is never empty) and `adverts` home adverts, repeated past the
// seed's own.
class SeededPlatform
{
public:
    bool start(int live, int demand, int adverts)
    {
        if (!m_dir.isValid())
            return false;
        QJsonArray courses;
        int taken[2] = {0, 0};
        bool micro = false;
        for (const QJsonValue& v : readSeed(QStringLiteral("courses.json")).array()) {
            const QString kind = v.toObject().value(QStringLiteral("kind")).toString();
            if (kind == QLatin1String("live") && taken[0] < live) {
                ++taken[0];
                courses.append(v);
            } else if (kind == QLatin1String("demand") && taken[1] < demand) {
                ++taken[1];
                courses.append(v);
            } else if (kind == QLatin1String("micro") && !micro) {
                micro = true;
                courses.append(v);
            }
        }
        const QJsonArray seedAdverts = readSeed(QStringLiteral("adverts.json")).object().value(QStringLiteral("6")).toArray();
        QJsonArray home;
        for (int i = 0; i < adverts && !seedAdverts.isEmpty(); ++i)
            home.append(seedAdverts.at(i % seedAdverts.size()));
        if (!writeJson(m_dir.filePath(QStringLiteral("courses.json")), QJsonDocument(courses))
            || !writeJson(m_dir.filePath(QStringLiteral("adverts.json")),
                          QJsonDocument(QJsonObject{{QStringLiteral("6"), home}}))
            || !writeJson(m_dir.filePath(QStringLiteral("users.json")), readSeed(QStringLiteral("users.json"))))
            return false;
        demo::PlatformServer::Options options;
        options.dataDir = m_dir.path();
        options.cacheDir = QStringLiteral(ORVANTO_BINARY_DIR "/demo-cache");
        m_server = std::make_unique<demo::PlatformServer>(options);
        m_server->setSecretListener([](const QString& secret) { orvanto::test::addSecret(secret); });
        if (!m_server->start())
            return false;
        for (const QString& secret : m_server->secrets())
            orvanto::test::addSecret(secret);
        return true;
    }

    demo::PlatformServer& server() { return *m_server; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<demo::PlatformServer> m_server;
};

// Spies on every request helper directly under owner; count() is the replies they announced.
class ReplyCounter
{
public:
    explicit ReplyCounter(QObject* owner)
    {
        qRegisterMetaType<QNetworkReply*>();
        for (PostDataJson* helper : owner->findChildren<PostDataJson*>(QString(), Qt::FindDirectChildrenOnly))
            m_spies.emplace_back(std::make_unique<QSignalSpy>(helper, &PostDataJson::postJsonFinished));
    }
    int count() const
    {
        int n = 0;
        for (const auto& spy : m_spies)
            n += spy->count();
        return n;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

} // namespace homefixture
