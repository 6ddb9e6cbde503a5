// A second download client for the suites that need two: it resumes one partial file from its
// record, as a restored row of another window of the program would, or starts a new download
// of url under title; prints "writing" once data flows and ends when the download does
// (0 finished, 1 interrupted, 2 not started).
//
//   download_peer <url> <partial file>
//   download_peer --new <url> <title>

#include "configdata.h"
#include "download/download.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QUrl>

#include <csignal>

#include <sys/prctl.h>

int main(int argc, char** argv)
{
    // Run under a tracer that kills it at a system call, it ends with the tracer however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool fresh = args.size() == 4 && args.at(1) == QLatin1String("--new");
    if (fresh)
        args.removeAt(1);
    if (args.size() != 3)
        return 2;
    ConfigData::getInstance()->loadConfig();
    QTextStream out(stdout);
    DownLoad manager;
    bool told = false;
    QObject::connect(&manager, &DownLoad::Update, [&] {
        if (!told)
            out << "writing" << Qt::endl;
        told = true;
    });
    QObject::connect(&manager, &DownLoad::sendFinished, [&](const QString& fileName) {
        out << "finished " << fileName << Qt::endl;
        ConfigData::getInstance()->saveConfig();
        app.exit(0);
    });
    QObject::connect(&manager, &DownLoad::interrupted, [&](const QString&, const QString& reason) {
        out << "interrupted " << reason << Qt::endl;
        app.exit(1);
    });
    if (fresh ? manager.addTask(QUrl(args.at(1)), args.at(2)).isEmpty()
              : manager.resumeTask(QUrl(args.at(1)), args.at(2)) != 0)
        return 2;
    return app.exec();
}
