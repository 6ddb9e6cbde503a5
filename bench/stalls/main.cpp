// How long the GUI thread stops answering while a page fills from replies that a server may
// send (bench/stalls/run drives it):
//   bench_stalls [--repeat N] [GROUP...]      the driver: every case of each group (covers,
//                                             lists, details) beside its harmless baseline
//   bench_stalls --case NAME                  one case in this process, one "key value" a line
//   bench_stalls --serve NAME                 the list server of a case, until it is killed
// Each run is a process of its own against the demo platform started in-process, on a home
// page (covers, lists) or a course details page (details). It prints the longest gap of a
// 10 ms timer on the GUI thread from the page's load until it has settled (stall_ms), the CPU
// time of the whole process over the same stretch (cpu_ms), the peak resident size since the
// load began (peak_kb) and the run delay the machine imposed (delay_ms, of the thread held
// back most), which says whether the stall figure is the page's or the machine's; for the
// covers, the time until the last picture was shown (covers_ms) and the decodes that ran.

#include "constants.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/homepagewidget.h"
#include "mediaWidget/userdata.h"
#include "picture/picturebounds.h"
#include "picture/picturedecoder.h"
#include "platform/registry.h"
#include "player/qtavplaywidget.h"
#include "settingdata.h"

#include "cannedserver.h"
#include "homefixture.h"
#include "hostileabstracts.h"
#include "pagetestsupport.h"
#include "peakmemory.h"
#include "rundelaymeter.h"
#include "testpictures.h"

#include "../benchhome.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScrollArea>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineView>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct Case {
    const char* group;
    const char* name;
    bool baseline;
};

// The baseline of each group first.
const Case kCases[] = {
    {"covers", "small covers", true},
    {"covers", "sequential jpeg 4096", false},
    {"covers", "progressive jpeg 4096", false},
    {"covers", "3000-scan jpeg 4096", false},
    {"covers", "15 png 4096", false},
    {"covers", "worst jpeg 4096", false},
    {"covers", "16-bit png 4096", false},
    {"covers", "worst jpeg, 2 turns", false},
    {"covers", "16-bit png, 2 turns", false},
    {"lists", "12 cards", true},
    {"lists", "100000 cards", false},
    {"lists", "7 MB of zeros", false},
    {"details", "no video, no web views", true},
    {"details", "4 s video, web views", false},
    {"details", "4 s video, no web views", false},
    {"details", "12 nested tables", false},
    {"details", "20 nested tables", false},
    {"details", "24 nested tables", false},
    {"details", "rich abstract", false},
    {"details", "data picture 65500", false},
    {"details", "data picture 16000", false},
    {"details", "device style sheet", false},
    {"details", "fifo import", false},
    {"details", "local background", false},
    {"details", "vast line height", false},
    {"details", "64 x 64 spans", false},
    {"details", "32 x 32 span tables", false},
    {"details", "a row of 397 cells", false},
    {"details", "1000-column spans", false},
    {"details", "nested wide tables", false},
    {"details", "lists 250 deep", false},
    {"details", "quotes 160 deep", false},
    {"details", "vast sizes", false},
    {"details", "tables 130 deep", false},
    {"details", "1985 preformatted lines", false},
    {"details", "1960 lines at 48 px", false},
};

constexpr int kHomeCards = 4;   // of each section, live and on demand
constexpr int kHomeAdverts = 8; // with the eight cards, sixteen pictures

qint64 cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// The longest gap between two runs of a 10 ms timer, the CPU time and the peak resident size
// from start() to stop().
class Meter
{
public:
    Meter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(10);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { note(); });
    }
    void start()
    {
        orvanto::test::resetPeakMemory();
        m_delay.start();
        m_cpu = cpuMs();
        m_longest = 0;
        m_since.start();
        m_wall.start();
        m_tick.start();
    }
    void stop()
    {
        note();
        m_tick.stop();
        m_delay.stop();
        std::printf("stall_ms %lld\ncpu_ms %lld\npeak_kb %lld\nwall_ms %lld\ndelay_ms %lld\n", m_longest,
                    cpuMs() - m_cpu, orvanto::test::peakMemory() / 1024, m_wall.elapsed(), m_delay.worstThreadMs());
    }

