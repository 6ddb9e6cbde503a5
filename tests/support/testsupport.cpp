#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Every sanitizer report (an AddressSanitizer error, a leak, a data race, undefined behaviour
// with UBSAN_OPTIONS=print_summary=1) ends in one summary line, which the runtime hands to
// this hook. finish() ends the process without the exit-time pass in which the runtimes would
// set a failing status, so the count decides there.
namespace {
std::atomic<int> g_sanitizerReports{0};
}
extern "C" void __sanitizer_report_error_summary(const char* summary)
{
    ++g_sanitizerReports;
    std::fprintf(stderr, "%s\n", summary);
}

namespace orvanto::test {

namespace {

std::unique_ptr<QTemporaryDir> g_home;
QtMessageHandler g_previous = nullptr;
bool g_installed = false;

QMutex g_mutex; // guards g_secrets, g_messages, g_violations
QStringList g_secrets;
QStringList g_messages;
int g_violations = 0;

const char* const kConnectionWarnings[] = {
    "No such slot", "No such signal", "QObject::connect: Cannot connect",
    "QObject::connect: Parentheses expected", "QObject::connect: Incompatible sender/receiver",
};

void guardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QString problem;
    {
        QMutexLocker lock(&g_mutex);
        g_messages << message;
        for (const QString& secret : qAsConst(g_secrets)) {
            if (message.contains(secret)) {
                problem = QStringLiteral("a secret appeared in the debug output");
                break;
            }
        }
        if (problem.isEmpty()) {
            for (const char* w : kConnectionWarnings) {
                if (message.contains(QLatin1String(w))) {
                    problem = QStringLiteral("a signal/slot connection failed");
                    break;
                }
            }
        }
        if (!problem.isEmpty())
            ++g_violations;
    }
    if (!problem.isEmpty()) {
        // Never echo the secret itself.
        std::fprintf(stderr, "FAIL! message guard: %s (%s:%d)\n", qPrintable(problem),
                     context.file ? context.file : "?", context.line);
        std::fflush(stderr);
        if (g_previous)
            g_previous(type, context, QStringLiteral("<masked by the message guard>"));
        return;
    }
    if (g_previous)
        g_previous(type, context, message);
}

void setEnv(const char* name, const QString& value)
{
    qputenv(name, QFile::encodeName(value));
}

} // namespace

