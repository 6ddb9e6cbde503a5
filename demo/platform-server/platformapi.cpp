/*
 * Answers the platform's JSON calls from one static route table. call() holds the mutex, takes the
 * first route whose path matches exactly or as a prefix, and checks the body's token when the
 * route needs one. It then hands a Request to the route's handler, which forwards to the accounts
 * or the catalogue. load() reads the three seed files and replaces both stores. updateOffer()
 * builds its address from the base URL that setUrls() stores. The other public methods lock and
 * forward, so no handler runs while a setter or load() changes the stores.
 */
#include "platformapi.h"

#include "apijson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace demo {

// What a handler gets: the call, the part of the path after a prefix route's path, and the
// signed-in user (set on routes that need a token, else nullptr).
struct PlatformApi::Request {
    // Empty for an exact route; for "/live/course/detail/42" on the prefix "/live/course/detail/"
    // it is "42". Every reference points at call()'s arguments or locals, so a handler must not
    // keep the Request after it returns.
    const QString& rest;
    const QUrlQuery& query;
    const QJsonObject& body;
    // Non-null only on Token routes, and their handlers dereference it without a check.
    const Accounts::User* user;
};

// call() stops at the first matching route in table order, so a prefix route listed earlier would
// take every longer path under it.
struct PlatformApi::Route {
    enum Match { Exact, Prefix };
    enum Access { Open, Token };
    QString path;
    Match match;
    Access access;
    std::function<QJsonObject(PlatformApi&, const Request&)> handle;
};

// The table is built once, on first use. Handlers take the PlatformApi as an argument instead of
// capturing one, so this one static table serves any instance.
const std::vector<PlatformApi::Route>& PlatformApi::routes()
{
    using R = Request;
    using A = PlatformApi;
    // listOf(Catalogue::kLive, "lc_") gives a handler that lists that kind with that key prefix.
    // The prefix is converted to a QString once here and copied into the handler.
    const auto listOf = [](const QString& kind, const char* keyPrefix) {
        const QString prefix = QString::fromLatin1(keyPrefix);
        return [kind, prefix](A& a, const R& r) { return a.m_catalogue.list(kind, prefix, r.body); };
    };
    // The item id is the path's tail: "/demand/course/detail/7" asks the catalogue for "7" of the
    // on-demand kind.
    const auto detailOf = [](const QString& kind) {
        return [kind](A& a, const R& r) { return a.m_catalogue.detail(*r.user, kind, r.rest); };
    };
    static const std::vector<Route> table = {
        // Calls made before anyone is signed in.
        {QStringLiteral("/user/main/login"), Route::Exact, Route::Open,
         [](A& a, const R& r) { return a.m_accounts.login(r.body); }},
        {QStringLiteral("/sms/main/send"), Route::Exact, Route::Open,
         [](A& a, const R& r) { return a.m_accounts.sendSms(r.body); }},
        {QStringLiteral("/user/main/add"), Route::Exact, Route::Open,
         [](A& a, const R& r) { return a.m_accounts.registerUser(r.body); }},
        {QStringLiteral("/user/main/reset_password"), Route::Exact, Route::Open,
         [](A& a, const R& r) { return a.m_accounts.resetPassword(r.body); }},
        // Calls of a signed-in user.
        {QStringLiteral("/user/main/reset_my_password"), Route::Exact, Route::Token,
         [](A& a, const R& r) { return a.m_accounts.changePassword(*r.user, r.body); }},
        {QStringLiteral("/live/course/index"), Route::Exact, Route::Token, listOf(Catalogue::kLive, "lc_")},
        {QStringLiteral("/demand/course/index"), Route::Exact, Route::Token, listOf(Catalogue::kDemand, "dc_")},
        {QStringLiteral("/micro/course/index"), Route::Exact, Route::Token, listOf(Catalogue::kMicro, "mc_")},
        {QStringLiteral("/home/edu/index"), Route::Exact, Route::Token, listOf(Catalogue::kFamily, "he_")},
        {QStringLiteral("/live/course/detail/"), Route::Prefix, Route::Token, detailOf(Catalogue::kLive)},
        {QStringLiteral("/demand/course/detail/"), Route::Prefix, Route::Token, detailOf(Catalogue::kDemand)},
        {QStringLiteral("/micro/course/detail/"), Route::Prefix, Route::Token, detailOf(Catalogue::kMicro)},
        {QStringLiteral("/home/edu/detail/"), Route::Prefix, Route::Token, detailOf(Catalogue::kFamily)},
        {QStringLiteral("/search/lesson/index"), Route::Exact, Route::Token,
         [](A& a, const R& r) { return a.m_catalogue.search(r.body); }},
        {QStringLiteral("/teaching/"), Route::Exact, Route::Token,
         [](A& a, const R& r) { return a.m_catalogue.teaching(*r.user, r.body); }},
        {QStringLiteral("/live/choose/add"), Route::Exact, Route::Token,
         [](A& a, const R& r) { return a.m_catalogue.book(r.body); }},
        {QStringLiteral("/ad/info/index"), Route::Exact, Route::Token,
         [](A& a, const R& r) { return a.m_catalogue.adverts(r.query.queryItemValue(QStringLiteral("id"))); }},
        {QStringLiteral("/live/session/index"), Route::Exact, Route::Token,
         [](A& a, const R& r) { return a.m_catalogue.session(*r.user, r.body); }},
        {QStringLiteral("/update_pc"), Route::Exact, Route::Token, [](A& a, const R&) { return a.updateOffer(); }},
    };
    return table;
}

