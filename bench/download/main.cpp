// The download benchmark's two programs in one (bench/download/run drives them):
//   bench_download serve MEGABYTES   the demo platform on loopback with a file of that size;
//                                    prints "url URL", "file PATH", the same of a file of 1 KB
//                                    ("small_url", "small_file") and "base_url URL" (the
//                                    platform's), runs until stdin closes
//   bench_download fetch URL         one download through the download manager into a
//                                    folder of its own; prints "rss_before_kb N" (its resident
//                                    size before the download) and "transfer_s S" (from the
//                                    request to the file's last byte), exits 0 once it is complete,
//                                    the file moved into the working folder
//   bench_download gaps URL SIZE COUNT FROZEN_MS PERIOD_MS [THROTTLE]
//                                    COUNT downloads of URL (SIZE bytes) at once into a download folder on
//                                    a file system of its own, frozen FROZEN_MS of every
//                                    PERIOD_MS while bytes are left to write (a slow disk; 0:
//                                    never; -1: the plain download folder); prints "gap_ms N" (the longest time between two
//                                    turns of the event loop's 10 ms timer, from the first download's
//                                    start to the last one's end: not the quit after it), "gap_cpu_wait_ms
//                                    N" (how much of it the thread waited for a CPU),
//                                    "body_gap_ms N" (the longest while every download had begun
//                                    its body and none was finished), "transfer_s S"
//                                    and "frozen_ms N" (the time the disk took no writes); with
//                                    THROTTLE (bytes a second), into a folder whose writes are
//                                    throttled to that instead (ThrottledFolder); with
//                                    ORVANTO_STALL_TRACE=MS, what the thread did in every gap
//                                    longer than MS goes to stderr (StallTrace)
//   bench_download beside N BASE_URL URL
//                                    signs in to the platform at BASE_URL, then makes N downloads
//                                    of URL at once (each its own address, by a query) through
//                                    one download manager, with a page request (the first page
//                                    of the live course list, as the home page asks for it)
//                                    every 200 ms beside them until the last download is
//                                    complete; with N = 0, 50 page requests and no download
//                                    (the baseline); prints "page_ms" for every page reply,
//                                    "gui_gap_ms" (the longest the event loop went without
//                                    turning) and "total_s"

#include "../benchgapmeter.h"
#include "../benchhome.h"
#include "configdata.h"
#include "constants.h"
#include "download/download.h"
#include "freezablefilesystem.h"
#include "platform/paths.h"
#include "platformserver.h"
#include "postdatajson.h"
#include "stalltrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdio>
#include <thread>

#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