private:
    void note() { m_longest = std::max(m_longest, m_since.restart()); }

    QTimer m_tick;
    QElapsedTimer m_since;
    QElapsedTimer m_wall;
    RunDelayMeter m_delay;
    qint64 m_longest = 0;
    qint64 m_cpu = 0;
};

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 120000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QByteArray pngOf(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The cover every card and advert of the case gets; empty: the demo platform's own.
QByteArray coverOf(const QString& name)
{
    if (name == QLatin1String("sequential jpeg 4096"))
        return TestPictures::jpeg(4096, 4096, false);
    if (name == QLatin1String("progressive jpeg 4096"))
        return TestPictures::jpeg(4096, 4096, true);
    if (name == QLatin1String("3000-scan jpeg 4096"))
        return TestPictures::manyScansJpeg(4096, 4096, 3000);
    if (name == QLatin1String("15 png 4096"))
        return pngOf(4096);
    // The worst a cover may be: a progressive JPEG of the largest size in full colour, of
    // the most scans, and a PNG of the largest size at 16 bits a channel.
    if (name.startsWith(QLatin1String("worst jpeg")))
        return TestPictures::fullColourJpeg(4096, 4096, PictureBounds::kMaxJpegScans - 1);
    if (name.startsWith(QLatin1String("16-bit png")))
        return TestPictures::png16(4096, 4096);
    return QByteArray();
}

// The list body every request of the case gets (lists group).
QByteArray listBodyOf(const QString& name)
{
    const QByteArray head = R"({"code":"1","data":{"page_now":1,"total_page":1,"total_rows":"12","page_data":[)";
    const QByteArray tail = "]}}";
    if (name == QLatin1String("7 MB of zeros"))
        return head + QByteArray("0,").repeated(3600000) + "0" + tail;
    const int cards = name == QLatin1String("12 cards") ? 12 : 100000;
    QByteArray records;
    for (int i = 0; i < cards; ++i) {
        const QByteArray n = QByteArray::number(i);
        records += R"({"lc_id":")" + n + R"(","lc_title":"course )" + n + R"(","dc_title":"course )" + n + "\"},";
    }
    records.chop(1);
    return head + records + tail;
}

// A media cache of this process: the shared cache's folders linked, its pictures and short
// clips copied, with the covers and advert pictures replaced by cover when it is not empty.
bool makeCache(const QString& shared, const QString& own, const QByteArray& cover)
{
    const QDir from(shared);
    if (!QDir().mkpath(own + QStringLiteral("/media")))
        return false;
    for (const QString& entry : from.entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot)) {
        if (entry != QLatin1String("media") && !QFile::link(from.filePath(entry), own + QLatin1Char('/') + entry))
            return false;
    }
    const QDir media(from.filePath(QStringLiteral("media")));
    for (const QString& entry : media.entryList(QDir::Files)) {
        // The long lessons, which no case plays, are only linked.
        if (entry.startsWith(QLatin1String("lesson-"))) {
            if (!QFile::link(media.filePath(entry), own + QStringLiteral("/media/") + entry))
                return false;
            continue;
        }
        const QString target = own + QStringLiteral("/media/") + entry;
        const bool picture = entry.startsWith(QLatin1String("cover-")) || entry.startsWith(QLatin1String("advert-"));
        if (picture && !cover.isEmpty()) {
            QFile file(target);
            if (!file.open(QIODevice::WriteOnly) || file.write(cover) != cover.size())
                return false;
        } else if (!QFile::copy(media.filePath(entry), target)) {
            return false; // copied: the platform serves no file behind a link
        }
    }
    return true;
}

// A seed of four live and four on-demand courses, one micro-lesson and seven home adverts.
bool makeSeed(const QString& dir)
{
    QJsonArray courses;
    int live = 0, demand = 0, micro = 0;
    for (const QJsonValue& v : homefixture::readSeed(QStringLiteral("courses.json")).array()) {
        const QString kind = v.toObject().value(QStringLiteral("kind")).toString();
        int* taken = kind == QLatin1String("live") ? &live : kind == QLatin1String("demand") ? &demand : &micro;
        if (*taken < (taken == &micro ? 1 : kHomeCards)) {
            ++*taken;
            courses.append(v);
        }
    }
    const QJsonArray seedAdverts =
        homefixture::readSeed(QStringLiteral("adverts.json")).object().value(QStringLiteral("6")).toArray();
    QJsonArray adverts;
    for (int i = 0; i < kHomeAdverts && !seedAdverts.isEmpty(); ++i)
        adverts.append(seedAdverts.at(i % seedAdverts.size()));
    return homefixture::writeJson(dir + QStringLiteral("/courses.json"), QJsonDocument(courses))
           && homefixture::writeJson(dir + QStringLiteral("/adverts.json"),
                                     QJsonDocument(QJsonObject{{QStringLiteral("6"), adverts}}))
           && homefixture::writeJson(dir + QStringLiteral("/users.json"), homefixture::readSeed(QStringLiteral("users.json")));
}

