// The download row: restored from its record, a new download with pause, resume and
// interruption, downloading a missing file again, playing, opening the folder and deleting.

#include "download/disk/downloadnames.h"
#include "download/disk/partialfiletag.h"
#include "download/download.h"
#include "download/downloadwidget.h"
#include "downloadtesthost.h"
#include "platform/openwithsystem.h"
#include "smallfilesystem.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <unistd.h>

namespace {

// Timeout in milliseconds for the QTRY_ waits below that follow a transfer over the test host.
const int kWait = 30000;

// Looks up a child QLabel by object name and returns its text; the row must have such a label, as
// the result is used without a check.
QString text(DownLoadWidget* row, const char* label)
{
    return row->findChild<QLabel*>(QLatin1String(label))->text();
}

// The title label's whole text: the file path (the label shows it cut to its width).
QString title(DownLoadWidget* row)
{
    return row->findChild<QLabel*>(QStringLiteral("title"))->toolTip();
}

// Returns null when the row has no button of that object name; callers click the result directly,
// so each name they pass must exist.
QPushButton* button(DownLoadWidget* row, const char* name)
{
    return row->findChild<QPushButton*>(QLatin1String(name));
}

QProgressBar* bar(DownLoadWidget* row)
{
    return row->findChild<QProgressBar*>(QStringLiteral("progressBar"));
}

// Counts the stored records whose file name gives the same DownloadNames::finalName as fileName,
// so any names that finalName maps to one final name count together; each match adds the bool's 1.
int recordCount(const QString& fileName)
{
    int n = 0;
    for (const QJsonValue& value : DownloadTestHost::records())
        n += DownloadNames::finalName(value.toObject().value(KEY_FILE_NAME).toString())
             == DownloadNames::finalName(fileName);
    return n;
}

} // namespace

// Drives DownLoadWidget rows against the test host's server and the records kept through
// ConfigData. The system opener is replaced, so what a row opens is recorded in m_opened instead
// of reaching the desktop.
class tst_DownloadWidget : public QObject {
    Q_OBJECT

private slots:
    // Starts the host once for all tests and installs an opener that records each path and reports
    // success, so the row takes the open as done.
    void initTestCase();
    // Each test starts from a reset host and an empty list of opened paths.
    void init();
    // Runs the deleteLater calls still pending, so rows that removed themselves are destroyed
    // before the next test resets the host under them.
    void cleanup();

    void restored_data();
    void restored();
    void formatSize_data();
    void formatSize();
    void newDownloadPausedResumedPlayed();
    void interruptionShown();
    void diskFullShown();
    void readOnlyFolderShown();
    void reasonShown_data();
    void reasonShown();
    void twoRowsOnePartial();
    void reDownloadMissingFile();
    void refusedStartTouchesNoOtherDownload();
    void deleteWhileDownloading();
    void deleteOnlyInsideDownloadFolder();
    void rowAsSeen();
    void titleShowsPath_data();
    void titleShowsPath();
    void restoredAfterRename_data();
    void restoredAfterRename();

private:
    // Serves the bytes slowly under the tag; used where a test must pause, delete or start a
    // second row while the transfer is still running.
    QString throttled(const QString& tag, const QByteArray& bytes);

    // Local server, download folder and records shared by all tests; reset in init.
    DownloadTestHost m_host;
    // Every path handed to the system opener since init, in order.
    QStringList m_opened;
};

void tst_DownloadWidget::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
    platform::setSystemOpener([this](const QString& path) {
        m_opened << path;
        return true;
    });
}

void tst_DownloadWidget::init()
{
    m_host.reset();
    m_opened.clear();
}

void tst_DownloadWidget::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString tst_DownloadWidget::throttled(const QString& tag, const QByteArray& bytes)
{
    return m_host.serveThrottled(tag, bytes);
}

