/*
 * Wraps demo::PlatformServer for tests. The server is built with the seed data of the source tree
 * and a cache under the build tree, and it is started once. Every secret the server holds or later
 * issues is handed to orvanto::test::addSecret. reset() clears faults and recorded requests
 * between cases. settle() sends its own requests to kSettlePath, which requests() then filters
 * out.
 */
#include "demoplatformfixture.h"

#include "testsupport.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

#include <algorithm>

namespace {

// The path of settle()'s own requests, removed again by requests().
const QString kSettlePath = QStringLiteral("/orvanto-test-settle");

demo::PlatformServer::Options fixtureOptions()
{
    demo::PlatformServer::Options o;
    o.dataDir = QStringLiteral(ORVANTO_SOURCE_DIR "/demo/platform-server/seed");
    o.cacheDir = QStringLiteral(ORVANTO_BINARY_DIR "/demo-cache");
    // The RTMP base is overridden only when the variable is set and not empty.
    const QString rtmp = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    if (!rtmp.isEmpty())
        o.rtmpBase = rtmp;
    return o;
}

} // namespace

DemoPlatformFixture::DemoPlatformFixture()
    : m_server(fixtureOptions())
{
}

DemoPlatformFixture::~DemoPlatformFixture() = default;

bool DemoPlatformFixture::start()
{
    if (m_started)
        return true;
    // The listener is set before start() so that secrets issued while serving are registered too;
    // the secrets the server already holds are added from secrets() once it runs.
    m_server.setSecretListener([](const QString& secret) { orvanto::test::addSecret(secret); });
    if (!m_server.start())
        return false;
    for (const QString& secret : m_server.secrets())
        orvanto::test::addSecret(secret);
    m_started = true;
    return true;
}

QString DemoPlatformFixture::errorString() const { return m_server.errorString(); }
demo::PlatformServer& DemoPlatformFixture::server() { return m_server; }
QString DemoPlatformFixture::baseUrl() const { return m_server.baseUrl(); }
QString DemoPlatformFixture::serviceHostUrl() const { return m_server.serviceHostUrl(); }
QString DemoPlatformFixture::caBundlePath() const { return m_server.caBundlePath(); }
demo::Credentials DemoPlatformFixture::student() const { return m_server.student(); }
demo::Credentials DemoPlatformFixture::teacher() const { return m_server.teacher(); }

void DemoPlatformFixture::reset()
{
    m_server.clearFaults();
    m_server.clearRequests();
}

bool DemoPlatformFixture::settle()
{
    // Each round waits up to 15 s for the reply of its own request.
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(m_server.baseUrl() + kSettlePath)));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // isFinished() is checked first, because a reply that has already finished will not emit
        // finished again for the spy to see.
        const bool answered = reply->isFinished() || finished.wait(15000);
        delete reply;
        if (!answered)
            return false;
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return true;
}

QList<demo::RecordedRequest> DemoPlatformFixture::requests() const
{
    QList<demo::RecordedRequest> out = m_server.requests();
    // The erase-remove idiom: matching requests are moved to the end and then cut off, and the
    // others keep their order.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const demo::RecordedRequest& r) { return r.path == kSettlePath; }),
              out.end());
    return out;
}
