// How long the GUI thread stops answering while a page fills from replies that a server may
// send (bench/stalls/run drives it):
//   bench_stalls [--repeat N] [GROUP...]      the driver: every case of each group (covers,
//                                             return, lists, details, start) beside its
//                                             harmless baseline
//   bench_stalls --case NAME                  one case in this process, one "key value" a line
//   bench_stalls --serve NAME                 the list server of a case, until it is killed
// Each run is a process of its own against the demo platform started in-process, on a home
// page (covers, lists) or a course details page (details). It prints the longest gap of a
// 10 ms timer on the GUI thread from the page's load until it has settled (stall_ms), the CPU
// time of the whole process over the same stretch (cpu_ms), the peak resident size since the
// load began (peak_kb) and the run delay the machine imposed (delay_ms, of the thread held
// back most), which says whether the stall figure is the page's or the machine's; for the
// covers, the time until the last picture was shown (covers_ms) and the decodes that ran.
// The return group leaves a home page (as the main window does: leaveMainWid, then its
// decodes stopped) and comes back to it; its figures are those of the coming back, covers_ms
// until the last card shows its cover again. The start group starts a program (the client
// itself, or a bare QDialog of the login window's size, the baseline) and prints the time
// until its first window maps (map_ms, from the X server's MapNotify of a window with the
// program's _NET_WM_PID, so without a window manager, as on the bench's X server) and its
// peak resident size then; for the client, also the time until its pages are built.

#include "constants.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/homepagewidget.h"
#include "mediaWidget/coursemediawidget.h"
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
#include <QLabel>
#include <QProcess>
#include <QScrollArea>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QWebEngineView>

#include <sys/resource.h>
#include <sys/stat.h>

#ifdef BENCH_HAS_XCB
#include <poll.h>
#include <xcb/xcb.h>
#endif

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
    // What the image reader shows and the decoder used to refuse.
    {"covers", "top-down bmp 1600", false},
    {"covers", "interlaced png 4096", false},
    {"covers", "progressive cmyk jpeg 4096", false},
    {"return", "small covers, left and back", true},
    {"return", "progressive jpeg 4096, left and back", false},
    {"return", "worst jpeg 4096, left while decoding", false},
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
    {"start", "bare QDialog", true},
    {"start", "sign-in window", false},
};

// The start group's figures are medians of at least this many alternating starts.
constexpr int kStartRounds = 5;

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
    if (name.startsWith(QLatin1String("progressive jpeg 4096")))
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
    if (name == QLatin1String("top-down bmp 1600")) // near the largest body taken, 8 MB
        return TestPictures::topDownBmp(1600, 1600);
    if (name == QLatin1String("interlaced png 4096"))
        return TestPictures::interlacedPng(4096, 4096, 8);
    if (name == QLatin1String("progressive cmyk jpeg 4096"))
        return TestPictures::cmykJpeg(4096, 4096, true);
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

// The home page of the server at base, on screen; null if it is not shown.
std::unique_ptr<HomePageWidget> shownHome(const QString& base)
{
    SettingData::getInstance().setHttpServer(base);
    auto page = std::make_unique<HomePageWidget>();
    page->resize(1300, 900);
    page->show();
    return QTest::qWaitForWindowExposed(page.get()) ? std::move(page) : nullptr;
}