// Rows restored from a stored record, without a transfer: the state, labels, open button and bar
// the record and the file on disk give.
void tst_DownloadWidget::restored_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("onDisk"); // -1: no file
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("total");
    QTest::addColumn<int>("rowState");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<QString>("speedText");
    QTest::addColumn<bool>("openEnabled");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    // The partial file's name is the final name with ".kestrune" added.
    const QString partial = QStringLiteral("a.mp4.kestrune");
    // Worked example: 1024 of 2048 bytes on disk; the size label shows the total, 2048 / 1024 =
    // "2.00 KB", and the bar reads 1024 of 2048.
    QTest::newRow("partial") << partial << qint64(1024) << STATE_DOWNLOAD_START << "2048" << 2 << "2.00 KB"
                             << "0 KB/S" << true << 2048 << 1024;
    QTest::newRow("finished") << "a.mp4" << qint64(2048) << STATE_DOWNLOAD_FINISHED << "2048" << 4 << "2.00 KB"
                              << "0 KB/S" << true << 2048 << 2048;
    // Without a total the size label shows "0.00 Bytes" and the bar is 0 of 0, though 10 bytes are
    // on disk.
    QTest::newRow("no total yet") << partial << qint64(10) << STATE_DOWNLOAD_START << "" << 2 << "0.00 Bytes"
                                  << "0 KB/S" << true << 0 << 0;
    QTest::newRow("file missing") << partial << qint64(-1) << STATE_DOWNLOAD_START << "2048" << 3 << "已删除"
                                  << "" << false << 100 << 24;
    // Sparse: 3 GiB of 5 GiB on disk; the bar keeps the proportion within its int range.
    QTest::newRow("over 4 GiB") << partial << (qint64(3) << 30) << STATE_DOWNLOAD_START
                                << QString::number(qint64(5) << 30) << 2 << "5.00 GB" << "0 KB/S" << true
                                << int((qint64(5) << 30) / 1024) << int((qint64(3) << 30) / 1024);
}

// Builds a row from a record alone and checks what it shows, then that open and play act only on a
// row in state 4.
void tst_DownloadWidget::restored()
{
    QFETCH(QString, name);
    QFETCH(qint64, onDisk);
    QFETCH(QString, state);
    QFETCH(QString, total);
    QFETCH(int, rowState);
    QFETCH(QString, sizeText);
    QFETCH(QString, speedText);
    QFETCH(bool, openEnabled);
    QFETCH(int, maximum);
    QFETCH(int, value);
    const QString path = DOWNLOAD_DIR + QLatin1Char('/') + name;
    // An onDisk of -1 leaves the path without a file; writeSparse is given no content, only a
    // size.
    if (onDisk >= 0)
        QVERIFY(DownloadTestHost::writeSparse(path, onDisk, QByteArray()));
    // The constructor taking a record and 1 restores a stored download; the URL points at a tag
    // that is never requested.
    DownLoadWidget row({{KEY_FILE_NAME, path},
                        {KEY_FILE_URL, m_host.urlOf("unused")},
                        {KEY_DOWNLOAD_STATE, state},
                        {KEY_FILE_TOTAL_BYTE, total}},
                       1);
    QCOMPARE(row.state(), rowState);
    // The title is compared with the final name even for the partial record, not with the
    // ".kestrune" path.
    QCOMPARE(title(&row), DownloadNames::finalName(path));
    QCOMPARE(text(&row, "teahcer"), sizeText);
    QCOMPARE(text(&row, "demandCount"), speedText);
    QCOMPARE(text(&row, "createTime"), QString());
    QCOMPARE(button(&row, "open")->isEnabled(), openEnabled);
    // Compared as ints; for the over-4-GiB row they are byte counts divided by 1024: 5 GiB gives
    // 5242880 and 3 GiB gives 3145728, where 5368709120 bytes would not fit an int.
    QCOMPARE(bar(&row)->maximum(), maximum);
    QCOMPARE(bar(&row)->value(), value);
    // Nothing is played or opened before the file is complete.
    QSignalSpy play(&row, &DownLoadWidget::sendLocalPlay);
    // The open click comes first for every row; only in state 4 does it reach the opener.
    button(&row, "open")->click();
    QCOMPARE(m_opened.isEmpty(), rowState != 4);
    // On a row in state 4, start plays: sendLocalPlay carries the file path, while the earlier
    // open passed the download folder, not the file.
    if (rowState == 4) {
        button(&row, "start")->click();
        QCOMPARE(play.count(), 1);
        QCOMPARE(play.first().first().toString(), path);
        QCOMPARE(m_opened, QStringList{QString(DOWNLOAD_DIR)});
    }
    // Restoring a row, and clicking on it, sent no request to the server.
    QVERIFY(m_host.demo().server().requests(m_host.pathOf("unused")).isEmpty());
}

// Sizes step by 1024: 1572864 / 1048576 = 1.50 MB and 5368709120 / 1073741824 = 5.00 GB; a
// negative size shows as zero bytes.
void tst_DownloadWidget::formatSize_data()
{
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << -1.0 << "0.00 Bytes";
    QTest::newRow("zero") << 0.0 << "0.00 Bytes";
    QTest::newRow("bytes") << 512.0 << "512.00 Bytes";
    QTest::newRow("1 KB") << 1024.0 << "1.00 KB";
    QTest::newRow("1.5 MB") << 1572864.0 << "1.50 MB";
    QTest::newRow("GB") << 5368709120.0 << "5.00 GB";
}

// formatSize is static, so no row is needed.
void tst_DownloadWidget::formatSize()
{
    QFETCH(double, bytes);
    QFETCH(QString, text);
    QCOMPARE(DownLoadWidget::formatSize(bytes), text);
}

