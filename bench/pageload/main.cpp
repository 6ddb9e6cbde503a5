// The requests of two page loads that fetch new covers, made as the client makes them:
//  - sign-in to the home page: the login, then the home page's three lists at once, then
//    every cover and advert picture of their replies at once;
//  - the next catalogue page: the list of page 2, then its covers.
// Each picture goes through the build's own picture path (a helper per card, or the
// session's picture cache where the build has one, emptied before each step so that every
// cover is new). Prints one line per step: the step, its milliseconds, the connections the
// front end accepted during it (asked of the delay proxy's control port), the pictures that
// arrived, the step's start and end (ms since the epoch, so that the driving script counts
// the requests the front end logged in between) and, at the end, the process's peak resident
// memory.
//   bench_pageload BASE_URL CONTROL_PORT
// BASE_URL is the https front end through the proxy; its certificate (the file BENCH_CA
// names) is added to the default TLS configuration, which both readers use.

#include "net/replyguard.h"
#include "postdatajson.h"
#include "postdataurlencoded.h"
#include "settingdata.h"

#if __has_include("picturecache.h")
#include "picturecache.h"
#define BENCH_PICTURE_CACHE 1
#endif

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTextStream>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

namespace {

QString g_token;

int frontEndConnections(quint16 controlPort)
{
    QTcpSocket control;
    control.connectToHost(QStringLiteral("127.0.0.1"), controlPort);
    if (!control.waitForConnected(10000))
        return -1;
    control.write("count\n");
    while (!control.canReadLine() && control.waitForReadyRead(10000)) {
    }
    return control.readLine().trimmed().toInt();
}

qint64 peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Runs the event loop until pending reaches 0.
void waitFor(const int& pending)
{
    while (pending > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

QJsonObject envelope(QNetworkReply* reply)
{
    reply->deleteLater();
    if (!ReplyGuard::delivered(reply))
        return {};
    return QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toObject();
}

// Posts every body to its path at once; returns the "data" objects.
std::vector<QJsonObject> postAll(const QString& base, const std::vector<std::pair<QString, QJsonObject>>& requests)
{
    std::vector<QJsonObject> data(requests.size());
    std::vector<std::unique_ptr<PostDataJson>> helpers;
    int pending = int(requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        helpers.push_back(std::make_unique<PostDataJson>(PostDataJson::Call::Query));
        PostDataJson* helper = helpers.back().get();
        QObject::connect(helper, &PostDataJson::postJsonFinished, [&data, &pending, i](QNetworkReply* reply) {
            data[i] = envelope(reply);
            --pending;
        });
        helper->m_url = base + requests[i].first;
        helper->m_data = QJsonDocument(requests[i].second).toJson();
        helper->start();
    }
    waitFor(pending);
    return data;
}

// The picture addresses of list or advert replies.
QStringList pictures(const std::vector<QJsonObject>& data)
{
    QStringList urls;
    for (const QJsonObject& object : data) {
        for (const QJsonValue& item : object.value(QStringLiteral("page_data")).toArray()) {
            const QJsonObject record = item.toObject();
            for (auto it = record.begin(); it != record.end(); ++it) {
                if ((it.key().endsWith(QLatin1String("_img")) || it.key() == QLatin1String("ai_path"))
                    && it.value().isString())
                    urls << it.value().toString();
            }
        }
    }
    return urls;
}

// Fetches every picture at once, as the cards of a page do; returns how many arrived.
int fetchPictures(const QStringList& urls)
{
    int pending = urls.size();
    int arrived = 0;
    const auto done = [&](QNetworkReply* reply) {
        reply->deleteLater();
        if (ReplyGuard::delivered(reply) && !reply->readAll().isEmpty())
            ++arrived;
        --pending;
    };
#ifdef BENCH_PICTURE_CACHE
    QObject owner;
    PictureCache::instance().clear();
    for (const QString& url : urls)
        PictureCache::instance().get(QUrl(url), &owner, done);
    waitFor(pending);
#else
    std::vector<std::unique_ptr<PostDataUrlencoded>> helpers;
    for (const QString& url : urls) {
        helpers.push_back(std::make_unique<PostDataUrlencoded>());
        QObject::connect(helpers.back().get(), &PostDataUrlencoded::postJsonFinished, done);
        helpers.back()->m_url = url;
        helpers.back()->start();
    }
    waitFor(pending);
#endif
    return arrived;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        QTextStream(stderr) << "usage: bench_pageload BASE_URL CONTROL_PORT\n";
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const quint16 control = quint16(QByteArray(argv[2]).toUShort());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(tls.caCertificates() + QSslCertificate::fromPath(qEnvironmentVariable("BENCH_CA")));
    QSslConfiguration::setDefaultConfiguration(tls);
    SettingData::getInstance().setHttpServer(base);
    PostDataJson::setTokenSource([] { return g_token; });
    QTextStream out(stdout);

    const auto step = [&](const QString& name, const std::function<int()>& run) {
        const int before = frontEndConnections(control);
        const qint64 begin = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer timer;
        timer.start();
        const int pictureCount = run();
        const qint64 ms = timer.elapsed();
        const qint64 end = QDateTime::currentMSecsSinceEpoch() + 1;
        out << name << ' ' << ms << ' ' << (frontEndConnections(control) - before) << ' ' << pictureCount << ' '
            << begin << ' ' << end << Qt::endl;
    };

    step(QStringLiteral("home"), [&] {
        const QJsonObject login = postAll(base, {{QStringLiteral("/user/main/login"),
                                                  QJsonObject{{QStringLiteral("user_name"), QStringLiteral("demo_student")},
                                                              {QStringLiteral("user_password"), QStringLiteral("Student2026")}}}})
                                      .front();
        g_token = login.value(QStringLiteral("token")).toString();
        const QJsonObject firstPage{{QStringLiteral("page"), QStringLiteral("1")}, {QStringLiteral("limit"), QStringLiteral("12")}};
        const auto lists = postAll(base, {{QStringLiteral("/ad/info/index?id=6"), QJsonObject()},
                                          {QStringLiteral("/live/course/index"), firstPage},
                                          {QStringLiteral("/demand/course/index"), firstPage}});
        return fetchPictures(pictures(lists));
    });
    step(QStringLiteral("next"), [&] {
        const QJsonObject secondPage{{QStringLiteral("page"), QStringLiteral("2")},
                                     {QStringLiteral("limit"), QStringLiteral("12")},
                                     {QStringLiteral("keyword"), QString()}};
        return fetchPictures(pictures(postAll(base, {{QStringLiteral("/demand/course/index"), secondPage}})));
    });
    out << "peak_rss_kb " << peakRssKb() << Qt::endl;
    return g_token.isEmpty() ? 1 : 0;
}
