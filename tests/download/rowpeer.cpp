// The client that tst_downloadkills kills: a window's download list reduced to one row. It loads
// the records as the main window does, prints "ready" and waits for a line on stdin; then
//   download_rowpeer start TITLE URL          begins a new download; prints "writing" once its
//                                             partial file holds bytes
//   download_rowpeer delete FILE [downloading] deletes the row restored from FILE's record
//                                             (with downloading, it presses start first and is
//                                             ready once bytes flow); prints "deleted"
// and then goes on until it is killed.

#include "configdata.h"
#include "constants.h"
#include "download/downloadwidget.h"
#include "platform/paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <functional>

#include <unistd.h>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

QAbstractButton* button(DownLoadWidget* row, const char* name)
{
    return row->findChild<QAbstractButton*>(QLatin1String(name));
}

// Calls done once, when the first partial file in the download folder holds more than `above` bytes.
void whenPartialGrows(qint64 above, std::function<void()> done)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, above, done] {
        QDirIterator files(DOWNLOAD_DIR, { QStringLiteral("*.kestrune") }, QDir::Files);
        while (files.hasNext()) {
            if (QFileInfo(files.next()).size() > above) {
                poll->deleteLater();
                poll->disconnect();
                done();
                return;
            }
        }
    });
    poll->start(5);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool start = args.size() == 3 && args.at(0) == QLatin1String("start");
    const bool remove = (args.size() == 2 || args.size() == 3) && args.at(0) == QLatin1String("delete");
    if (!start && !remove) {
        std::fprintf(stderr, "usage: download_rowpeer start TITLE URL | delete FILE [downloading]\n");
        return 2;
    }
    ConfigData* records = ConfigData::getInstance();
    records->loadConfig();

    DownLoadWidget* row = nullptr;
    const auto act = [&] {
        if (start) {
            row = new DownLoadWidget(QJsonObject{ { KEY_TITLE, args.at(1) }, { KEY_VIDEO, args.at(2) } });
            whenPartialGrows(0, [] { say("writing"); });
        } else {
            button(row, "deleteFile")->click();
            say("deleted");
        }
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(false);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        input.setEnabled(false);
        char line[16];
        (void)!::read(STDIN_FILENO, line, sizeof line);
        act();
    });
    const auto ready = [&] {
        say("ready");
        input.setEnabled(true);
    };
    if (remove) {
        const QJsonObject record = records->record(args.at(1));
        if (record.isEmpty()) {
            std::fprintf(stderr, "no record of %s\n", qPrintable(args.at(1)));
            return 2;
        }
        row = new DownLoadWidget(record, 1);
        if (args.size() == 3) {
            const qint64 size = QFileInfo(args.at(1)).size();
            button(row, "start")->click();
            whenPartialGrows(size, ready);
            return app.exec();
        }
    }
    ready();
    return app.exec();
}
