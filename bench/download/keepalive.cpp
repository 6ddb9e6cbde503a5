// The clients of the keep-alive race and of the many-downloads run (bench/download/keepalive,
// bench/download/many drive them), each as the client's own code or as Qt's access manager:
//   bench_keepalive race ours|qt GET|POST|QUERY URL COUNT IDLE_MS
//       COUNT requests to URL, one after the other: the next at once after a reply (IDLE_MS 0)
//       or about when the connection has been idle for IDLE_MS (IDLE_MS - 2 ... IDLE_MS + 2), so
//       that they meet the server's close. POST changes state (it may not be sent twice), QUERY
//       is a POST marked as a query (the client's lists and details); Qt's manager has no such
//       mark, so it takes POST. Each request carries ?n=I in its address. Prints "failed N",
//       "first_errors ..." and "total_s S".
//   bench_keepalive downloads ours|qt URL COUNT
//       COUNT downloads of URL (each its own address, by a query) at once: through a download
//       manager each, as the download rows make them, or through an access manager each, as
//       Qt's per-transfer managers go. Prints "started N" (with bytes on disk),
//       "first_bytes_s S" (from the start until the last of them had its first bytes),
//       "finished N", "failed N", "first_errors ..." and "total_s S"; ends when every one has
//       ended.
//   Both print "peak_rss_kb N".

#include "constants.h"
#include "download/download.h"
#include "platform/paths.h"
#include "net/boundedhttpreply.h"
#include "net/boundednetworkmanager.h"
#include "../benchhome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QUrl numbered(const QUrl& url, int n)
{
    QUrl address = url;
    QUrlQuery query(address);
    query.addQueryItem(QStringLiteral("n"), QString::number(n));
    address.setQuery(query);
    return address;
}

void printErrors(const QStringList& errors)
{
    std::printf("first_errors %s\n", qPrintable(errors.mid(0, 3).join(QStringLiteral("; "))));
}

int race(bool ours, const QByteArray& method, const QUrl& url, int count, int idleMs)
{
    std::unique_ptr<QNetworkAccessManager> manager(ours ? new BoundedNetworkManager : new QNetworkAccessManager);
    int done = 0;
    int failed = 0;
    QStringList errors;
    QElapsedTimer clock;
    std::function<void()> send = [&] {
        QNetworkRequest request(numbered(url, done));
        request.setTransferTimeout(30000);
        if (method == "GET") {
            manager->get(request);
            return;
        }
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (method == "QUERY")
            BoundedHttpReply::markQuery(request);
        manager->post(request, QByteArrayLiteral("{\n    \"n\": \"") + QByteArray::number(done) + "\"\n}\n");
    };
    QObject::connect(manager.get(), &QNetworkAccessManager::finished, [&](QNetworkReply* reply) {
        reply->readAll();
        if (reply->error() != QNetworkReply::NoError) {
            ++failed;
            errors << QStringLiteral("%1: %2").arg(done).arg(reply->errorString());
        }
        reply->deleteLater();
        if (++done == count) {
            QCoreApplication::quit();
            return;
        }
        QTimer::singleShot(idleMs > 0 ? std::max(0, idleMs + done % 5 - 2) : 0, Qt::PreciseTimer, send);
    });
    clock.start();
    send();
    QCoreApplication::exec();
    std::printf("failed %d\n", failed);
    printErrors(errors);
    std::printf("total_s %.3f\npeak_rss_kb %ld\n", double(clock.nsecsElapsed()) / 1e9, peakRssKb());
    return 0;
}

int downloads(bool ours, const QUrl& url, int count)
{
    QElapsedTimer clock;
    clock.start();
    QSet<int> started;
    int ended = 0;
    int finished = 0;
    QStringList errors;
    double firstBytesS = -1;
    const auto noteStart = [&](int i) {
        if (started.contains(i))
            return;
        started.insert(i);
        if (started.size() == count)
            firstBytesS = double(clock.nsecsElapsed()) / 1e9;
    };
    const auto noteEnd = [&](bool complete, const QString& error) {
        finished += complete ? 1 : 0;
        if (!complete)
            errors << error;
        if (++ended == count)
            QCoreApplication::quit();
    };

    // The client: a download manager for every row, each with its transfer.
    std::vector<std::unique_ptr<DownLoad>> rows;
    // Qt's: an access manager for every transfer, its body appended to its file as it comes.
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    std::vector<std::unique_ptr<QFile>> files;
    QDir().mkpath(DOWNLOAD_DIR);
    for (int i = 0; i < count; ++i) {
        const QUrl address = numbered(url, i);
        if (ours) {
            rows.push_back(std::make_unique<DownLoad>());
            DownLoad* row = rows.back().get();
            QObject::connect(row, &DownLoad::Update, [&, i] { noteStart(i); });
            QObject::connect(row, &DownLoad::sendFinished, [&, i] {
                noteStart(i);
                noteEnd(true, QString());
            });
            QObject::connect(row, &DownLoad::interrupted,
                             [&](const QString&, const QString& reason) { noteEnd(false, reason); });
            if (row->addTask(address, QStringLiteral("many %1").arg(i)).isEmpty())
                return 1;
            continue;
        }
        managers.push_back(std::make_unique<QNetworkAccessManager>());
        files.push_back(std::make_unique<QFile>(QStringLiteral("%1/qt %2.mp4").arg(DOWNLOAD_DIR).arg(i)));
        QFile* file = files.back().get();
        if (!file->open(QIODevice::WriteOnly))
            return 1;
        QNetworkRequest request(address);
        request.setRawHeader("Range", "bytes=0-");
        QNetworkReply* reply = managers.back()->get(request);
        QObject::connect(reply, &QNetworkReply::readyRead, [&, reply, file, i] {
            file->write(reply->readAll());
            noteStart(i);
        });
        QObject::connect(reply, &QNetworkReply::finished, [&, reply, file] {
            file->write(reply->readAll());
            file->close();
            const bool complete = reply->error() == QNetworkReply::NoError;
            noteEnd(complete, reply->errorString());
            reply->deleteLater();
        });
    }
    QCoreApplication::exec();
    std::printf("started %d\nfirst_bytes_s %.3f\nfinished %d\nfailed %d\n", int(started.size()), firstBytesS, finished,
                count - finished);
    printErrors(errors);
    std::printf("total_s %.3f\npeak_rss_kb %ld\n", double(clock.nsecsElapsed()) / 1e9, peakRssKb());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home;
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool ours = argc > 2 && QByteArray(argv[2]) == "ours";
    if (mode == "race" && argc > 6)
        return race(ours, argv[3], QUrl(QString::fromLocal8Bit(argv[4])), atoi(argv[5]), atoi(argv[6]));
    if (mode == "downloads" && argc > 4)
        return downloads(ours, QUrl(QString::fromLocal8Bit(argv[3])), atoi(argv[4]));
    std::fprintf(stderr, "usage: bench_keepalive race ours|qt GET|POST|QUERY URL COUNT IDLE_MS"
                         " | downloads ours|qt URL COUNT\n");
    return 2;
}
