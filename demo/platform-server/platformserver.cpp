#include "platformserver.h"

#include "filesender.h"
#include "interrupter.h"
#include "keepaliveserver.h"
#include "mediacache.h"
#include "platformapi.h"

#include <QHash>
#include <QJsonDocument>
#include <QUrl>
#include <httplib.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace demo {

struct PlatformServer::Private {
    Options options;
    MediaCache cache;
    PlatformApi api;
    Interrupter interrupter;
    FileSender files{interrupter};
    std::unique_ptr<KeepAliveServer> http;
    std::thread thread;
    quint16 port = 0;
    QString error;

    // A received request as kept: the headers as the library has them, made into the
    // recorded form only when a test reads them. Never changed once kept.
    struct Received {
        RecordedRequest request; // without headers
        httplib::Headers headers;
        RecordedRequest recorded() const;
    };

    mutable std::mutex mutex; // guards faults, received, error, port
    QHash<QString, Fault> faults;
    std::deque<std::shared_ptr<const Received>> received; // the newest kRequestLogSize, oldest first

    explicit Private(Options o)
        : options(std::move(o))
        , cache(options.cacheDir)
    {
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    Fault takeFault(const QString& path, const QString& range);
    void record(const httplib::Request& req, const QString& path, const QUrlQuery& query,
                QJsonObject* body, bool* isObject);
    // The kept requests, oldest first; only those of the path when one is given.
    QList<RecordedRequest> recorded(const QString* path) const;
    void handle(const httplib::Request& req, httplib::Response& res);
    void handleApi(const QString& path, const QUrlQuery& query, const QJsonObject& body, bool bodyOk,
                   const Fault& fault, httplib::Response& res);
};

Fault PlatformServer::Private::takeFault(const QString& path, const QString& range)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = faults.find(path);
    if (it == faults.end() || (!it->range.isEmpty() && it->range != range))
        return Fault();
    const Fault f = *it;
    if (it->times > 0 && --it->times == 0)
        faults.erase(it);
    return f;
}

void PlatformServer::Private::record(const httplib::Request& req, const QString& path,
                                     const QUrlQuery& query, QJsonObject* body, bool* isObject)
{
    auto kept = std::make_shared<Received>();
    RecordedRequest& r = kept->request;
    r.method = QString::fromStdString(req.method);
    r.path = path;
    r.query = query;
    kept->headers = req.headers;
    r.rawBody = QByteArray::fromStdString(req.body);
    const QJsonDocument doc = QJsonDocument::fromJson(r.rawBody);
    r.bodyIsJsonObject = doc.isObject();
    r.body = doc.object();
    *body = r.body;
    *isObject = r.bodyIsJsonObject;
    std::shared_ptr<const Received> dropped; // freed outside the lock
    std::lock_guard<std::mutex> lock(mutex);
    if (received.size() >= size_t(PlatformServer::kRequestLogSize)) {
        dropped = std::move(received.front());
        received.pop_front();
    }
    received.push_back(std::move(kept));
}

QList<RecordedRequest> PlatformServer::Private::recorded(const QString* path) const
{
    std::vector<std::shared_ptr<const Received>> kept;
    {
        std::lock_guard<std::mutex> lock(mutex);
        kept.assign(received.begin(), received.end());
    }
    QList<RecordedRequest> out;
    for (const auto& k : kept) {
        if (!path || k->request.path == *path)
            out << k->recorded();
    }
    return out;
}

RecordedRequest PlatformServer::Private::Received::recorded() const
{
    RecordedRequest r = request;
    for (const auto& h : headers)
        r.headers.insert(QString::fromStdString(h.first).toLower(), QString::fromStdString(h.second));
    return r;
}

