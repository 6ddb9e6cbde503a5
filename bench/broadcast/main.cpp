// Runs the client's encoder path for a desktop broadcast: the argument list the main window
// builds (full screen, system sound) started and stopped by EncoderRunner, as the client does.
//   bench_broadcast PUSH_ADDRESS SECONDS   broadcasts for SECONDS, then stops with "q"
//   bench_broadcast PUSH_ADDRESS --args    prints the argument list, one per line, and exits

#include "broadcast/broadcastarguments.h"
#include "broadcast/encoderrunner.h"
#include "platform/captureinputs.h"
#include "platform/terminationsignals.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: bench_broadcast PUSH_ADDRESS SECONDS|--args\n");
        return 2;
    }
    BroadcastArguments::Settings settings;
    settings.area = platform::CaptureInputs::screenArea();
    settings.systemSound = true;
    settings.pushAddress = args.at(1);
    const QStringList encoderArguments = BroadcastArguments::build(settings, platform::CaptureInputs::current());
    if (args.at(2) == QLatin1String("--args")) {
        QTextStream out(stdout);
        for (const QString& a : encoderArguments)
            out << a << '\n';
        return 0;
    }
    bool ok = false;
    const int seconds = args.at(2).toInt(&ok);
    if (!ok || seconds <= 0)
        return 2;

    EncoderRunner runner;
    platform::TerminationSignals signals_;
    auto end = [&] {
        runner.stop();
        QObject::connect(runner.process(), QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &app,
                         &QCoreApplication::quit);
        if (runner.process()->state() == QProcess::NotRunning)
            QCoreApplication::quit();
    };
    QObject::connect(&signals_, &platform::TerminationSignals::received, &app, end);
    runner.start([encoderArguments] { return encoderArguments; });
    // A coarse timer may fire up to 5 % early, which would cut the broadcast short.
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &app, end);
    return app.exec();
}
