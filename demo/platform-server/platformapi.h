#pragma once
// The platform's JSON API and web pages over the seeded data: accounts and tokens, SMS codes,
// catalogues, details, bookings, adverts, the multi-teacher session and the update offer.
// Thread-safe: every public call may come from any server thread. One route table maps each
// API path to its handler in the accounts or the catalogue.

#include "accounts.h"
#include "apicontext.h"
#include "catalogue.h"
#include "credentials.h"
#include "pages.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace demo {

class PlatformApi {
public:
    using SecretListener = ApiContext::SecretListener;
    using SmsListener = Accounts::SmsListener;
    using Page = Pages::Page;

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
    struct Request;
    struct Route;
    static const std::vector<Route>& routes();

    QJsonObject updateOffer() const;

    mutable std::mutex m_mutex;
    ApiContext m_context;
    Accounts m_accounts{m_context};
    Catalogue m_catalogue{m_context, m_accounts};
    QString m_updateVersion = QStringLiteral("2.9.0");
    QString m_updatePackage = QStringLiteral("orvanto-update-signed.bin");
};

} // namespace demo