void PlatformServer::Private::handle(const httplib::Request& req, httplib::Response& res)
{
    const QString path = QString::fromStdString(req.path);
    const std::string::size_type q = req.target.find('?');
    const QUrlQuery query(q == std::string::npos ? QString() : QString::fromStdString(req.target.substr(q + 1)));
    QJsonObject body;
    bool bodyOk = false;
    record(req, path, query, &body, &bodyOk);

    const Fault fault = takeFault(path, QString::fromStdString(req.get_header_value("Range")));
    if (fault.kind == Fault::Delay && !interrupter.sleep(fault.delayMs))
        return;
    if (fault.kind == Fault::Stall)
        interrupter.sleep(fault.delayMs > 0 ? fault.delayMs : 60000);
    if (fault.kind == Fault::Stall || fault.kind == Fault::DropConnection) {
        // Headers go out, the announced body never does: the peer sees the connection close.
        res.status = 200;
        res.set_content_provider(1024, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }

    if (req.method == "POST") {
        handleApi(path, query, body, bodyOk, fault, res);
    } else if (path.startsWith(QLatin1String("/media/"))) {
        if (!files.send(req, res, cache.mediaDir(), path.mid(7), fault))
            res.status = 404;
    } else if (path.startsWith(QLatin1String("/update/"))) {
        if (!files.send(req, res, cache.updateDir(), path.mid(8), fault))
            res.status = 404;
    } else if (const auto page = api.page(path, query)) {
        res.status = page->status;
        res.set_content(page->html.constData(), size_t(page->html.size()), "text/html; charset=utf-8");
    } else {
        res.status = 404;
    }
    if (fault.kind == Fault::Http500) {
        res.status = 500;
        res.headers.erase("Content-Range");
    }
}

void PlatformServer::Private::handleApi(const QString& path, const QUrlQuery& query,
                                        const QJsonObject& body, bool bodyOk, const Fault& fault,
                                        httplib::Response& res)
{
    std::optional<QJsonObject> reply;
    if (!bodyOk)
        reply = QJsonObject{{QStringLiteral("code"), QStringLiteral("0")},
                            {QStringLiteral("msg"), QStringLiteral("the body is not a JSON object")}};
    else
        reply = api.call(path, query, body);
    if (!reply) {
        res.status = 404;
        reply = QJsonObject{{QStringLiteral("code"), QStringLiteral("0")},
                            {QStringLiteral("msg"), QStringLiteral("no such interface")}};
    }
    switch (fault.kind) {
    case Fault::CodeZero:
        reply->insert(QStringLiteral("code"), QStringLiteral("0"));
        break;
    case Fault::CodeNumber:
        reply->insert(QStringLiteral("code"), 1);
        break;
    case Fault::DataNotObject:
        reply->insert(QStringLiteral("data"), QStringLiteral("ok"));
        break;
    default:
        break;
    }
    QByteArray text = QJsonDocument(*reply).toJson(QJsonDocument::Compact);
    if (fault.kind == Fault::MalformedJson)
        text = text.left(text.size() / 2) + "<!-- not json";
    res.set_content(text.constData(), size_t(text.size()), "application/json; charset=utf-8");
}

PlatformServer::PlatformServer(Options options)
    : d(std::make_unique<Private>(std::move(options)))
{
}

PlatformServer::~PlatformServer()
{
    stop();
}

bool PlatformServer::start(quint16 port)
{
    stop();
    QString error;
    if (!d->cache.prepare(&error) || !d->api.load(d->options.dataDir, &error)) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->error = error;
        return false;
    }
    d->interrupter.reset();
    d->http = std::make_unique<KeepAliveServer>();
    KeepAliveServer& http = *d->http;
    // Stalled and throttled replies hold a thread each.
    http.new_task_queue = [] { return new httplib::ThreadPool(24); };
    // An idle kept connection is closed after this long, and every reply says so, so that a
    // client lets it go before then rather than send a request as the server closes it.
    constexpr int kKeepAliveSeconds = 2;
    http.set_keep_alive_timeout(kKeepAliveSeconds);
    http.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header("Keep-Alive", "timeout=" + std::to_string(kKeepAliveSeconds));
    });
    // A small reply leaves in one write, but a file goes out in several: without this, a write
    // after the first waits for the client's delayed acknowledgement. Accepted connections take
    // the option from the listening socket.
    http.set_tcp_nodelay(true);
    // The library closes a kept-alive connection after 5 requests; a client that reuses its
    // connections (as the client does) would reconnect every few replies. As many as nginx.
    http.set_keep_alive_max_count(1000);
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { d->handle(req, res); };
    http.Get(".*", handler);
    http.Post(".*", handler);

    // The library listens with a backlog of 5: a burst of clients would see connections
    // dropped and retried a second later. The socket is kept to listen again with the system's
    // limit once bound.
    // The address is reusable, as scripts/lib/port-free checks it: a restart takes its port
    // again while the last run's connections wait out TIME_WAIT, and a port that another
    // server listens on stays refused (shared ports, SO_REUSEPORT, would split the requests).
    socket_t listening = INVALID_SOCKET;
    http.set_socket_options([&listening](socket_t sock) {
        int yes = 1;
        if (::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0)
            qWarning("platform server: SO_REUSEADDR: %s", strerror(errno));
        listening = sock;
    });
    const int bound = port == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound > 0 && ::listen(listening, SOMAXCONN) != 0)
        qWarning("platform server: listen backlog stays at the library's: %s", strerror(errno));
    if (bound <= 0) {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port);
        d->http.reset();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->port = quint16(bound);
        d->error.clear();
    }
    d->api.setUrls(d->baseUrl(), d->options.rtmpBase);
    // The library's stop() does nothing until its accept loop runs: start() returns once it
    // does (or has already ended), so that a stop() right after start() ends the server.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    d->thread = std::thread([&http, ended] {
        http.listen_after_bind();
        *ended = true;
    });
    while (!http.is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void PlatformServer::stop()
{
    if (!d->http)
        return;
    d->interrupter.stop();
    d->http->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->http.reset();
}

QString PlatformServer::errorString() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->error;
}

