// The cost of record writes over many download records (bench/records/run drives it):
//   bench_record_writes COUNT
// writes a record file of COUNT records, loads it, and measures on the window's thread:
//   change_max_ms   the longest a change (add, replace, remove) held the caller, over 20
//   write_ms        one change and its write to disk whole (flush()), median of 5
//   download_s      a 4 MB download through the download manager from the demo platform on
//                   loopback, from its start to its end (its records written in the background)
//   download_saved_s the same, until its records are on disk
//   stall_max_ms    the longest the window's thread did not get to its events in the download
//   rss_before_kb, rss_peak_kb  the resident size after loading, and the peak since
#include "../benchgapmeter.h"
#include "../benchhome.h"
#include "../benchmemory.h"
#include "configdata.h"
#include "constants.h"
#include "download/download.h"
#include "platform/paths.h"
#include "platformserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QJsonObject record(const QString& name, const QString& state)
{
    return { { KEY_FILE_NAME, name },
             { KEY_FILE_URL, QStringLiteral("http://127.0.0.1:9/media/%1").arg(QFileInfo(name).fileName()) },
             { KEY_DOWNLOAD_STATE, state },
             { KEY_FILE_TOTAL_BYTE, QStringLiteral("104857600") } };
}

bool writeRecords(int count)
{
    QJsonArray records;
    for (int i = 0; i < count; ++i)
        records.append(record(QStringLiteral("%1/第%2课 数学（上）.mp4").arg(QString(DOWNLOAD_DIR)).arg(i),
                              STATE_DOWNLOAD_FINISHED));
    QDir().mkpath(platform::localAppDataDir());
    QFile file(platform::localAppDataDir() + QLatin1Char('/') + APP_TITLE + QStringLiteral("config.json"));
    const QByteArray text = QJsonDocument(QJsonObject{ { KEY_CONFIG_DATA, records } }).toJson();
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

double ms(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home;
    QCoreApplication app(argc, argv);
    bool ok = false;
    const int count = QByteArray(argc > 1 ? argv[1] : "").toInt(&ok);
    if (!ok || count < 0) {
        std::fprintf(stderr, "usage: bench_record_writes COUNT\n");
        return 2;
    }
    QDir().mkpath(DOWNLOAD_DIR);
    if (!writeRecords(count)) {
        std::fprintf(stderr, "cannot write the records\n");
        return 1;
    }
    demo::PlatformServer::Options options;
    options.dataDir = QStringLiteral(ORVANTO_SOURCE_DIR "/demo/platform-server/seed");
    // The demo media of a build are reused when given (made once, they take a while).
    const QString cache = qEnvironmentVariable("ORVANTO_DEMO_CACHE");
    options.cacheDir = cache.isEmpty() ? home.path() + QStringLiteral("/server") : cache;
    demo::PlatformServer server(options);
    const QString servedName = QStringLiteral("records-%1.bin").arg(QCoreApplication::applicationPid());
    QFile served(server.mediaDir() + QLatin1Char('/') + servedName);
    if (!server.start() || !QDir().mkpath(server.mediaDir()) || !served.open(QIODevice::WriteOnly)
        || served.write(QByteArray(4 << 20, 'v')) != (4 << 20)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    served.close();

    ConfigData* store = ConfigData::getInstance();
    store->loadConfig();
    const long before = statusKb("VmRSS");
    resetPeak();

    // Changes as a download makes them, and a removal.
    double changeMax = 0;
    QElapsedTimer clock;
    for (int i = 0; i < 5; ++i) {
        const QString partial = QStringLiteral("%1/新课%2.mp4.kestrune").arg(QString(DOWNLOAD_DIR)).arg(i);
        const QList<std::function<void()>> changes{
            [&] { store->addConfigData(record(partial, STATE_DOWNLOAD_START)); },
            [&] { store->replaceConfigData(partial, record(partial, STATE_DOWNLOAD_START)); },
            [&] { store->replaceConfigData(partial, record(QString(partial).remove(QStringLiteral(".kestrune")), STATE_DOWNLOAD_FINISHED)); },
            [&] { store->removeConfigData(QString(partial).remove(QStringLiteral(".kestrune"))); },
        };
        for (const auto& change : changes) {
            clock.start();
            change();
            changeMax = std::max(changeMax, ms(clock));
        }
    }
    store->flush();
    std::vector<double> writes;
    for (int i = 0; i < 5; ++i) {
        clock.start();
        store->addConfigData(record(QStringLiteral("%1/写%2.mp4").arg(QString(DOWNLOAD_DIR)).arg(i), STATE_DOWNLOAD_FINISHED));
        store->flush();
        writes.push_back(ms(clock));
    }
    std::sort(writes.begin(), writes.end());

    DownLoad manager;
    bool finished = false;
    // A loop of its own: quitting the application would write the records (on aboutToQuit)
    // inside the figure, which a download in a running window never waits for.
    QEventLoop downloading;
    QObject::connect(&manager, &DownLoad::sendFinished, [&] {
        finished = true;
        downloading.quit();
    });
    QObject::connect(&manager, &DownLoad::interrupted, [&](const QString&, const QString& reason) {
        std::fprintf(stderr, "interrupted: %s\n", qPrintable(reason));
        downloading.quit();
    });
    // The longest the window's thread went without running its event loop meanwhile.
    BenchGapMeter ticks(5);
    ticks.start();
    clock.start();
    if (manager.addTask(QUrl(server.mediaUrl(servedName)), QStringLiteral("bench")).isEmpty())
        return 1;
    downloading.exec();
    const double downloadS = ms(clock) / 1000;
    ticks.stop();
    const double stallMax = ticks.longestMs();
    if (!finished)
        return 1;
    store->flush();
    const double savedS = ms(clock) / 1000;

    std::printf("records %d\nchange_max_ms %.3f\nwrite_ms %.3f\ndownload_s %.4f\ndownload_saved_s %.4f\n"
                "stall_max_ms %.1f\nrss_before_kb %ld\nrss_peak_kb %ld\n",
                count, changeMax, writes[writes.size() / 2], downloadS, savedS, stallMax, before, statusKb("VmHWM"));
    served.remove();
    server.stop();
    delete store;
    return 0;
}