void prepareEnvironment()
{
    g_home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvanto-test-XXXXXX"));
    const QString home = g_home->path();
    QDir(home).mkpath(QStringLiteral(".config"));
    QDir(home).mkpath(QStringLiteral(".local/share"));
    QDir(home).mkpath(QStringLiteral(".cache"));
    QDir(home).mkpath(QStringLiteral("Downloads"));
    setEnv("HOME", home);
    setEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    setEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    setEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    setEnv("XDG_DOWNLOAD_DIR", home + QStringLiteral("/Downloads"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The client's debug categories are quiet by default; the suites read their lines.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "orvanto.*.debug=true");
    // Work inside the private HOME, so that anything written to the working folder is seen.
    QDir::setCurrent(home);
}

QString homeDir()
{
    return g_home ? g_home->path() : QDir::homePath();
}

void installGuard()
{
    if (g_installed)
        return;
    g_previous = qInstallMessageHandler(guardHandler);
    g_installed = true;
}

void addSecret(const QString& secret)
{
    if (secret.size() < 4)
        return;
    QMutexLocker lock(&g_mutex);
    if (!g_secrets.contains(secret))
        g_secrets << secret;
}

QStringList takeMessages()
{
    QMutexLocker lock(&g_mutex);
    QStringList out;
    out.swap(g_messages);
    return out;
}

int violations()
{
    QMutexLocker lock(&g_mutex);
    return g_violations;
}

namespace {
int verdict(int qtestResult, bool overrideCursorLeft)
{
    if (!g_installed) {
        std::fprintf(stderr, "FAIL! message guard: the suite did not call installGuard() in initTestCase()\n");
        return qtestResult ? qtestResult : 1;
    }
    if (violations() > 0) {
        std::fprintf(stderr, "FAIL! message guard: %d violation(s)\n", violations());
        return qtestResult ? qtestResult : 1;
    }
    if (overrideCursorLeft) {
        // Every later test of the run would have seen a busy application.
        std::fprintf(stderr, "FAIL! the suite left an override cursor behind\n");
        return qtestResult ? qtestResult : 1;
    }
    return qtestResult;
}

// The leak check that exit would have run, now, with everything the suite made gone; then
// every sanitizer report of the run fails it.
int sanitizerVerdict(int result)
{
#if defined(__SANITIZE_ADDRESS__)
    if (__lsan_do_recoverable_leak_check() != 0)
        std::fprintf(stderr, "FAIL! LeakSanitizer found leaks\n");
#endif
    if (const int reports = g_sanitizerReports.load()) {
        std::fprintf(stderr, "FAIL! %d sanitizer report(s)\n", reports);
        return result ? result : 1;
    }
    return result;
}
} // namespace

int finish(int qtestResult, bool overrideCursorLeft)
{
    const int result = verdict(qtestResult, overrideCursorLeft);
    // What the tests left for later deletion goes now, and processes still owned by the
    // application are ended by their destructors (kill and wait).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qDeleteAll(qApp->findChildren<QProcess*>());
    // The sound-server clients of the web engine and of Qt's audio plugin tear their
    // threads down at exit without holding their main-loop locks, which now and then
    // aborts a process whose tests have all passed. Nothing of the suite's is left to
    // write, so the exit-time teardown is skipped.
    std::fflush(nullptr);
    std::_Exit(sanitizerVerdict(result));
}

QString binaryDir() { return QStringLiteral(ORVANTO_BINARY_DIR); }
QString sourceDir() { return QStringLiteral(ORVANTO_SOURCE_DIR); }

bool startRtmpPush(QProcess& push, const QString& url, bool withAudio, int seconds)
{
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc2=size=320x240:rate=25")};
    if (withAudio)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440") << QStringLiteral("-c:a") << QStringLiteral("aac");
    args << QStringLiteral("-t") << QString::number(seconds) << QStringLiteral("-c:v") << QStringLiteral("libx264")
         << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-g") << QStringLiteral("25")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-f") << QStringLiteral("flv")
         << url;
    push.start(QStringLiteral("/usr/bin/ffmpeg"), args);
    if (!push.waitForStarted(10000))
        return false;
    QStringList expected{QStringLiteral("h264")};
    if (withAudio)
        expected.prepend(QStringLiteral("aac"));
    return probeStream(url, expected) == expected;
}

QStringList probeStream(const QString& url, const QStringList& expected, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QStringList codecs;
    do {
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("/usr/bin/ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-rw_timeout"),
                       QStringLiteral("5000000"), QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
                       QStringLiteral("-of"), QStringLiteral("csv=p=0"), url});
        // with the event loop running, so that the caller's processes and sockets are served
        if (!QTest::qWaitFor([&] { return ffprobe.state() == QProcess::NotRunning; }, 20000)) {
            ffprobe.kill();
            ffprobe.waitForFinished(10000);
        }
        codecs = QString::fromUtf8(ffprobe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& codec : codecs)
            codec = codec.trimmed().remove(QLatin1Char(','));
        codecs.removeAll(QString());
        codecs.sort();
        if (codecs == expected)
            break;
        QTest::qWait(200); // the next question; the condition above decides
    } while (clock.elapsed() < timeoutMs);
    return codecs;
}

void stopRtmpPush(QProcess& push)
{
    if (push.state() == QProcess::NotRunning)
        return;
    push.kill();
    push.waitForFinished(10000);
}

int runTool(const QString& program, const QStringList& args, int timeoutMs, QByteArray* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(10000);
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace orvanto::test