quint16 PlatformServer::port() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->port;
}

QString PlatformServer::baseUrl() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->baseUrl();
}

QString PlatformServer::serviceHostUrl() const { return baseUrl(); }
QString PlatformServer::caBundlePath() const { return d->cache.caBundlePath(); }
QString PlatformServer::mediaDir() const { return d->cache.mediaDir(); }
QString PlatformServer::mediaUrl(const QString& fileName) const { return baseUrl() + QStringLiteral("/media/") + fileName; }
QString PlatformServer::packageUrl(const QString& fileName) const { return baseUrl() + QStringLiteral("/update/") + fileName; }

QList<Credentials> PlatformServer::accounts() const { return d->api.accounts(); }

Credentials PlatformServer::student() const
{
    for (const Credentials& c : accounts()) {
        if (c.userName == QLatin1String("demo_student"))
            return c;
    }
    return Credentials();
}

Credentials PlatformServer::teacher() const
{
    for (const Credentials& c : accounts()) {
        if (c.userName == QLatin1String("demo_teacher"))
            return c;
    }
    return Credentials();
}

QStringList PlatformServer::secrets() const { return d->api.secrets(); }
void PlatformServer::setSecretListener(std::function<void(const QString&)> listener) { d->api.setSecretListener(std::move(listener)); }
QString PlatformServer::lastSmsCode(const QString& phone) const { return d->api.lastSmsCode(phone); }
void PlatformServer::setSmsListener(std::function<void(const QString&, const QString&)> listener) { d->api.setSmsListener(std::move(listener)); }
void PlatformServer::setSmsLifetime(int seconds) { d->api.setSmsLifetime(seconds); }
void PlatformServer::setUpdateOffer(const QString& version, const QString& packageFileName) { d->api.setUpdateOffer(version, packageFileName); }

void PlatformServer::setFault(const QString& path, const Fault& fault)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (fault.kind == Fault::None)
        d->faults.remove(path);
    else
        d->faults.insert(path, fault);
}

void PlatformServer::clearFaults()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->faults.clear();
}

QList<RecordedRequest> PlatformServer::requests() const
{
    return d->recorded(nullptr);
}

QList<RecordedRequest> PlatformServer::requests(const QString& path) const
{
    return d->recorded(&path);
}

void PlatformServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->received.clear();
}

} // namespace demo
