// The start of the client over many download records (bench/records/run drives it):
//   bench_records COUNT [--name-bytes N] [--all] [--scroll PAGES]
// writes a record file of COUNT records (three of every four with their file in the download
// folder: partial, finished, finished; the fourth finished but deleted) and, with
// --name-bytes, one more whose file name is N bytes long; then builds the main window, shows
// it on the download list and waits until the list's first rows are painted. With --scroll it
// then steps the list down PAGES pages, one page a turn of the event loop, each painted
// before the next; with --all it steps down to the end, so that every record was shown.
// Prints, one "key value" a line:
//   records, start_s (from the window's construction to the painted list), rows_built,
//   rss_before_kb (resident size before the start), rss_peak_kb (the peak since); with
//   --scroll: scroll_pages, scroll_s, scroll_gap_max_ms (the longest the window's thread went
//   without its events) and scroll_gap_cpu_max_ms (the most CPU that thread spent in one such
//   gap, without its waits for a CPU), scroll_rows (records passed), scroll_growth_kb (the peak
//   over the size before the scroll), row_widgets (rows in existence at the end); with --all:
//   all_rows, all_rows_s, all_gap_max_ms, all_gap_cpu_max_ms, all_rss_peak_kb.

#include "../benchgapmeter.h"
#include "../benchhome.h"
#include "../benchmemory.h"
#include "configdata.h"
#include "constants.h"
#include "download/downloadwidget.h"
#include "mainWidget/allinfowidget.h"
#include "mainwindow.h"
#include "platform/paths.h"
#include "settingdata.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("0123456789") == 10;
}

bool writeRecords(int count, int nameBytes)
{
    const QString dir = DOWNLOAD_DIR;
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        const QString title = QStringLiteral("%1/第%2课 数学（上）").arg(dir).arg(i);
        const bool partial = i % 4 == 0;
        const QString name = title + QStringLiteral(".mp4") + (partial ? QStringLiteral(".kestrune") : QString());
        if (i % 4 != 3 && !touch(name))
            return false;
        records.append(QJsonObject{ { KEY_FILE_NAME, name },
                                    { KEY_FILE_URL, QStringLiteral("http://127.0.0.1:9/media/lesson-%1.mp4").arg(i) },
                                    { KEY_DOWNLOAD_STATE, partial ? STATE_DOWNLOAD_START : STATE_DOWNLOAD_FINISHED },
                                    { KEY_FILE_TOTAL_BYTE, QStringLiteral("104857600") } });
    }
    if (nameBytes > 0) {
        records.append(QJsonObject{ { KEY_FILE_NAME, dir + QLatin1Char('/') + QString(nameBytes, QLatin1Char('n')) },
                                    { KEY_FILE_URL, QStringLiteral("http://127.0.0.1:9/media/long.mp4") },
                                    { KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED },
                                    { KEY_FILE_TOTAL_BYTE, QStringLiteral("10") } });
    }
    const QString path = platform::localAppDataDir() + QLatin1Char('/') + APP_TITLE + QStringLiteral("config.json");
    QFile file(path);
    const QByteArray text = QJsonDocument(QJsonObject{ { KEY_CONFIG_DATA, records } }).toJson();
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

struct Scroll {
    int pages = 0;
    double seconds = 0;
    double gapMaxMs = 0;
    double gapCpuMaxMs = 0;
};

// Steps list down a page at a time, each step and the paint of what it shows in a turn of
// the event loop of its own, until pages are done (-1: the end of the list).
Scroll scrollDown(QAbstractScrollArea* list, int pages)
{
    QScrollBar* bar = list->verticalScrollBar();
    BenchGapMeter gaps(1);
    Scroll done;
    QEventLoop loop;
    QTimer step;
    step.setInterval(0);
    int atEnd = 0; // turns at the end: a list that grows as it is scrolled may grow on
    QObject::connect(&step, &QTimer::timeout, [&] {
        atEnd = bar->value() >= bar->maximum() ? atEnd + 1 : 0;
        if ((pages >= 0 && done.pages >= pages) || (pages < 0 && atEnd > 3)) {
            loop.quit();
            return;
        }
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        list->viewport()->repaint();
        ++done.pages;
    });
    QElapsedTimer clock;
    clock.start();
    gaps.start();
    step.start();
    loop.exec();
    gaps.stop();
    done.seconds = double(clock.nsecsElapsed()) / 1e9;
    done.gapMaxMs = gaps.longestMs();
    done.gapCpuMaxMs = gaps.longestCpuMs();
    return done;
}