// The home page loads, and loads again at once turns times (its cards and adverts filled anew
// while the pictures of the fill before are still on their way); done once its three replies
// of each load are read and every picture of the last fill has come and every decode has
// ended. covers_ms: from the first load until the last picture was shown.
int runHome(const QString& base, bool withPictures, int turns)
{
    const std::unique_ptr<HomePageWidget> home = shownHome(base);
    if (!home)
        return 2;
    HomePageWidget& page = *home;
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

// The course cards of the page (all, or those that show their cover); the cards of a fill
// before, which go later, are hidden.
int cardsOf(const HomePageWidget& page, bool withCover)
{
    int shown = 0;
    for (const CourseMediaWidget* card : page.findChildren<CourseMediaWidget*>()) {
        const auto* label = card->findChild<QLabel*>(QStringLiteral("m_imgLabel"));
        shown += !card->isHidden() && label && (!withCover || !label->pixmap(Qt::ReturnByValue).isNull());
    }
    return shown;
}

int coversShown(const HomePageWidget& page)
{
    return cardsOf(page, true);
}

bool decodersIdle(const QObject& page)
{
    const auto decoders = page.findChildren<PictureDecoder*>();
    return std::none_of(decoders.cbegin(), decoders.cend(), [](const PictureDecoder* d) { return d->isBusy(); });
}

// The home page loads; once its covers have shown (or, whileDecoding, half a second after its
// lists came, while they decode) it is left as the main window leaves it, and a second later
// it is loaded again. Measured from that load until its three replies are read, every card
// shows its cover and every decode has ended; covers_ms: until the last card showed its cover,
// cards_ms: until the last card was there (its list had come).
int runReturn(const QString& base, bool whileDecoding)
{
    const std::unique_ptr<HomePageWidget> home = shownHome(base);
    if (!home)
        return 2;
    HomePageWidget& page = *home;
    homefixture::ReplyCounter replies(&page);
    page.loadMainWid();
    if (whileDecoding) {
        if (!waitFor([&] { return replies.count() >= 3; }))
            return 1;
        QTest::qWait(500);
    } else if (!waitFor([&] { return replies.count() >= 3 && coversShown(page) >= 2 * kHomeCards && decodersIdle(page); })) {
        return 1;
    }
    page.leaveMainWid();
    PictureDecoder::stopUnder(&page);
    if (!waitFor([&] { return decodersIdle(page); }))
        return 1;
    QTest::qWait(1000);

    const int decodesBefore = PictureDecoder::decodesStarted();
    const int keptBefore = PictureDecoder::keptShown();
    Meter meter;
    meter.start();
    QElapsedTimer sinceLoad;
    sinceLoad.start();
    qint64 lastShownMs = -1;
    qint64 cardsMs = -1;
    page.loadMainWid();
    const bool settled = waitFor([&] {
        if (cardsMs < 0 && replies.count() >= 6 && cardsOf(page, false) >= 2 * kHomeCards)
            cardsMs = sinceLoad.elapsed();
        if (lastShownMs < 0 && replies.count() >= 6 && coversShown(page) >= 2 * kHomeCards)
            lastShownMs = sinceLoad.elapsed();
        return lastShownMs >= 0 && decodersIdle(page);
    });
    page.grab();
    meter.stop();
    std::printf("pictures %d\ncards_ms %lld\ncovers_ms %lld\ndecodes %d\nkept_shown %d\nsettled %d\n", coversShown(page),
                cardsMs, lastShownMs,
                PictureDecoder::decodesStarted() - decodesBefore, PictureDecoder::keptShown() - keptBefore,
                settled ? 1 : 0);
    return settled ? 0 : 1;
}

#ifdef BENCH_HAS_XCB
// The X server's word that a window of the process pid has mapped, within timeoutMs.
class MapWatch
{
public:
    MapWatch()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (atom) {
            m_pidAtom = atom->atom;
            std::free(atom);
        }
        xcb_flush(m_connection);
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    bool isValid() const { return !xcb_connection_has_error(m_connection) && m_pidAtom; }

    bool waitForMap(qint64 pid, int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        pollfd watch{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (waited.elapsed() < timeoutMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                                    && pidOf(reinterpret_cast<xcb_map_notify_event_t*>(event)->window) == pid;
                std::free(event);
                if (mapped)
                    return true;
            }
            if (xcb_connection_has_error(m_connection))
                return false;
            poll(&watch, 1, int(std::max<qint64>(1, timeoutMs - waited.elapsed())));
        }
        return false;
    }

private:
    qint64 pidOf(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    xcb_connection_t* m_connection;
    xcb_atom_t m_pidAtom = 0;
};
#endif

// The peak resident size of a process, in KiB.
qint64 peakKbOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Starts the program of the case and waits for its first window to map; for the client, then
// for its pages to be built (its trace says when, the trace of a client before the login
// window came first did not).
int runStart(const QString& name)
{
#ifdef BENCH_HAS_XCB
    const bool client = name == QLatin1String("sign-in window");
    // BENCH_STALLS_CLIENT names another build of the client (an earlier one, to compare).
    const QString other = qEnvironmentVariable("BENCH_STALLS_CLIENT");
    const QString program = !client ? QStringLiteral(ORVANTO_BINARY_DIR "/bench/stalls/bench_baredialog")
                            : other.isEmpty() ? QStringLiteral(ORVANTO_BINARY_DIR "/src/orvanto")
                                              : other;
    MapWatch watch;
    if (!watch.isValid()) {
        std::fprintf(stderr, "no X connection for the map watch\n");
        return 2;
    }
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvanto.client.debug=true"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::SeparateChannels);
    run.setStandardOutputFile(QProcess::nullDevice());
    run.setReadChannel(QProcess::StandardError); // the trace
    QElapsedTimer sinceStart;
    sinceStart.start();
    run.start(program, QStringList());
    if (!run.waitForStarted(10000))
        return 2;
    const bool mapped = watch.waitForMap(run.processId(), 60000);
    const qint64 mapMs = sinceStart.elapsed();
    const qint64 peakKb = peakKbOf(run.processId());
    qint64 builtMs = -1;
    if (mapped && client) {
        QByteArray trace;
        while (builtMs < 0 && sinceStart.elapsed() < 60000 && run.waitForReadyRead(1000)) {
            trace += run.readAllStandardError();
            if (trace.contains("> pages built"))
                builtMs = sinceStart.elapsed();
        }
    }
    run.terminate();
    if (!run.waitForFinished(20000)) {
        run.kill();
        run.waitForFinished();
    }
    std::printf("map_ms %lld\npeak_kb %lld\n", mapMs, peakKb);
    if (builtMs >= 0)
        std::printf("built_ms %lld\n", builtMs);
    std::printf("settled %d\n", mapped ? 1 : 0);
    return mapped ? 0 : 1;
#else
    Q_UNUSED(name);
    std::fprintf(stderr, "built without xcb: no start figures\n");
    return 2;
#endif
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
    if (group == QLatin1String("start"))
        return runStart(name);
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
    } else if (group == QLatin1String("return")) {
        result = runReturn(server.baseUrl(), name.endsWith(QLatin1String("while decoding")));
    } else {
        result = runHome(server.baseUrl(), true, name.endsWith(QLatin1String("2 turns")) ? 2 : 0);
    }
    PictureDecoder::waitForDone();
    return result;
}

struct Figures {
    QList<qint64> stall, cpu, peak, delay, covers, decodes, map, built, cards;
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
    const int rounds = groups.contains(QLatin1String("start")) ? std::max(repeat, kStartRounds) : repeat;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& group : groups) {
            if (round >= repeat && group != QLatin1String("start"))
                continue;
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
                if (values.contains(QStringLiteral("map_ms"))) {
                    f.map.append(values.value(QStringLiteral("map_ms")));
                    if (values.contains(QStringLiteral("built_ms")))
                        f.built.append(values.value(QStringLiteral("built_ms")));
                }
                if (values.contains(QStringLiteral("cards_ms")))
                    f.cards.append(values.value(QStringLiteral("cards_ms")));
                if (values.contains(QStringLiteral("covers_ms"))) {
                    f.covers.append(values.value(QStringLiteral("covers_ms")));
                    f.decodes.append(values.value(QStringLiteral("decodes")));
                }
            }
        }
    }
    std::printf("%-40s %-16s %-18s %-22s %-16s %-18s %-12s %s\n", "case (median, min-max)", "stall ms", "cpu ms",
                "peak MB", "run delay ms", "last cover ms", "decodes", "cards ms");
    for (const QString& group : groups) {
        if (group == QLatin1String("start"))
            continue;
        std::printf("-- %s\n", qPrintable(group));
        for (const Case& c : kCases) {
            if (group != QLatin1String(c.group))
                continue;
            const Figures& f = figures.value(QLatin1String(c.name));
            const QString label = QLatin1String(c.name) + (c.baseline ? QStringLiteral(" (baseline)") : QString());
            std::printf("%-40s %-16s %-18s %-22s %-16s %-18s %-12s %s\n", qPrintable(label), qPrintable(spread(f.stall)),
                        qPrintable(spread(f.cpu)), qPrintable(spread(f.peak, 1024.0)), qPrintable(spread(f.delay)),
                        qPrintable(f.covers.isEmpty() ? QString() : spread(f.covers)),
                        qPrintable(f.decodes.isEmpty() ? QString() : spread(f.decodes)),
                        qPrintable(f.cards.isEmpty() ? QString() : spread(f.cards)));
        }
    }
    if (groups.contains(QLatin1String("start"))) {
        // The ratio is of the medians.
        const auto median = [](QList<qint64> values) {
            std::sort(values.begin(), values.end());
            return values.isEmpty() ? 0 : values.at(values.size() / 2);
        };
        const qint64 bare = median(figures.value(QStringLiteral("bare QDialog")).map);
        std::printf("\n%-40s %-16s %-18s %-22s %s\n", "start (median, min-max)", "map ms", "x baseline", "peak MB at map",
                    "pages built ms");
        for (const Case& c : kCases) {
            if (QLatin1String(c.group) != QLatin1String("start"))
                continue;
            const Figures& f = figures.value(QLatin1String(c.name));
            const QString label = QLatin1String(c.name) + (c.baseline ? QStringLiteral(" (baseline)") : QString());
            const QString ratio = bare ? QString::number(double(median(f.map)) / bare, 'f', 2) : QStringLiteral("n/a");
            std::printf("%-40s %-16s %-18s %-22s %s\n", qPrintable(label), qPrintable(spread(f.map)), qPrintable(ratio),
                        qPrintable(spread(f.peak, 1024.0)), qPrintable(f.built.isEmpty() ? QString() : spread(f.built)));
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
        args = QStringList{QStringLiteral("covers"), QStringLiteral("return"), QStringLiteral("lists"),
                           QStringLiteral("details"), QStringLiteral("start")};
    return drive(args, repeat);
}