QString sharedCache()
{
    return QStringLiteral(ORVANTO_BINARY_DIR "/bench/stalls/demo-cache");
}

// The home page loads, and loads again at once turns times (its cards and adverts filled anew
// while the pictures of the fill before are still on their way); done once its three replies
// of each load are read and every picture of the last fill has come and every decode has
// ended. covers_ms: from the first load until the last picture was shown.
int runHome(const QString& base, bool withPictures, int turns)
{
    SettingData::getInstance().setHttpServer(base);
    HomePageWidget page;
    page.resize(1300, 900);
    page.show();
    if (!QTest::qWaitForWindowExposed(&page))
        return 2;
    homefixture::ReplyCounter replies(&page);
    // The cards and adverts come with the list replies, each with its decoder: every picture
    // ends as decoded or refused.
    int pictures = 0;
    qint64 lastShownMs = 0;
    QElapsedTimer sinceLoad;
    QSet<PictureDecoder*> watched;
    const auto shown = [&] {
        ++pictures;
        lastShownMs = sinceLoad.elapsed();
    };
    const auto watch = [&] {
        bool idle = true;
        for (PictureDecoder* decoder : page.findChildren<PictureDecoder*>()) {
            if (!watched.contains(decoder)) {
                watched.insert(decoder);
                QObject::connect(decoder, &PictureDecoder::decoded, shown);
                QObject::connect(decoder, &PictureDecoder::refused, shown);
            }
            idle = idle && !decoder->isBusy();
        }
        return idle;
    };
    const int decodesBefore = PictureDecoder::decodesStarted();
    Meter meter;
    meter.start();
    sinceLoad.start();
    page.loadMainWid();
    for (int turn = 1; turn <= turns; ++turn) {
        waitFor([&] { return replies.count() >= 3 * turn; });
        pictures = 0; // what the fills before showed
        page.loadMainWid();
    }
    const bool settled = waitFor([&] {
        const bool idle = watch();
        return replies.count() == 3 * (turns + 1) && (!withPictures || pictures >= 2 * kHomeCards + kHomeAdverts)
               && idle;
    });
    page.grab();
    meter.stop();
    std::printf("pictures %d\ncovers_ms %lld\ndecodes %d\nsettled %d\n", pictures, lastShownMs,
                PictureDecoder::decodesStarted() - decodesBefore, settled ? 1 : 0);
    return settled ? 0 : 1;
}

// The abstract of a details case that shows one, empty for the others; dir holds the files
// that some of them name (a FIFO nobody writes, a picture).
QString abstractOf(const QString& name, const QString& dir)
{
    using namespace hostileabstracts;
    if (name.endsWith(QLatin1String(" nested tables")))
        return QStringLiteral("<table><tr><td>").repeated(name.section(QLatin1Char(' '), 0, 0).toInt()) + QLatin1Char('x');
    if (name.startsWith(QLatin1String("data picture ")))
        return dataPicture(name.section(QLatin1Char(' '), 2).toInt());
    if (name == QLatin1String("fifo import"))
        return ::mkfifo(qPrintable(dir + QStringLiteral("/fifo.css")), 0600) == 0 ? fifoImport(dir) : QString();
    if (name == QLatin1String("local background"))
        return TestPictures::scene(64, 64).save(dir + QStringLiteral("/secret.png")) ? localBackground(dir) : QString();
    const QHash<QString, QString> named{
        {QStringLiteral("rich abstract"), harmlessRich()},
        {QStringLiteral("device style sheet"), deviceStyleSheet()},
        {QStringLiteral("vast line height"), vastLineHeight()},
        {QStringLiteral("64 x 64 spans"), spanningCells()},
    };
    if (named.contains(name))
        return named.value(name);
    for (const auto& ours : fastGrowing()) {
        if (ours.first == name)
            return ours.second;
    }
    return QString();
}

