/*
 * Posts JSON bodies through a BoundedNetworkManager whose finished signal is forwarded as
 * postJsonFinished(). start() adds the token from the shared token source to every body except the
 * login's, refuses addresses that ReplyGuard will not fetch, and sends the post under the shared
 * transfer timeout. The static helpers read the platform's reply envelope and are shared with
 * other request helpers.
 */
#include "postdatajson.h"

#include "constants.h"
#include "logprefix.h"
#include "net/boundedhttpreply.h"
#include "net/boundednetworkmanager.h"
#include "net/refusedreply.h"
#include "net/replyguard.h"
#include "protocol/platformpaths.h"
#include "protocol/platformreply.h"
#include "settingdata.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
// Shared by every helper and read when each request is made, so a change affects only later
// requests.
int g_transferTimeoutMs = 30000;
std::function<QString()> g_tokenSource;
}

PostDataJson::PostDataJson(Call call)
    : m_manager(new BoundedNetworkManager(this))
    , m_call(call)
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &PostDataJson::postJsonFinished);
}

int PostDataJson::transferTimeout()
{
    return g_transferTimeoutMs;
}

void PostDataJson::setTransferTimeout(int ms)
{
    g_transferTimeoutMs = ms;
}

void PostDataJson::applyTransferTimeout(QNetworkRequest& request)
{
    request.setTransferTimeout(g_transferTimeoutMs);
}

namespace {

bool storeData(const PlatformReply& envelope, QJsonObject* data)
{
    if (!envelope.hasSuccessData())
        return false;
    // data may be null when only success matters.
    if (data)
        *data = envelope.data();
    return true;
}

} // namespace

bool PostDataJson::envelopeData(const QByteArray& body, QJsonObject* data)
{
    return storeData(PlatformReply(body), data);
}

bool PostDataJson::envelopeData(QNetworkReply* reply, QJsonObject* data)
{
    return storeData(PlatformReply(reply), data);
}

void PostDataJson::setTokenSource(std::function<QString()> source)
{
    g_tokenSource = std::move(source);
}

bool PostDataJson::refuseUnfetchable(const QUrl& url, QObject* helper,
                                     std::function<void(QNetworkReply*)> deliver)
{
    if (ReplyGuard::isFetchable(url))
        return false;
    new RefusedReply(url, helper, std::move(deliver));
    return true;
}

void PostDataJson::start()
{
    const QString loginUrl = SettingData::getInstance().getHttpServer() + PlatformPaths::kLogin;
    // This is an exact match against the server base URL, read again at each start, plus the login
    // path. A body that is not a JSON object is replaced by one that holds only the token.
    if (m_url != loginUrl) {
        QJsonObject body = QJsonDocument::fromJson(m_data).object();
        body.insert(KEY_TOKEN, g_tokenSource ? g_tokenSource() : QString());
        m_data = QJsonDocument(body).toJson(QJsonDocument::Indented);
    }

    // Member names only: the values may hold a password or the token.
    LOG_DEBUG << m_url << QJsonDocument::fromJson(m_data).object().keys();

    const QUrl url(m_url, QUrl::TolerantMode);
    // A refused address never reaches the manager: its failed reply comes through the same signal,
    // so the owner handles it like any other reply.
    if (refuseUnfetchable(url, this, [this](QNetworkReply* reply) { emit postJsonFinished(reply); }))
        return;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::ContentLengthHeader, m_data.size());
    ReplyGuard::askIdentity(request);
    applyTransferTimeout(request);
    // Only Query calls are marked, so only they may be sent again after a kept connection fails
    // (see Call).
    if (m_call == Call::Query)
        BoundedHttpReply::markQuery(request);
    ReplyGuard::watch(m_manager->post(request, m_data), g_transferTimeoutMs);
}

void PostDataJson::slotPostFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    LOG_DEBUG << reply->error();
    reply->deleteLater();
}