// Runs the event loop until done() holds; false after timeoutMs.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home;
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const int count = args.value(1).toInt(&ok);
    const int nameIndex = args.indexOf(QStringLiteral("--name-bytes"));
    const int nameBytes = nameIndex > 0 ? args.value(nameIndex + 1).toInt() : 0;
    const bool all = args.contains(QStringLiteral("--all"));
    const int scrollIndex = args.indexOf(QStringLiteral("--scroll"));
    const int scrollPages = scrollIndex > 0 ? args.value(scrollIndex + 1).toInt() : 0;
    if (!ok || count < 0) {
        std::fprintf(stderr, "usage: bench_records COUNT [--name-bytes N] [--all] [--scroll PAGES]\n");
        return 2;
    }
    if (!writeRecords(count, nameBytes)) {
        std::fprintf(stderr, "cannot write the records or their files\n");
        return 1;
    }
    const int records = count + (nameBytes > 0 ? 1 : 0);

    // Nothing answers there: requests end at once.
    SettingData::getInstance().setHttpServer(QStringLiteral("http://127.0.0.1:9"));
    const long before = statusKb("VmRSS");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    MainWindow window;
    window.show();
    QMetaObject::invokeMethod(&window, "onClickedBtnPersonCache");
    // The list is shown once its first row is on screen and painted (the record of a name
    // longer than the file system allows gets none).
    auto* list = window.m_allInfoWid->findChild<QAbstractScrollArea*>(QStringLiteral("downloadScroll"));
    if (!list)
        return 1;
    const bool shown = waitFor(
        [&] {
            const QList<DownLoadWidget*> rows = window.m_allInfoWid->downloadRows();
            return list->isVisible() && (count == 0 || (!rows.isEmpty() && rows.first()->isVisible()));
        },
        600000);
    window.repaint();
    QCoreApplication::processEvents();
    const double startS = double(clock.nsecsElapsed()) / 1e9;
    if (!shown) {
        std::fprintf(stderr, "the download list did not show\n");
        return 1;
    }
    std::printf("records %d\nstart_s %.3f\nrows_built %d\nrss_before_kb %ld\nrss_peak_kb %ld\n", records, startS,
                int(window.m_allInfoWid->downloadRows().size()), before, statusKb("VmHWM"));
    std::fflush(stdout);

    const int rowHeight = DOWNLOAD_ROW_SIZE.height();
    if (scrollPages > 0) {
        const long scrollBefore = statusKb("VmRSS");
        resetPeak();
        const Scroll scroll = scrollDown(list, scrollPages);
        const int passed = qMin(records, (list->verticalScrollBar()->value() + list->viewport()->height()) / rowHeight);
        std::printf("scroll_pages %d\nscroll_s %.3f\nscroll_gap_max_ms %.1f\nscroll_gap_cpu_max_ms %.1f\n"
                    "scroll_rows %d\nscroll_growth_kb %ld\nrow_widgets %d\n",
                    scroll.pages, scroll.seconds, scroll.gapMaxMs, scroll.gapCpuMaxMs, passed,
                    statusKb("VmHWM") - scrollBefore,
                    int(window.m_allInfoWid->findChildren<DownLoadWidget*>().size()));
        std::fflush(stdout);
    }
    if (all) {
        const Scroll scroll = scrollDown(list, -1);
        const int passed = qMin(records, (list->verticalScrollBar()->value() + list->viewport()->height()) / rowHeight);
        std::printf("all_rows %d\nall_rows_s %.3f\nall_gap_max_ms %.1f\nall_gap_cpu_max_ms %.1f\nall_rss_peak_kb %ld\n",
                    passed, scroll.seconds, scroll.gapMaxMs, scroll.gapCpuMaxMs, statusKb("VmHWM"));
        if (passed < records)
            return 1;
    }
    ConfigData::getInstance()->deleteLater();
    return 0;
}