// All three files are read before the lock is taken. A read failure returns with the stores
// untouched and with error set by ApiJson::readFile.
bool PlatformApi::load(const QString& seedDir, QString* error)
{
    QJsonDocument users, courses, adverts;
    if (!ApiJson::readFile(seedDir + QStringLiteral("/users.json"), &users, error)
        || !ApiJson::readFile(seedDir + QStringLiteral("/courses.json"), &courses, error)
        || !ApiJson::readFile(seedDir + QStringLiteral("/adverts.json"), &adverts, error))
        return false;

    std::lock_guard<std::mutex> lock(m_mutex);
    m_accounts.load(users.array());
    m_catalogue.load(courses.array(), adverts.object());
    // Checked after the stores are replaced, so a seed with no users or no courses still replaces
    // the data that was loaded before.
    if (m_accounts.users().isEmpty() || m_catalogue.isEmpty()) {
        *error = QStringLiteral("the seed in %1 holds no users or no courses").arg(seedDir);
        return false;
    }
    return true;
}

void PlatformApi::setUrls(const QString& baseUrl, const QString& rtmpBase)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_context.baseUrl = baseUrl;
    m_context.rtmpBase = rtmpBase;
}

// For "/live/course/detail/1001" with a known token, the prefix route matches, user is set and the
// handler gets rest "1001". A path that matches no route gives nullopt. A bad token gives a
// failure object instead, so the caller still sends a JSON reply.
std::optional<QJsonObject> PlatformApi::call(const QString& path, const QUrlQuery& query,
                                             const QJsonObject& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Route& route : routes()) {
        const bool matches = route.match == Route::Exact ? path == route.path : path.startsWith(route.path);
        if (!matches)
            continue;
        const Accounts::User* user = nullptr;
        if (route.access == Route::Token) {
            // The token is read only from the JSON body, not from the query or the headers.
            user = m_accounts.userForToken(ApiJson::text(body, "token"));
            if (!user)
                return ApiJson::failure(QStringLiteral("invalid token"));
        }
        const QString rest = path.mid(route.path.size());
        return route.handle(*this, Request{rest, query, body, user});
    }
    return std::nullopt;
}

// Runs inside call(), which already holds m_mutex, so it reads the members without locking;
// locking the std::mutex again there would deadlock.
QJsonObject PlatformApi::updateOffer() const
{
    return ApiJson::success(
        QJsonObject{{QStringLiteral("version"), m_updateVersion},
                    {QStringLiteral("url"), m_context.baseUrl + QStringLiteral("/update/") + m_updatePackage}});
}

// Pages check tokens against the accounts, so they take the same lock as the API calls.
std::optional<PlatformApi::Page> PlatformApi::page(const QString& path, const QUrlQuery& query)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return Pages::page(path, query, m_accounts);
}

QList<Credentials> PlatformApi::accounts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accounts.credentials();
}

QStringList PlatformApi::secrets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The account secrets come first, then the catalogue's.
    return m_accounts.secrets() + m_catalogue.secrets();
}

void PlatformApi::setSecretListener(SecretListener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_context.secretListener = std::move(listener);
}

void PlatformApi::setSmsListener(SmsListener listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accounts.setSmsListener(std::move(listener));
}

QString PlatformApi::lastSmsCode(const QString& phone) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accounts.lastSmsCode(phone);
}

void PlatformApi::setSmsLifetime(int seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accounts.setSmsLifetime(seconds);
}

void PlatformApi::setUpdateOffer(const QString& version, const QString& packageName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_updateVersion = version;
    m_updatePackage = packageName;
}

} // namespace demo