// A new row from a title and a video URL starts downloading by itself, pauses and resumes on
// start, finishes under its final name and then plays on start.
void tst_DownloadWidget::newDownloadPausedResumedPlayed()
{
    const QByteArray bytes = DownloadTestHost::randomBytes(300000);
    const QString url = throttled("row", bytes);
    DownLoadWidget row({{KEY_TITLE, "第 1 课"}, {KEY_VIDEO, url}});
    // The final name is the download folder, the title and ".mp4"; the title shows it from the
    // start, before the file exists.
    const QString finalName = DOWNLOAD_DIR + QStringLiteral("/第 1 课.mp4");
    // State 1 right after construction: the transfer began without a click.
    QCOMPARE(row.state(), 1);
    QCOMPARE(title(&row), finalName);
    QVERIFY(!button(&row, "open")->isEnabled());
    // Waits for the speed label to show a rate, which it has once the transfer reports progress.
    QTRY_VERIFY_WITH_TIMEOUT(text(&row, "demandCount").endsWith(QLatin1String("/S")), kWait);
    // The size label shows the whole size, formatted, while only part is on disk.
    QCOMPARE(text(&row, "teahcer"), DownLoadWidget::formatSize(bytes.size()));
    QVERIFY(!text(&row, "createTime").isEmpty());

    // Start on a running row pauses it: state 2, the speed back to "0 KB/S" and createTime
    // emptied.
    button(&row, "start")->click();
    QCOMPARE(row.state(), 2);
    QCOMPARE(text(&row, "demandCount"), QStringLiteral("0 KB/S"));
    QCOMPARE(text(&row, "createTime"), QString());
    m_host.demo().server().clearFaults();
    button(&row, "start")->click();
    QCOMPARE(row.state(), 1);
    // After the resume the row reaches state 4 and fileName() changes from the partial name to the
    // final one.
    QTRY_COMPARE_WITH_TIMEOUT(row.state(), 4, kWait);
    QCOMPARE(row.fileName(), finalName);
    QVERIFY(button(&row, "open")->isEnabled());
    QCOMPARE(text(&row, "demandCount"), QString());
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    // Two requests: one before the pause, one for the resume.
    QCOMPARE(m_host.demo().server().requests(m_host.pathOf("row")).size(), 2);

    QSignalSpy play(&row, &DownLoadWidget::sendLocalPlay);
    // On the finished row, start plays the final file instead of starting a download.
    button(&row, "start")->click();
    QCOMPARE(play.count(), 1);
    QCOMPARE(play.first().first().toString(), finalName);
}

// A server answering HTTP 500 stops the transfer; the row pauses, names the stop in createTime,
// and completes after a restart once the fault is gone.
void tst_DownloadWidget::interruptionShown()
{
    const QByteArray bytes = DownloadTestHost::randomBytes(5000);
    const QString url = m_host.serve("broken", bytes);
    demo::Fault fault;
    fault.kind = demo::Fault::Http500;
    m_host.demo().server().setFault(m_host.pathOf("broken"), fault);
    DownLoadWidget row({{KEY_TITLE, "broken"}, {KEY_VIDEO, url}});
    // One press goes on: the row is paused as soon as the transfer stops.
    QTRY_COMPARE_WITH_TIMEOUT(row.state(), 2, kWait);
    QCOMPARE(text(&row, "createTime"), QStringLiteral("已中断"));
    m_host.demo().server().clearFaults();
    button(&row, "start")->click();
    QTRY_COMPARE_WITH_TIMEOUT(row.state(), 4, kWait);
    QCOMPARE(DownloadTestHost::readFile(row.fileName()), bytes);
}

