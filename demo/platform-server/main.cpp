// orvanto-demo-platform --port N --data DIR --cache DIR --rtmp rtmp://127.0.0.1:PORT/live
// Serves the demo platform until SIGINT or SIGTERM.

#include "platformserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>
#include <csignal>

// Parses the options and starts the server on absolute data and cache folders. It prints the
// address, the CA bundle path and the seeded accounts, then blocks in sigwait until SIGINT or
// SIGTERM and stops the server.
int main(int argc, char** argv)
{
    // Block the stop signals before any server thread exists, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the signal mask of the thread that creates them, so every server thread
    // started later keeps both signals blocked and neither is delivered asynchronously.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvanto-demo-platform"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The demo platform server on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0: any free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Seed folder."), QStringLiteral("DIR"));
    const QCommandLineOption cacheOption(
        QStringLiteral("cache"), QStringLiteral("Folder for media, certificates and packages."), QStringLiteral("DIR"),
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    const QCommandLineOption rtmpOption(QStringLiteral("rtmp"), QStringLiteral("Base address of the RTMP relay."),
                                        QStringLiteral("URL"), QStringLiteral("rtmp://127.0.0.1:1935/live"));
    parser.addOptions({portOption, dataOption, cacheOption, rtmpOption});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    bool portOk = false;
    // toUInt fails on text that is not an unsigned number; "70000" parses but is over 65535. Both
    // cases, and a missing --data (which has no default), give the usage line and exit code 2.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535 || !parser.isSet(dataOption)) {
        err << "usage: orvanto-demo-platform --port N --data DIR [--cache DIR] [--rtmp URL]\n";
        return 2;
    }

    // Relative folders are resolved against the current directory here, before the server sees
    // them.
    demo::PlatformServer server({QDir(parser.value(dataOption)).absolutePath(),
                                 QDir(parser.value(cacheOption)).absolutePath(), parser.value(rtmpOption)});
    // Each code the server would send by SMS is printed as one line on stdout instead.
    server.setSmsListener([](const QString& phone, const QString& code) {
        QTextStream(stdout) << "SMS code for " << phone << ": " << code << Qt::endl;
    });
    // The cast to quint16 loses nothing after the range check above; port 0 lets the system
    // choose, and baseUrl then shows the port actually bound.
    if (!server.start(quint16(port))) {
        err << "orvanto-demo-platform: " << server.errorString() << Qt::endl;
        return 1;
    }
    out << "Demo platform on " << server.baseUrl() << Qt::endl;
    out << "CA bundle: " << server.caBundlePath() << Qt::endl;
    for (const demo::Credentials& c : server.accounts())
        out << "Account " << c.userName << " / " << c.password << " (" << c.realName << ")" << Qt::endl;

    int signal = 0;
    // Returns once one of the blocked signals is pending; which one arrived is not used, and
    // either leads to stop and exit code 0.
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
