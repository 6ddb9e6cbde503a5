// Download throughput of the download manager against curl, from the demo platform on
// loopback, in one run: the same file (default 256 MB) fetched alternately by both, the best
// of each printed as "key value" lines with the ratio.
//   bench_download [megabytes] [rounds]

#include "configdata.h"
#include "constants.h"
#include "download.h"
#include "platformserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

namespace {

bool writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        if (file.write(block.constData(), qMin<qint64>(block.size(), size - written)) < 0)
            return false;
    }
    return true;
}

// Seconds our manager takes for url; -1 when it did not finish.
double ourSeconds(const QUrl& url, const QString& title)
{
    DownLoad manager;
    QString finished;
    QObject::connect(&manager, &DownLoad::sendFinished, [&](const QString& name) {
        finished = name;
        QCoreApplication::quit();
    });
    QObject::connect(&manager, &DownLoad::interrupted, [] { QCoreApplication::quit(); });
    QElapsedTimer timer;
    timer.start();
    if (manager.addTask(url, title).isEmpty())
        return -1;
    QCoreApplication::exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (finished.isEmpty())
        return -1;
    QFile::remove(finished);
    return seconds;
}

// Seconds curl takes for url into a file beside ours, and its time to the first byte.
double curlSeconds(const QUrl& url, const QString& target, double* firstByte)
{
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-o"), target, QStringLiteral("-w"),
                                        QStringLiteral("%{time_starttransfer}"), url.toString()});
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0)
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    *firstByte = curl.readAllStandardOutput().trimmed().toDouble();
    QFile::remove(target);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DOWNLOAD_DIR", (home.path() + QStringLiteral("/Downloads")).toUtf8());
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 256;
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;

    demo::PlatformServer::Options options;
    options.dataDir = QStringLiteral(ORVANTO_SOURCE_DIR "/demo/platform-server/seed");
    // The demo media of a build are reused when given (made once, they take a while).
    const QString cache = qEnvironmentVariable("ORVANTO_DEMO_CACHE");
    options.cacheDir = cache.isEmpty() ? home.path() + QStringLiteral("/cache") : cache;
    demo::PlatformServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QString name = QStringLiteral("bench-download-%1.mp4").arg(QCoreApplication::applicationPid());
    const qint64 size = megabytes << 20;
    if (!writeFile(server.mediaDir() + QLatin1Char('/') + name, size)) {
        std::fprintf(stderr, "cannot write the served file\n");
        return 1;
    }
    const QUrl url(server.mediaUrl(name));
    QDir().mkpath(DOWNLOAD_DIR);

    double ours = 1e9, theirs = 1e9, firstByte = 1e9;
    for (int i = 0; i < rounds; ++i) {
        double fb = 0;
        const double c = curlSeconds(url, DOWNLOAD_DIR + QStringLiteral("/curl.bin"), &fb);
        const double o = ourSeconds(url, QStringLiteral("bench"));
        if (c < 0 || o < 0) {
            std::fprintf(stderr, "a download failed (curl %.2f, ours %.2f)\n", c, o);
            return 1;
        }
        theirs = qMin(theirs, c);
        ours = qMin(ours, o);
        firstByte = qMin(firstByte, fb);
    }
    const double mb = double(size) / (1 << 20);
    std::printf("file_mb %.0f\n", mb);
    std::printf("download_mb_per_s %.1f\n", mb / ours);
    std::printf("curl_mb_per_s %.1f\n", mb / theirs);
    std::printf("curl_first_byte_ms %.1f\n", firstByte * 1000);
    std::printf("ratio %.2f\n", theirs / ours);
    QFile::remove(server.mediaDir() + QLatin1Char('/') + name);
    server.stop();
    return 0;
}