// HOME and XDG_DOWNLOAD_DIR move to the small file system, so the new row's partial file is
// written where it runs out of room.
void tst_DownloadWidget::diskFullShown()
{
    // The download folder's file system fills up: the row says so, with the system's reason
    // in its tip, and what was written stays for a resume.
    SmallFileSystem disk(256);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1").arg(disk.error())));
    const QByteArray home = qgetenv("HOME");
    const QByteArray downloads = qgetenv("XDG_DOWNLOAD_DIR");
    // The scope guard puts both variables back on every exit, including a failed QVERIFY or a
    // QSKIP that returns early.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        qputenv("XDG_DOWNLOAD_DIR", downloads);
    });
    qputenv("HOME", disk.path().toUtf8());
    qputenv("XDG_DOWNLOAD_DIR", (disk.path() + QStringLiteral("/Downloads")).toUtf8());
    // The test goes on only if DOWNLOAD_DIR, under the new environment, lies on the small file
    // system; else it would write to the real download folder.
    QVERIFY2(QString(DOWNLOAD_DIR).startsWith(disk.path()), qPrintable(QString(DOWNLOAD_DIR)));
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serve("full", bytes);
    DownLoadWidget row({{KEY_TITLE, "full"}, {KEY_VIDEO, url}});
    QTRY_COMPARE_WITH_TIMEOUT(row.state(), 2, kWait);
    auto* note = row.findChild<QLabel*>(QStringLiteral("createTime"));
    QCOMPARE(note->text(), QStringLiteral("已中断：磁盘已满"));
    // The tip must hold a real reason, not empty and not the generic "Unknown error", so the
    // system's error reached the row.
    QVERIFY(!note->toolTip().isEmpty());
    QVERIFY2(note->toolTip() != QLatin1String("Unknown error"), qPrintable(note->toolTip()));
    const QByteArray kept = DownloadTestHost::readFile(row.fileName());
    // Part of the body is written, not all, and what is there is the body's start, so a resume can
    // append to it.
    QVERIFY(kept.size() > 0 && kept.size() < bytes.size());
    QCOMPARE(kept, bytes.left(kept.size()));
    // Removes the partial file and its record by hand, as they live in the moved download folder.
    QFile::remove(row.fileName());
    ConfigData::getInstance()->removeConfigData(row.fileName());
}

// The download folder itself is a small file system; a partial of 1000 bytes and its record are
// made while it is writable, then it turns read-only before the row resumes.
void tst_DownloadWidget::readOnlyFolderShown()
{
    // A folder that cannot be written is a write failure with the system's reason in the tip,
    // not a file another client writes.
    SmallFileSystem disk(1024, DOWNLOAD_DIR);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1").arg(disk.error())));
    const QString url = m_host.serve("readonly", DownloadTestHost::randomBytes(4000));
    const QString partial = DOWNLOAD_DIR + QStringLiteral("/readonly.mp4.kestrune");
    QVERIFY(DownloadTestHost::writeSparse(partial, 1000, QByteArray()));
    const QJsonObject record{{KEY_FILE_NAME, partial},
                             {KEY_FILE_URL, url},
                             {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                             {KEY_FILE_TOTAL_BYTE, QStringLiteral("4000")}};
    ConfigData::getInstance()->addConfigData(record);
    QVERIFY(disk.remountReadOnly());
    DownLoadWidget row(record, 1);
    button(&row, "start")->click();
    // The resume fails on write; the row pauses in state 2 with the write-failure message in
    // createTime.
    QTRY_COMPARE_WITH_TIMEOUT(text(&row, "createTime"), QStringLiteral("已中断：写入失败"), kWait);
    QCOMPARE(row.state(), 2);
    // The tip names the file and the system's reason; so does the row's own.
    auto* note = row.findChild<QLabel*>(QStringLiteral("createTime"));
    // The tip holds the system's text for EROFS and the partial's path; the row's own tip is the
    // same text.
    QVERIFY2(note->toolTip().contains(QString::fromLocal8Bit(strerror(EROFS))), qPrintable(note->toolTip()));
    QVERIFY2(note->toolTip().contains(partial), qPrintable(note->toolTip()));
    QCOMPARE(row.toolTip(), note->toolTip());
    ConfigData::getInstance()->removeConfigData(partial);
}

// Two ways a row cannot write its partial file: a restored partial that is a symbolic link, and a
// new download whose partial name the file system refuses.
void tst_DownloadWidget::reasonShown_data()
{
    // A row that stops or cannot start says why in its tip, with the file it concerns.
    QTest::addColumn<bool>("restored");  // a stored record's partial, else a new download
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("rowState");
    QTest::addColumn<QString>("where");  // "teahcer" or "createTime": the label with the message
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("because"); // what the tip says of the file
    QTest::newRow("partial is a symbolic link at start") << true << "linked" << 2 << "createTime" << "已中断"
                                                         << "is a symbolic link";
    // Longer than a file name may be: the file system refuses the partial name.
    QTest::newRow("partial cannot be created") << false << QString(90, QChar(0x957F)) << 3 << "teahcer"
                                               << "下载失败" << QString::fromLocal8Bit(strerror(ENAMETOOLONG));
}

// Builds either a restored row over a linked partial or a new row with the given title, waits for
// the message in the named label, then checks the tip names the partial and the reason.
void tst_DownloadWidget::reasonShown()
{
    QFETCH(bool, restored);
    QFETCH(QString, title);
    QFETCH(int, rowState);
    QFETCH(QString, where);
    QFETCH(QString, message);
    QFETCH(QString, because);
    const QByteArray bytes = DownloadTestHost::randomBytes(4000);
    const QString url = m_host.serve("reason", bytes);
    // For the second row, 90 copies of U+957F take 270 bytes in UTF-8, plus 13 for
    // ".mp4.kestrune", past the 255-byte name limit of common Linux file systems.
    const QString partial = DOWNLOAD_DIR + QLatin1Char('/') + title + QStringLiteral(".mp4.kestrune");
    // The link's target lies outside the download folder, in its own temporary folder.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    std::unique_ptr<DownLoadWidget> row;
    if (restored) {
        // The link leads out of the download folder: nothing is written through it.
        QVERIFY(DownloadTestHost::writeSparse(target, 1000, QByteArray("mine")));
        QVERIFY(QFile::link(target, partial));
        const QJsonObject record{{KEY_FILE_NAME, partial},
                                 {KEY_FILE_URL, url},
                                 {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                                 {KEY_FILE_TOTAL_BYTE, QStringLiteral("4000")}};
        ConfigData::getInstance()->addConfigData(record);
        row = std::make_unique<DownLoadWidget>(record, 1);
        // A restored row waits for start; the new row below starts on construction.
        button(row.get(), "start")->click();
    } else {
        row = std::make_unique<DownLoadWidget>(QJsonObject{{KEY_TITLE, title}, {KEY_VIDEO, url}});
    }
    // The label to watch comes from the data row: teahcer for the refused start, createTime for
    // the stop.
    QTRY_COMPARE_WITH_TIMEOUT(text(row.get(), qPrintable(where)), message, kWait);
    QCOMPARE(row->state(), rowState);
    const QString tip = row->toolTip();
    QVERIFY2(tip.contains(partial), qPrintable(tip));
    QVERIFY2(tip.contains(because), qPrintable(tip));
    // The tip stays until the download goes on.
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("createTime"))->toolTip(), tip);
    if (restored)
        QCOMPARE(DownloadTestHost::readFile(target).right(4), QByteArray("mine"));
    ConfigData::getInstance()->removeConfigData(partial);
}