int serve(qint64 megabytes)
{
    QTemporaryDir home;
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
    const QString name = QStringLiteral("bench-download-%1.bin").arg(QCoreApplication::applicationPid());
    const QString path = server.mediaDir() + QLatin1Char('/') + name;
    // A file of one kilobyte beside it: what a client costs apart from the transfer (its
    // start, its libraries, a connection) is measured on it.
    const QString smallName = QStringLiteral("bench-download-%1-small.bin").arg(QCoreApplication::applicationPid());
    const QString smallPath = server.mediaDir() + QLatin1Char('/') + smallName;
    if (!writeFile(path, megabytes << 20) || !writeFile(smallPath, 1024)) {
        std::fprintf(stderr, "cannot write the served file\n");
        return 1;
    }
    std::printf("url %s\nfile %s\nsmall_url %s\nsmall_file %s\nbase_url %s\n", qPrintable(server.mediaUrl(name)),
                qPrintable(path), qPrintable(server.mediaUrl(smallName)), qPrintable(smallPath),
                qPrintable(server.baseUrl()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QCoreApplication::exec();
    QFile::remove(path);
    QFile::remove(smallPath);
    server.stop();
    return 0;
}

int fetch(const QUrl& url)
{
    // The peak so far, that is the size once started; the download's peak is measured outside.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("rss_before_kb %ld\n", usage.ru_maxrss);
    std::fflush(stdout);
    DownLoad manager;
    QString finished;
    QObject::connect(&manager, &DownLoad::sendFinished, [&](const QString& name) {
        finished = name;
        QCoreApplication::quit();
    });
    QObject::connect(&manager, &DownLoad::interrupted, [](const QString&, const QString& reason) {
        std::fprintf(stderr, "interrupted: %s\n", qPrintable(reason));
        QCoreApplication::quit();
    });
    QElapsedTimer clock;
    clock.start();
    if (manager.addTask(url, QStringLiteral("bench")).isEmpty())
        return 1;
    QCoreApplication::exec();
    if (finished.isEmpty())
        return 1;
    std::printf("transfer_s %.6f\n", double(clock.nsecsElapsed()) / 1e9);
    // Into the working folder, which the caller removes as it removes curl's file: letting go
    // of the file's pages costs as much as a tenth of the transfer, on neither side's count.
    return QFile::rename(finished, QDir::current().filePath(QStringLiteral("DownLoad.bin"))) ? 0 : 1;
}

// The slow disk: from the first byte of every file of files on, frozen for frozenMs of every
// periodMs until stopped or until every file has size bytes. It slows the bodies' writes: the
// files' creation before and their renames after are left alone.
class FreezeCycle
{
public:
    FreezeCycle(FreezableFileSystem& disk, int frozenMs, int periodMs, QStringList files, qint64 size)
        : m_thread([=, &disk] {
            // From the first byte of every file on: the files are made, opened and locked.
            while (!m_stop && !allWritten(files, 1))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            while (frozenMs > 0 && !m_stop && !allWritten(files, size)) {
                QElapsedTimer frozen;
                frozen.start();
                if (!disk.freeze(0))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(frozenMs));
                disk.thaw();
                m_frozenMs += frozen.elapsed();
                std::this_thread::sleep_for(std::chrono::milliseconds(periodMs - frozenMs));
            }
        })
    {
    }
    ~FreezeCycle()
    {
        m_stop = true;
        m_thread.join();
    }
    qint64 frozenMs() const { return m_frozenMs; }

private:
    static bool allWritten(const QStringList& files, qint64 size)
    {
        for (const QString& file : files) {
            if (QFileInfo(file).size() < size)
                return false;
        }
        return true;
    }

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_frozenMs{0};
    std::thread m_thread;
};

// The download folder as a folder whose writes are throttled (bench_throttled_folder beside this
// program, a user-space file system over a folder of its own) until destroyed.
class ThrottledFolder
{
public:
    ThrottledFolder(const QString& at, qint64 bytesPerSecond)
    {
        const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_throttled_folder");
        m_folder.start(program, {m_backing.path(), at, QString::number(bytesPerSecond)});
        if (!m_folder.waitForStarted(5000)) {
            m_error = QStringLiteral("cannot start %1: %2").arg(program, m_folder.errorString());
            return;
        }
        // Mounted once the folder is on a device of its own.
        const QByteArray path = QFile::encodeName(at);
        const QByteArray parent = QFile::encodeName(QFileInfo(at).absolutePath());
        for (int i = 0; i < 1000 && m_folder.state() == QProcess::Running; ++i) {
            struct stat folder {};
            struct stat above {};
            if (::stat(path.constData(), &folder) == 0 && ::stat(parent.constData(), &above) == 0
                && folder.st_dev != above.st_dev) {
                m_mounted = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_error = QStringLiteral("the throttled folder was not mounted: %1")
                      .arg(QString::fromLocal8Bit(m_folder.readAllStandardError()));
    }
    ~ThrottledFolder()
    {
        // It unmounts on SIGTERM.
        m_folder.terminate();
        if (!m_folder.waitForFinished(10000))
            m_folder.kill();
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

private:
    QTemporaryDir m_backing;
    QProcess m_folder;
    bool m_mounted = false;
    QString m_error;
};

// How long this thread waited, runnable, for a CPU so far (ns).
qint64 runDelayNs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    return stat.open(QIODevice::ReadOnly) ? stat.readAll().split(' ').value(1).toLongLong() : -1;
}

int gaps(const QUrl& url, qint64 size, int count, int frozenMs, int periodMs, qint64 throttle)
{
    std::unique_ptr<FreezableFileSystem> disk;
    std::unique_ptr<ThrottledFolder> slow;
    if (throttle > 0) {
        frozenMs = -1;
        slow = std::make_unique<ThrottledFolder>(DOWNLOAD_DIR, throttle);
        if (!slow->mounted()) {
            std::fprintf(stderr, "%s\n", qPrintable(slow->error()));
            return 1;
        }
    }
    if (frozenMs >= 0) {
        disk = std::make_unique<FreezableFileSystem>(DOWNLOAD_DIR, int(64 + count * (size >> 20) * 11 / 10));
        if (!disk->mounted()) {
            std::fprintf(stderr, "%s\n", qPrintable(disk->error()));
            return 1;
        }
    }
    std::vector<std::unique_ptr<DownLoad>> managers;
    QStringList partials;
    int finished = 0;
    bool ended = false;
    std::function<void()> noteGap;
    // The bodies: from the first progress of every download to the first that is finished.
    QSet<const DownLoad*> reporting;
    bool inBodies = false;
    QElapsedTimer clock;
    clock.start();
    // From the first click on: what starting them costs this thread is a gap too.
    QElapsedTimer since;
    since.start();
    // ORVANTO_STALL_TRACE=MS: what the thread did in every stall longer than MS, on stderr.
    const int traceMs = qEnvironmentVariableIntValue("ORVANTO_STALL_TRACE");
    const std::unique_ptr<StallTrace> trace(traceMs > 0 ? std::make_unique<StallTrace>(traceMs) : nullptr);
    for (int i = 0; i < count; ++i) {
        managers.push_back(std::make_unique<DownLoad>());
        DownLoad* manager = managers.back().get();
        QObject::connect(manager, &DownLoad::sendFinished, [&] {
            inBodies = false;
            if (++finished == count) {
                // Up to the last download's end: what the application does as it quits (it
                // writes the records it holds) is not a gap of a window that is still open.
                noteGap();
                ended = true;
                QCoreApplication::quit();
            }
        });
        QObject::connect(manager, &DownLoad::Update, [&, manager] {
            reporting.insert(manager);
            if (finished == 0 && reporting.size() == count)
                inBodies = true;
        });
        QObject::connect(manager, &DownLoad::interrupted, [](const QString&, const QString& reason) {
            std::fprintf(stderr, "interrupted: %s\n", qPrintable(reason));
            QCoreApplication::exit(1);
        });
        partials << manager->addTask(url, QStringLiteral("bench %1").arg(i));
    }
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    // The longest gap, and how much of it the thread waited for a CPU.
    qint64 delayAtLongest = 0;
    qint64 longestAt = 0;
    qint64 longestInBodies = 0;
    qint64 delayBefore = runDelayNs();
    noteGap = [&] {
        if (ended)
            return;
        if (trace)
            trace->turned();
        const qint64 gap = since.restart();
        const qint64 delay = runDelayNs();
        if (inBodies)
            longestInBodies = std::max(longestInBodies, gap);
        if (gap > longest) {
            longest = gap;
            longestAt = clock.elapsed();
            delayAtLongest = (delay - delayBefore) / 1000000;
        }
        delayBefore = delay;
    };
    QObject::connect(&tick, &QTimer::timeout, [&] { noteGap(); });
    tick.start(10);
    int result = 0;
    qint64 frozen = 0;
    {
        const std::unique_ptr<FreezeCycle> cycle(
            disk ? std::make_unique<FreezeCycle>(*disk, frozenMs, periodMs, partials, size) : nullptr);
        result = QCoreApplication::exec();
        frozen = cycle ? cycle->frozenMs() : 0;
    }
    if (trace) {
        trace->stop();
        trace->report(stderr, traceMs);
    }
    if (result != 0)
        return result;
    std::printf("gap_ms %lld\ngap_at_ms %lld\ngap_cpu_wait_ms %lld\nbody_gap_ms %lld\ntransfer_s %.3f\nfrozen_ms %lld\n", longest, longestAt, delayAtLongest, longestInBodies,
                double(clock.nsecsElapsed()) / 1e9, frozen);
    return 0;
}

// Points a request helper at a platform call.
void aim(PostDataJson& helper, const QString& address, const QJsonObject& body)
{
    helper.m_url = address;
    helper.m_data = QJsonDocument(body).toJson();
}

// The session's token, from a sign-in at base (run in the event loop); empty when it failed.
QString signIn(const QString& base)
{
    PostDataJson login;
    aim(login, base + QStringLiteral("/user/main/login"),
        {{QStringLiteral("user_name"), QStringLiteral("demo_student")},
         {QStringLiteral("user_password"), QStringLiteral("Student2026")}});
    QString token;
    QObject::connect(&login, &PostDataJson::postJsonFinished, [&token](QNetworkReply* reply) {
        QJsonObject data;
        if (PostDataJson::envelopeData(reply, &data))
            token = data.value(QStringLiteral("token")).toString();
        QCoreApplication::quit();
    });
    login.start();
    QCoreApplication::exec();
    return token;
}

// Downloads from the host of the pages, with pages requested beside them: how long each page
// reply takes, and how long the event loop (the window's, in the client) is held. Without
// downloads (count 0), the same for a fixed number of pages alone.
int besideDownloads(int count, const QString& base, const QUrl& url)
{
    const QString token = signIn(base);
    if (token.isEmpty()) {
        std::fprintf(stderr, "cannot sign in at %s\n", qPrintable(base));
        return 1;
    }
    PostDataJson::setTokenSource([token] { return token; });

    constexpr int kBaselinePages = 50;
    DownLoad manager;
    int complete = 0;
    bool failed = false;
    QObject::connect(&manager, &DownLoad::sendFinished, [&](const QString& name) {
        // Into the working folder, which the caller removes (see fetch).
        QFile::rename(name, QDir::current().filePath(QStringLiteral("beside-%1.bin").arg(complete)));
        if (++complete == count)
            QCoreApplication::quit();
    });
    QObject::connect(&manager, &DownLoad::interrupted, [&](const QString&, const QString& reason) {
        std::fprintf(stderr, "interrupted: %s\n", qPrintable(reason));
        failed = true;
        QCoreApplication::quit();
    });

    PostDataJson page;
    aim(page, base + QStringLiteral("/live/course/index"),
        {{QStringLiteral("page"), QStringLiteral("1")}, {QStringLiteral("limit"), QStringLiteral("12")}});
    QElapsedTimer pageClock;
    bool pageOut = false;
    int pagesDone = 0;
    QObject::connect(&page, &PostDataJson::postJsonFinished, [&](QNetworkReply* reply) {
        const double ms = double(pageClock.nsecsElapsed()) / 1e6;
        QJsonObject data;
        if (!PostDataJson::envelopeData(reply, &data) || data.value(QStringLiteral("page_data")).toArray().isEmpty()) {
            std::fprintf(stderr, "page: no course list\n");
            failed = true;
            QCoreApplication::quit();
        }
        std::printf("page_ms %.3f\n", ms);
        pageOut = false;
        if (count == 0 && ++pagesDone == kBaselinePages)
            QCoreApplication::quit();
    });
    // One page request at a time, the next 200 ms after the last was sent (or at once when
    // it took longer).
    QTimer pages;
    pages.setInterval(200);
    QObject::connect(&pages, &QTimer::timeout, [&] {
        if (pageOut)
            return;
        pageOut = true;
        pageClock.start();
        page.start();
    });

    BenchGapMeter turns(1);

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        QUrl address = url;
        address.setQuery(QStringLiteral("n=%1").arg(i));
        if (manager.addTask(address, QStringLiteral("beside %1").arg(i)).isEmpty())
            return 1;
    }
    turns.start();
    pages.start();
    QCoreApplication::exec();
    std::printf("gui_gap_ms %.3f\ntotal_s %.6f\n", turns.longestMs(), double(clock.nsecsElapsed()) / 1e9);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home;
    QCoreApplication app(argc, argv);
    const QByteArray mode = argc > 2 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "serve")
        return serve(QByteArray(argv[2]).toLongLong());
    if (mode == "fetch") {
        QDir().mkpath(DOWNLOAD_DIR);
        return fetch(QUrl(QString::fromLocal8Bit(argv[2])));
    }
    if (mode == "gaps" && argc > 6) {
        QDir().mkpath(DOWNLOAD_DIR);
        return gaps(QUrl(QString::fromLocal8Bit(argv[2])), QByteArray(argv[3]).toLongLong(), atoi(argv[4]),
                    atoi(argv[5]), atoi(argv[6]), argc > 7 ? QByteArray(argv[7]).toLongLong() : 0);
    }
    if (mode == "beside" && argc > 4) {
        QDir().mkpath(DOWNLOAD_DIR);
        return besideDownloads(QByteArray(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]),
                               QUrl(QString::fromLocal8Bit(argv[4])));
    }
    std::fprintf(stderr, "usage: bench_download serve MEGABYTES | fetch URL | gaps URL SIZE COUNT FROZEN_MS PERIOD_MS [THROTTLE]"
                         " | beside N BASE_URL URL\n");
    return 2;
}