// The details page shows a course; done a second after the player plays and the web views
// have loaded, or after 20 s.
int runDetails(const QString& name, demo::PlatformServer& server, const QString& home)
{
    // The abstract cases are the baseline's page with that abstract.
    const QString abstract = abstractOf(name, home);
    const bool video = abstract.isEmpty() && !name.startsWith(QLatin1String("no video"));
    const bool views = abstract.isEmpty() && !name.contains(QLatin1String("no web views"));
    platform::registry(REG_PATH).setValue(QStringLiteral("ServiceHost"), server.serviceHostUrl());
    QJsonObject record{{KEY_TITLE, QStringLiteral("一年级语文：古诗词诵读")},
                       {KEY_ABSTRACT, QStringLiteral("本课程围绕“古诗词诵读”展开，讲练结合。")},
                       {KEY_IMG_URL, server.mediaUrl(QStringLiteral("cover-1.png"))},
                       {KEY_DEMAND_NUM, QStringLiteral("168")}};
    if (!abstract.isEmpty())
        record.insert(KEY_ABSTRACT, abstract);
    if (video)
        record.insert(KEY_VIDEO, server.mediaUrl(QStringLiteral("clip-a.mp4")));
    if (views) {
        record.insert(KEY_EXAM_ID, QStringLiteral("100"));
        record.insert(KEY_ID, QStringLiteral("2001"));
    }
    QScrollArea window;
    window.setWidgetResizable(true);
    auto* page = new AllDetailsWidget();
    window.setWidget(page);
    window.resize(1300, 900);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 2;
    int loaded = 0;
    for (QWebEngineView* view : page->findChildren<QWebEngineView*>())
        QObject::connect(view, &QWebEngineView::loadFinished, [&loaded] { ++loaded; });
    auto* player = page->findChild<QtAVPlayWidget*>(QStringLiteral("playWid"));
    Meter meter;
    meter.start();
    page->resetDataJson(record);
    bool played = false; // the clip may end before the web views have loaded
    waitFor([&] {
        played = played || player->isPlaying();
        return (!video || played) && (!views || loaded >= 2);
    }, 20000);
    QTest::qWait(1000);
    window.grab();
    meter.stop();
    // The figures stand for what came within 20 s, which these lines tell.
    std::printf("played %d\nviews_loaded %d\nsettled 1\n", played ? 1 : 0, loaded);
    page->closedPlayer();
    return 0;
}

int runCase(const QString& name, const QString& home)
{
    const Case* which = std::find_if(std::begin(kCases), std::end(kCases),
                                     [&name](const Case& c) { return name == QLatin1String(c.name); });
    if (which == std::end(kCases)) {
        std::fprintf(stderr, "no case %s\n", qPrintable(name));
        return 2;
    }
    const QString group = QString::fromLatin1(which->group);
    const QString seed = home + QStringLiteral("/seed");
    const QString cache = home + QStringLiteral("/cache");
    if (!QDir().mkpath(seed) || !makeSeed(seed) || !makeCache(sharedCache(), cache, coverOf(name)))
        return 2;
    demo::PlatformServer::Options options;
    options.dataDir = seed;
    options.cacheDir = cache;
    demo::PlatformServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
        return 2;
    }
    if (!pages::openSession(server.student(), server.baseUrl()))
        return 2;
    int result = 0;
    if (group == QLatin1String("details")) {
        SettingData::getInstance().setHttpServer(server.baseUrl());
        result = runDetails(name, server, home);
    } else if (group == QLatin1String("lists")) {
        // The list server is a process of its own, so that its sending is not counted.
        QProcess canned;
        canned.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve"), name});
        if (!canned.waitForReadyRead(60000))
            return 2;
        result = runHome(QString::fromLatin1(canned.readLine().trimmed()), false, 0);
        canned.kill();
        canned.waitForFinished();
    } else {
        result = runHome(server.baseUrl(), true, name.endsWith(QLatin1String("2 turns")) ? 2 : 0);
    }
    PictureDecoder::pool()->waitForDone();
    return result;
}

struct Figures {
    QList<qint64> stall, cpu, peak, delay, covers, decodes;
};

