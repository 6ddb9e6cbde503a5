// The encoder as a child of the client: it ends with the client (kill -9 included), a
// termination signal stops it with "q", it starts with descriptors 0-2 only and no signal
// blocked or ignored, and its command line does not carry the push key. The client is this
// program run again as a small client (ORVANTO_BROADCAST_CLIENT): the real EncoderRunner
// and encoder against the relay. The child whose start is looked at is this program too
// (ORVANTO_CHILD_REPORT): once its own code runs, after the loader has done, it reports its
// descriptors and signal masks itself.

#include "broadcast/broadcastarguments.h"
#include "broadcast/encoderrunner.h"
#include "platform/captureinputs.h"
#include "platform/childprocess.h"
#include "platform/terminationsignals.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kClientVariable[] = "ORVANTO_BROADCAST_CLIENT"; // the push address
const char kMarkerVariable[] = "ORVANTO_BROADCAST_MARKER"; // a file the client keeps open
const char kReportVariable[] = "ORVANTO_CHILD_REPORT";     // the child that reports its start

QStringList openDescriptors(qint64 pid)
{
    QStringList fds = QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System);
    std::sort(fds.begin(), fds.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return fds;
}

QString statusLine(qint64 pid, const QString& key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key.toLatin1() + ':'))
            return QString::fromLatin1(line.mid(key.size() + 1)).trimmed();
    }
    return QString();
}

bool alive(qint64 pid)
{
    // a zombie has ended too
    const QString state = statusLine(pid, QStringLiteral("State"));
    return !state.isEmpty() && !state.startsWith(QLatin1Char('Z'));
}

// The child that reports its own start: its open descriptors (the listing's own left out)
// and its blocked and ignored signals, one line, then waits until its standard input ends
// (or it is killed). Plain C before any Qt object, so that nothing of this program's own is
// open yet.
int reportStart()
{
    std::string line = "fds";
    if (DIR* dir = opendir("/proc/self/fd")) {
        std::vector<int> fds;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir))
                fds.push_back(std::atoi(entry->d_name));
        }
        closedir(dir);
        std::sort(fds.begin(), fds.end());
        for (int fd : fds)
            line += ' ' + std::to_string(fd);
    }
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char text[256];
        while (std::fgets(text, sizeof text, status)) {
            if (!std::strncmp(text, "SigBlk:", 7) || !std::strncmp(text, "SigIgn:", 7)) {
                text[std::strcspn(text, "\n")] = 0;
                line += ';' + std::string(text);
            }
        }
        std::fclose(status);
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}

// The small client: broadcasts a corner of the screen with the system sound until a
// termination signal, printing the encoder's pid, its log lines and its end.
int runClient(int argc, char** argv)
{
    ORVANTO_TEST_APPLICATION app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    // A descriptor without close-on-exec, as libraries leave them.
    const int marker = ::open(qgetenv(kMarkerVariable).constData(), O_RDONLY);
    Q_UNUSED(marker)
    BroadcastArguments::Settings settings;
    settings.area = QRect(0, 0, 320, 240);
    settings.systemSound = true;
    settings.pushAddress = qEnvironmentVariable(kClientVariable);
    const QStringList arguments = BroadcastArguments::build(settings, platform::CaptureInputs::current());

    EncoderRunner runner;
    QObject::connect(runner.process(), &QProcess::started, [&runner] {
        std::printf("encoder %lld\n", runner.process()->processId());
        std::fflush(stdout);
    });
    QObject::connect(runner.process(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     [](int code, QProcess::ExitStatus status) {
                         std::printf("finished %d %d\n", code, int(status));
                         std::fflush(stdout);
                         QCoreApplication::quit();
                     });
    platform::TerminationSignals signals_;
    QObject::connect(&signals_, &platform::TerminationSignals::received, [&runner] { runner.stop(); });
    runner.start([arguments] { return arguments; });
    return app.exec();
}

} // namespace

class tst_BroadcastChild : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void childStartsClean();
    void endsWithTheClient_data();
    void endsWithTheClient();
};

void tst_BroadcastChild::initTestCase()
{
    orvanto::test::installGuard();
}

