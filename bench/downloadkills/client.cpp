// The client that bench/downloadkills/run kills: it restores the download list from the
// records as the main window does (ending the deletions an earlier run began, and listing the
// downloads on disk that no record names), presses start on every row that is not finished,
// and begins a new row for each address given that no record names. Prints "done" and ends
// with 0 once the row of every address given is finished.
//   downloadkills_client [--delete TITLE --delete-ms MS] [-URL...] TITLE=URL...
// The downloads go to the download folder of $HOME; the titles name the files.
// What the restored list shows is checked before anything starts, and told on stdout:
//  - "lost NAME": a file of a download in the folder that no row shows;
//  - "resurrected URL": a row of an address given as -URL, whose row an earlier run deleted.
// Once the rows are started it prints "started"; with --delete, it deletes the row of TITLE MS
// milliseconds later and prints "deleted TITLE" (the row's address is then no longer waited for),
// and ends no sooner than a second after that.

#include "configdata.h"
#include "constants.h"
#include "download/disk/downloaddeletion.h"
#include "download/disk/partialfiletag.h"
#include "download/disk/unrecordeddownloads.h"
#include "download/downloadwidget.h"
#include "platform/paths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Files of downloads in the folder that no record names (the records given at the start, which
// name files of their own, aside).
void tellLost(const ConfigData& records)
{
    const QStringList names = QDir(DOWNLOAD_DIR).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (name.startsWith(QStringLiteral("早先")) || name.endsWith(QStringLiteral(".lock"))
            || PartialFileTag::isBesideName(name) || DownloadDeletion::isMarkName(name))
            continue;
        if (records.record(QString(DOWNLOAD_DIR) + QLatin1Char('/') + name).isEmpty())
            say(QStringLiteral("lost ") + name);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QList<QPair<QString, QString>> wanted; // title, address
    QStringList deleted;
    QString toDelete;
    int deleteMs = 0;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--delete") && i + 1 < args.size()) {
            toDelete = args.at(++i);
            continue;
        }
        if (arg == QLatin1String("--delete-ms") && i + 1 < args.size()) {
            deleteMs = args.at(++i).toInt();
            continue;
        }
        if (arg.startsWith(QLatin1Char('-'))) {
            deleted << arg.mid(1);
            continue;
        }
        const int split = arg.indexOf(QLatin1Char('='));
        if (split <= 0) {
            std::fprintf(stderr, "usage: downloadkills_client [--delete TITLE --delete-ms MS] [-URL...] TITLE=URL...\n");
            return 2;
        }
        wanted.append({ arg.left(split), arg.mid(split + 1) });
    }

    ConfigData* records = ConfigData::getInstance();
    records->loadConfig();
    DownloadDeletion::finishPending(DOWNLOAD_DIR, records);
    QJsonArray restored = records->getConfigData();
    const QList<QJsonObject> unrecorded = UnrecordedDownloads::find(DOWNLOAD_DIR, *records);
    records->addConfigData(unrecorded);
    for (const QJsonObject& record : unrecorded)
        restored.append(record);
    tellLost(*records);
    for (const QJsonValue& value : qAsConst(restored)) {
        const QString url = value.toObject().value(KEY_FILE_URL).toString();
        if (deleted.contains(url))
            say(QStringLiteral("resurrected ") + url);
    }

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
    say(QStringLiteral("started"));

    // A window stays open a while after a delete: the end waits a second more.
    bool deletionDue = !toDelete.isEmpty();
    if (deletionDue) {
        QTimer::singleShot(deleteMs, [&] {
            QTimer::singleShot(1000, [&] { deletionDue = false; });
            for (int i = 0; i < wanted.size(); ++i) {
                if (wanted.at(i).first != toDelete)
                    continue;
                DownLoadWidget* row = watched.takeAt(i);
                wanted.removeAt(i);
                for (auto& owned : rows) {
                    if (owned.get() == row)
                        owned.release(); // the row deletes itself
                }
                row->findChild<QAbstractButton*>(QStringLiteral("deleteFile"))->click();
                say(QStringLiteral("deleted ") + toDelete);
                return;
            }
        });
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
        if (deletionDue)
            return;
        poll.stop();
        records->saveConfig();
        say(QStringLiteral("done"));
        app.quit();
    });
    poll.start(20);
    return app.exec();
}