// Two restored rows share one record and one empty partial; the second is refused while the first
// writes, and completes the whole file after the first pauses and its lock file goes.
void tst_DownloadWidget::twoRowsOnePartial()
{
    // Two clients (here two rows of one process) restored the same record: the second row's
    // start finds the partial file being written and says so; it goes on once the first has
    // paused.
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = throttled("shared", bytes);
    const QString partial = DOWNLOAD_DIR + QStringLiteral("/shared.mp4.kestrune");
    QVERIFY(DownloadTestHost::writeSparse(partial, 0, QByteArray()));
    const QJsonObject record{{KEY_FILE_NAME, partial},
                             {KEY_FILE_URL, url},
                             {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                             {KEY_FILE_TOTAL_BYTE, QString()}};
    ConfigData::getInstance()->addConfigData(record);
    DownLoadWidget first(record, 1);
    DownLoadWidget second(record, 1);
    // A restored partial row starts paused, in state 2, and waits for start.
    QCOMPARE(first.state(), 2);
    QCOMPARE(second.state(), 2);
    button(&first, "start")->click();
    QCOMPARE(first.state(), 1);
    // The first row has written bytes, so it holds the partial when the second starts.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, kWait);
    // The second start is refused at once: the row stays in state 2 with the message in
    // createTime.
    button(&second, "start")->click();
    QCOMPARE(second.state(), 2);
    QCOMPARE(text(&second, "createTime"), QStringLiteral("已在别处下载"));

    button(&first, "start")->click();
    QCOMPARE(first.state(), 2);
    m_host.demo().server().clearFaults();
    // The first lets go of the file once what it received is written.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(partial + QStringLiteral(".lock")), kWait);
    button(&second, "start")->click();
    QCOMPARE(second.state(), 1);
    QCOMPARE(text(&second, "createTime"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), 4, kWait);
    // The second row finishes the file from what the first left: the final file holds the whole
    // body, and one record remains for both rows.
    QCOMPARE(DownloadTestHost::readFile(second.fileName()), bytes);
    QCOMPARE(DownloadTestHost::records().size(), 1);
}

// A finished record whose file is gone restores as state 3; start downloads it again under the
// stored name, "(1)" included, and keeps one record.
void tst_DownloadWidget::reDownloadMissingFile()
{
    const QByteArray bytes = DownloadTestHost::randomBytes(3000);
    const QString url = m_host.serve("again", bytes);
    const QString stored = DOWNLOAD_DIR + QStringLiteral("/abc(1).mp4");
    const QJsonObject record{{KEY_FILE_NAME, stored},
                             {KEY_FILE_URL, url},
                             {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
                             {KEY_FILE_TOTAL_BYTE, QStringLiteral("3000")}};
    ConfigData::getInstance()->addConfigData(record);
    DownLoadWidget row(record, 1);
    // State 3 since the stored file does not exist; the record says finished.
    QCOMPARE(row.state(), 3);
    button(&row, "start")->click();
    QCOMPARE(row.state(), 1);
    QCOMPARE(title(&row), stored);
    QTRY_COMPARE_WITH_TIMEOUT(row.state(), 4, kWait);
    QCOMPARE(row.fileName(), stored);
    QCOMPARE(DownloadTestHost::readFile(stored), bytes);
    QCOMPARE(recordCount(stored), 1);
    QCOMPARE(DownloadTestHost::records().size(), 1);
}

// A new row for title "x" whose URL cannot be downloaded fails, while a finished x.mp4 with its
// own record exists; deleting the failed row must leave that file and record as they were.
void tst_DownloadWidget::refusedStartTouchesNoOtherDownload()
{
    // Another download of the same title, finished.
    const QString other = DOWNLOAD_DIR + QStringLiteral("/x.mp4");
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("other");
    file.close();
    ConfigData::getInstance()->addConfigData({{KEY_FILE_NAME, other},
                                              {KEY_FILE_URL, m_host.urlOf("unused")},
                                              {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
                                              {KEY_FILE_TOTAL_BYTE, QStringLiteral("5")}});

    QPointer<DownLoadWidget> row = new DownLoadWidget({{KEY_TITLE, "x"}, {KEY_VIDEO, "ftp://127.0.0.1/x.mp4"}});
    // The ftp URL fails at once: state 3 and the failure message in teahcer, with the bare title
    // instead of a path.
    QCOMPARE(row->state(), 3);
    QCOMPARE(text(row, "teahcer"), QStringLiteral("下载失败"));
    QCOMPARE(title(row), QStringLiteral("x"));
    button(row, "deleteFile")->click();
    // The deleted row destroys itself through deleteLater; QPointer turns null once the QTRY wait
    // runs the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(row.isNull(), kWait);
    QCOMPARE(DownloadTestHost::readFile(other), QByteArray("other"));
    QCOMPARE(recordCount(other), 1);
}

// Delete during a transfer: the row pauses, the partial file and its record go at once, and the
// row destroys itself.
void tst_DownloadWidget::deleteWhileDownloading()
{
    const QString url = throttled("delete", DownloadTestHost::randomBytes(400000));
    QPointer<DownLoadWidget> row = new DownLoadWidget({{KEY_TITLE, "delete"}, {KEY_VIDEO, url}});
    const QString partial = row->fileName();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, kWait);
    QCOMPARE(recordCount(partial), 1);
    button(row, "deleteFile")->click();
    // The state is checked right after the click, before any event runs: the pause, file removal
    // and record removal happen inside the click.
    QCOMPARE(row->state(), 2);
    QVERIFY(!QFile::exists(partial));
    QCOMPARE(recordCount(partial), 0);
    QTRY_VERIFY_WITH_TIMEOUT(row.isNull(), kWait);
    // Checked again after the row is gone, so no write finishing late recreated the partial.
    QVERIFY(!QFile::exists(partial));
}

// A finished record naming a file outside the download folder: open reaches no opener, and delete
// removes the row and its record but not the file.
void tst_DownloadWidget::deleteOnlyInsideDownloadFolder()
{
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("keep.mp4");
    QFile file(victim);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    const QJsonObject record{{KEY_FILE_NAME, victim},
                             {KEY_FILE_URL, m_host.urlOf("unused")},
                             {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
                             {KEY_FILE_TOTAL_BYTE, QStringLiteral("4")}};
    ConfigData::getInstance()->addConfigData(record);
    QPointer<DownLoadWidget> row = new DownLoadWidget(record, 1);
    QCOMPARE(row->state(), 4);
    button(row, "open")->click();
    QVERIFY(m_opened.isEmpty());
    button(row, "deleteFile")->click();
    QTRY_VERIFY_WITH_TIMEOUT(row.isNull(), kWait);
    QCOMPARE(DownloadTestHost::readFile(victim), QByteArray("keep"));
    QCOMPARE(recordCount(victim), 0);
}

// A restored row at DOWNLOAD_ROW_SIZE, shown, has each listed child visible, at its size and
// inside the row, and an icon on each button.
void tst_DownloadWidget::rowAsSeen()
{
    const QString path = DOWNLOAD_DIR + QStringLiteral("/seen.mp4.kestrune");
    QVERIFY(DownloadTestHost::writeSparse(path, 1000, QByteArray()));
    DownLoadWidget row({{KEY_FILE_NAME, path},
                        {KEY_FILE_URL, m_host.urlOf("unused")},
                        {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                        {KEY_FILE_TOTAL_BYTE, QStringLiteral("4000")}},
                       1);
    row.setFixedSize(DOWNLOAD_ROW_SIZE);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // Object names with the size each child must have on screen.
    const QList<QPair<const char*, QSize>> parts{{"title", {400, 22}},     {"progressBar", {450, 2}},
                                                 {"teahcer", {120, 15}},   {"demandCount", {120, 15}},
                                                 {"createTime", {120, 15}}, {"start", {24, 24}},
                                                 {"open", {24, 24}},       {"deleteFile", {24, 24}}};
    for (const auto& part : parts) {
        auto* widget = row.findChild<QWidget*>(QLatin1String(part.first));
        QVERIFY2(widget && widget->isVisible(), part.first);
        QCOMPARE(widget->size(), part.second);
        // Each child's geometry lies within the row's rect, so nothing is cut off at the row's
        // edge.
        QVERIFY2(row.rect().contains(widget->geometry()), part.first);
    }
    // Each button's icon gives a pixmap at 24 by 24.
    for (const char* name : {"start", "open", "deleteFile"})
        QVERIFY2(!button(&row, name)->icon().pixmap(24, 24).isNull(), name);
}

// A path within the title label's width is shown whole; a longer one loses its middle and keeps
// the file name.
void tst_DownloadWidget::titleShowsPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fits");
    QTest::newRow("fits: shown whole") << QStringLiteral("/d/第1讲.mp4") << true;
    // Two downloads of one course differ at the end of their names: the middle of the path
    // goes, the file name stays.
    QTest::newRow("too long: the middle goes")
        << QString(DOWNLOAD_DIR + QStringLiteral("/高等数学 第三章 多元函数微分学 第12讲.mp4")) << false;
}

// The row is shown so the label has its laid-out width before the text is measured.
void tst_DownloadWidget::titleShowsPath()
{
    QFETCH(QString, path);
    QFETCH(bool, fits);
    DownLoadWidget row({{KEY_FILE_NAME, path},
                        {KEY_FILE_URL, m_host.urlOf("unused")},
                        {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
                        {KEY_FILE_TOTAL_BYTE, QStringLiteral("10")}},
                       1);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    auto* label = row.findChild<QLabel*>(QStringLiteral("title"));
    QCOMPARE(label->toolTip(), path);
    const int room = label->contentsRect().width();
    // The data row's fits must match the label's font metrics, so the long path really is too wide
    // in this font.
    QCOMPARE(label->fontMetrics().horizontalAdvance(path) <= room, fits);
    if (fits) {
        QCOMPARE(label->text(), path);
        return;
    }
    // The cut text ends with the file name, holds the ellipsis U+2026 and fits within the label's
    // width.
    QVERIFY2(label->text().endsWith(QStringLiteral("第12讲.mp4")), qPrintable(label->text()));
    QVERIFY(label->text().contains(QChar(0x2026)));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= room);
}

// Each row states the files left in the download folder, the file the row must find, and the total
// in the record.
void tst_DownloadWidget::restoredAfterRename_data()
{
    // Files in the download folder, "name:size:source": the address their attributes name,
    // "ours" (the record's), "other", or none; or "name=other name": a second name of that file.
    QTest::addColumn<QStringList>("onDisk");
    QTest::addColumn<QString>("expected"); // the row's file, empty when it is missing
    QTest::addColumn<QString>("total"); // of the record, empty when not known yet
    QTest::newRow("final name") << QStringList{"ren.mp4:3000:ours"} << "ren.mp4" << "3000";
    // Renamed before the record had its size: the tag alone says which file it is.
    QTest::newRow("size not recorded") << QStringList{"ren.mp4:3000:ours"} << "ren.mp4" << QString();
    // Without a recorded size, a file tagged with another address is not taken as ours.
    QTest::newRow("size not recorded, another address") << QStringList{"ren.mp4:3000:other"} << QString()
                                                        << QString();
    // Without a size and without a tag, nothing tells that ren.mp4 is ours, so the file counts as
    // missing.
    QTest::newRow("size not recorded, untagged") << QStringList{"ren.mp4:3000"} << QString() << QString();
    QTest::newRow("final name taken, numbered") << QStringList{"ren.mp4:4", "ren(1).mp4:3000:ours"} << "ren(1).mp4" << "3000";
    // Both files have 3000 bytes; the tagged one is taken, not the one at the final name.
    QTest::newRow("same-size foreign file, ours numbered") << QStringList{"ren.mp4:3000", "ren(1).mp4:3000:ours"}
                                                            << "ren(1).mp4" << "3000";
    // A matching size alone, without our tag, is not enough: the row's file is missing.
    QTest::newRow("same-size foreign file only") << QStringList{"ren.mp4:3000"} << QString() << "3000";
    QTest::newRow("same size, another address") << QStringList{"ren.mp4:3000:other"} << QString() << "3000";
    // Our tag with 2999 bytes against a total of 3000: not taken.
    QTest::newRow("other size") << QStringList{"ren.mp4:2999:ours"} << QString() << "3000";
    QTest::newRow("nothing") << QStringList() << QString() << "3000";
    // The rename was a second name and the removal of the first, cut between the two.
    QTest::newRow("partial name still on the final file") << QStringList{"ren.mp4:3000:ours", "ren.mp4.kestrune=ren.mp4"}
                                                          << "ren.mp4" << "3000";
    QTest::newRow("partial name still on a numbered file")
        << QStringList{"ren.mp4:4", "ren(1).mp4:3000:ours", "ren.mp4.kestrune=ren(1).mp4"} << "ren(1).mp4" << "3000";
}

// Lays out the files of a row's data, with an empty lock file and an empty tag file beside the
// partial, then restores the record and checks what the row takes as its file.
void tst_DownloadWidget::restoredAfterRename()
{
    // The program ended between the rename of the complete file and the record's update: the
    // record still names the partial file, which is gone, and its lock file and the tag kept
    // beside it (on a disk without attributes) are left; the complete file is there.
    QFETCH(QStringList, onDisk);
    QFETCH(QString, expected);
    QFETCH(QString, total);
    const QString url = m_host.urlOf("unused");
    for (const QString& entry : onDisk) {
        const QStringList names = entry.split(QLatin1Char('='));
        // "a=b" makes a as a hard link to b via ::link, so the partial name and the final name are
        // one file.
        if (names.size() == 2) {
            const QByteArray existing = QFile::encodeName(DOWNLOAD_DIR + QLatin1Char('/') + names.at(1));
            QVERIFY(::link(existing.constData(), QFile::encodeName(DOWNLOAD_DIR + QLatin1Char('/') + names.at(0))) == 0);
            continue;
        }
        const QStringList parts = entry.split(QLatin1Char(':'));
        const QString path = DOWNLOAD_DIR + QLatin1Char('/') + parts.at(0);
        // A sparse file of the given size; the third field, if any, says whose address its tag
        // carries.
        QVERIFY(DownloadTestHost::writeSparse(path, parts.at(1).toLongLong(), QByteArray()));
        const QString source = parts.value(2);
        if (!source.isEmpty())
            QVERIFY(PartialFileTag::write(path, {source == QLatin1String("ours") ? url : m_host.urlOf("other"), "\"v\""}));
    }
    const QString partial = DOWNLOAD_DIR + QStringLiteral("/ren.mp4.kestrune");
    const QString lockFile = partial + QStringLiteral(".lock");
    // Opening WriteOnly creates an empty lock file; the temporary QFile closes it at the end of
    // the statement.
    QVERIFY(QFile(lockFile).open(QIODevice::WriteOnly));
    const QString partialTag = DOWNLOAD_DIR + QStringLiteral("/.ren.mp4.kestrune.orvanto-tag");
    QVERIFY(QFile(partialTag).open(QIODevice::WriteOnly));
    const QJsonObject record{{KEY_FILE_NAME, partial},
                             {KEY_FILE_URL, url},
                             {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                             {KEY_FILE_TOTAL_BYTE, total}};
    ConfigData::getInstance()->addConfigData(record);
    DownLoadWidget row(record, 1);
    // The row found or missed its file without adding a record.
    QCOMPARE(DownloadTestHost::records().size(), 1);
    const QJsonObject stored = DownloadTestHost::records().first().toObject();
    if (expected.isEmpty()) {
        // Missing: state 3, the record unchanged, and the lock and tag files left for the next
        // start.
        QCOMPARE(row.state(), 3);
        QCOMPARE(stored, record);
        QVERIFY(QFileInfo::exists(lockFile)); // the next start of the download takes it
        QVERIFY(QFileInfo::exists(partialTag));
        return;
    }
    const QString finalName = DOWNLOAD_DIR + QLatin1Char('/') + expected;
    // Found: state 4, the row and its record both name the final file as finished, and the lock,
    // the tag and the partial name are removed, the hard-linked one as well.
    QCOMPARE(row.state(), 4);
    QCOMPARE(row.fileName(), finalName);
    QCOMPARE(title(&row), finalName);
    QCOMPARE(stored.value(KEY_FILE_NAME).toString(), finalName);
    QCOMPARE(stored.value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
    QVERIFY2(!QFileInfo::exists(lockFile), "the finished download leaves its lock file behind");
    QVERIFY2(!QFileInfo::exists(partialTag), "the finished download leaves its partial file's tag behind");
    QVERIFY(!QFileInfo::exists(partial));
    QCOMPARE(QFileInfo(finalName).size(), qint64(3000));
}

ORVANTO_TEST_MAIN(tst_DownloadWidget)
#include "tst_downloadwidget.moc"