void tst_BroadcastChild::childStartsClean()
{
    // what the client's threads and libraries may have left: an inheritable descriptor, an
    // ignored and a blocked signal
    QFile marker(orvanto::test::homeDir() + QStringLiteral("/marker"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    const int inheritable = ::open(qPrintable(marker.fileName()), O_RDONLY);
    QVERIFY(inheritable > 2);
    const auto previous = std::signal(SIGUSR1, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t before;
    QCOMPARE(sigprocmask(SIG_BLOCK, &blocked, &before), 0);

    platform::ChildProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kReportVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    const bool started = child.waitForStarted(10000);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    std::signal(SIGUSR1, previous);
    ::close(inheritable);
    QVERIFY(started);

    // what the child saw once its own code ran
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 10000);
    const QStringList report = QString::fromLatin1(child.readLine()).trimmed().split(QLatin1Char(';'));
    QCOMPARE(report, (QStringList{QStringLiteral("fds 0 1 2"), QStringLiteral("SigBlk:\t0000000000000000"),
                                  QStringLiteral("SigIgn:\t0000000000000000")}));
    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
}

void tst_BroadcastChild::endsWithTheClient_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("stopsWithQ");
    QTest::newRow("kill -9") << int(SIGKILL) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << true;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true;
}

void tst_BroadcastChild::endsWithTheClient()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, stopsWithQ);
    const QString base = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    if (base.isEmpty())
        QSKIP("no RTMP relay (run under scripts/lib/with-services)");
    const QString key = QStringLiteral("child-key-%1-%2").arg(signalNumber).arg(QCoreApplication::applicationPid());
    const QString stream = base + QStringLiteral("/child-%1").arg(signalNumber);
    orvanto::test::addSecret(key);
    QFile marker(orvanto::test::homeDir() + QStringLiteral("/client-marker"));
    QVERIFY(marker.open(QIODevice::WriteOnly));

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kClientVariable), stream + QStringLiteral("?key=") + key);
    env.insert(QLatin1String(kMarkerVariable), marker.fileName());
    client.setProcessEnvironment(env);
    client.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(client.waitForStarted(10000));
    QByteArray output;
    auto read = [&] {
        output += client.readAllStandardOutput();
        return output;
    };
    QTRY_VERIFY_WITH_TIMEOUT(read().contains("encoder "), 20000);
    const qint64 encoder = QRegularExpression(QStringLiteral("encoder (\\d+)"))
                               .match(QString::fromLatin1(output))
                               .captured(1)
                               .toLongLong();
    QVERIFY(encoder > 0);
    // the relay gets the stream under the address with the key
    QCOMPARE(orvanto::test::probeStream(stream, {"aac", "h264"}, 60000), (QStringList{"aac", "h264"}));
    QVERIFY(alive(encoder));

    // the key is not on the encoder's command line, and nothing the client had open is its
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(encoder));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray line = cmdline.readAll();
    QVERIFY(line.contains("x11grab"));
    QVERIFY2(!line.contains(key.toUtf8()), line.constData());
    for (const QString& fd : openDescriptors(encoder)) {
        const QString target = QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(encoder).arg(fd)).symLinkTarget();
        QVERIFY2(target != marker.fileName(), qPrintable(fd));
    }

    QCOMPARE(::kill(pid_t(client.processId()), signalNumber), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!alive(encoder), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 20000);
    const QString log = QString::fromUtf8(read() + client.readAllStandardError());
    if (stopsWithQ) {
        // "q", and the encoder finished its stream and exited normally
        QVERIFY2(log.contains(QStringLiteral("send:  q 1")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("finished 0 0")), qPrintable(log));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    }
    // the relay no longer offers the stream
    QCOMPARE(orvanto::test::probeStream(stream, {}, 30000), QStringList());
}

int main(int argc, char** argv)
{
    if (std::getenv(kReportVariable))
        return reportStart();
    if (qEnvironmentVariableIsSet(kClientVariable))
        return runClient(argc, argv);
    ::orvanto::test::prepareEnvironment();
    ORVANTO_TEST_APPLICATION app(argc, argv);
    int result = 0;
    {
        tst_BroadcastChild tc;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&tc, argc, argv);
    }
    return ::orvanto::test::finish(result, ORVANTO_TEST_OVERRIDE_CURSOR_LEFT());
}

#include "tst_broadcastchild.moc"