QString spread(QList<qint64> values, double scale = 1.0)
{
    if (values.isEmpty())
        return QStringLiteral("n/a");
    std::sort(values.begin(), values.end());
    const auto f = [scale](double v) { return QString::number(v / scale, 'f', scale == 1.0 ? 0 : 1); };
    // An even count has two middle values: the median is their mean.
    const int mid = values.size() / 2;
    const double median = values.size() % 2 ? double(values.at(mid)) : (values.at(mid - 1) + values.at(mid)) / 2.0;
    return QStringLiteral("%1 (%2-%3)").arg(f(median), f(values.first()), f(values.last()));
}

// Runs every case of the groups asked for, repeat times, each in a process of its own; the
// baseline runs first in odd rounds and last in even ones.
int drive(const QStringList& groups, int repeat)
{
    {
        // The shared cache is made once (ffmpeg); every run links to it.
        demo::PlatformServer::Options options;
        options.dataDir = QStringLiteral(ORVANTO_SOURCE_DIR "/demo/platform-server/seed");
        options.cacheDir = sharedCache();
        demo::PlatformServer server(options);
        if (!server.start()) {
            std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
            return 2;
        }
    }
    QHash<QString, Figures> figures;
    for (int round = 0; round < repeat; ++round) {
        for (const QString& group : groups) {
            QList<const Case*> order;
            for (const Case& c : kCases) {
                if (group == QLatin1String(c.group))
                    order.append(&c);
            }
            if (round % 2)
                std::reverse(order.begin(), order.end());
            for (const Case* c : order) {
                QProcess run;
                run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--case"), QLatin1String(c->name)});
                if (!run.waitForFinished(300000) || run.exitCode() != 0)
                    std::fprintf(stderr, "%s: run %d failed (exit %d)\n", c->name, round + 1, run.exitCode());
                QHash<QString, qint64> values;
                for (const QByteArray& line : run.readAllStandardOutput().split('\n')) {
                    const QList<QByteArray> kv = line.split(' ');
                    if (kv.size() == 2)
                        values.insert(QString::fromLatin1(kv.at(0)), kv.at(1).toLongLong());
                }
                if (!values.value(QStringLiteral("settled")))
                    continue;
                Figures& f = figures[QLatin1String(c->name)];
                f.stall.append(values.value(QStringLiteral("stall_ms")));
                f.cpu.append(values.value(QStringLiteral("cpu_ms")));
                f.peak.append(values.value(QStringLiteral("peak_kb")));
                f.delay.append(values.value(QStringLiteral("delay_ms")));
                if (values.contains(QStringLiteral("covers_ms"))) {
                    f.covers.append(values.value(QStringLiteral("covers_ms")));
                    f.decodes.append(values.value(QStringLiteral("decodes")));
                }
            }
        }
    }
    std::printf("%-28s %-20s %-20s %-22s %-18s %-22s %s\n", "case (median, min-max)", "stall ms", "cpu ms",
                "peak MB", "run delay ms", "last cover ms", "decodes");
    for (const QString& group : groups) {
        std::printf("-- %s\n", qPrintable(group));
        for (const Case& c : kCases) {
            if (group != QLatin1String(c.group))
                continue;
            const Figures& f = figures.value(QLatin1String(c.name));
            const QString label = QLatin1String(c.name) + (c.baseline ? QStringLiteral(" (baseline)") : QString());
            std::printf("%-28s %-20s %-20s %-22s %-18s %-22s %s\n", qPrintable(label), qPrintable(spread(f.stall)),
                        qPrintable(spread(f.cpu)), qPrintable(spread(f.peak, 1024.0)), qPrintable(spread(f.delay)),
                        qPrintable(f.covers.isEmpty() ? QString() : spread(f.covers)),
                        qPrintable(f.decodes.isEmpty() ? QString() : spread(f.decodes)));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    BenchHome home;
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args.at(0) == QLatin1String("--case"))
        return runCase(args.at(1), home.path());
    if (args.size() == 2 && args.at(0) == QLatin1String("--serve")) {
        CannedServer canned;
        canned.setBody(listBodyOf(args.at(1)));
        std::printf("%s\n", qPrintable(canned.baseUrl()));
        std::fflush(stdout);
        return app.exec();
    }
    int repeat = 3;
    if (args.size() >= 2 && args.at(0) == QLatin1String("--repeat")) {
        repeat = std::max(1, args.at(1).toInt());
        args = args.mid(2);
    }
    if (args.isEmpty())
        args = QStringList{QStringLiteral("covers"), QStringLiteral("lists"), QStringLiteral("details")};
    return drive(args, repeat);
}
