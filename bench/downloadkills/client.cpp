// The client that bench/downloadkills/run kills: it restores the download list from the
// records as the main window does (unrecorded finished downloads included), presses start on
// every row that is not finished, and begins a new row for each address given that no record
// names. Prints "done" and ends with 0 once the row of every address given is finished.
//   downloadkills_client TITLE=URL...
// The downloads go to the download folder of $HOME; the titles name the files.

#include "configdata.h"
#include "constants.h"
#include "downloadwidget.h"
#include "platform/paths.h"
#include "unrecordeddownloads.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<QPair<QString, QString>> wanted; // title, address
    for (const QString& arg : app.arguments().mid(1)) {
        const int split = arg.indexOf(QLatin1Char('='));
        if (split <= 0) {
            std::fprintf(stderr, "usage: downloadkills_client TITLE=URL...\n");
            return 2;
        }
        wanted.append({ arg.left(split), arg.mid(split + 1) });
    }

    ConfigData* records = ConfigData::getInstance();
    records->loadConfig();
    QJsonArray restored = records->getConfigData();
    const QList<QJsonObject> unrecorded = UnrecordedDownloads::find(DOWNLOAD_DIR, *records);
    records->addConfigData(unrecorded);
    for (const QJsonObject& record : unrecorded)
        restored.append(record);

    std::vector<std::unique_ptr<DownLoadWidget>> rows;
    QList<DownLoadWidget*> watched;
    for (const auto& one : qAsConst(wanted)) {
        DownLoadWidget* row = nullptr;
        for (const QJsonValue& value : qAsConst(restored)) {
            if (value.toObject().value(KEY_FILE_URL).toString() == one.second) {
                rows.push_back(std::make_unique<DownLoadWidget>(value.toObject(), 0));
                row = rows.back().get();
                break;
            }
        }
        if (!row) {
            rows.push_back(std::make_unique<DownLoadWidget>(QJsonObject{ { KEY_TITLE, one.first }, { KEY_VIDEO, one.second } }));
            row = rows.back().get();
        } else if (row->state() != DownLoadWidget::StateFinished) {
            row->findChild<QAbstractButton*>(QStringLiteral("start"))->click();
        }
        watched.append(row);
    }

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (DownLoadWidget* row : qAsConst(watched)) {
            if (row->state() == DownLoadWidget::StatePaused) {
                // Interrupted (the server went away for a moment): pressed again, as a user would.
                row->findChild<QAbstractButton*>(QStringLiteral("start"))->click();
                return;
            }
            if (row->state() != DownLoadWidget::StateFinished)
                return;
        }
        poll.stop();
        records->saveConfig();
        std::printf("done\n");
        std::fflush(stdout);
        app.quit();
    });
    poll.start(20);
    return app.exec();
}
