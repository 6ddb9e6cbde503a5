// The download manager and its transfers against the demo platform: new downloads, pause and
// resume, restart from a record and a partial file, the result codes, addresses and files that
// are refused, the records while the records' disk is full, and the texts of the progress.

#include "download/disk/downloadnames.h"
#include "download/download.h"
#include "download/httpreply.h"
#include "downloadfixture.h"
#include "smallfilesystem.h"
#include "testsupport.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace downloadtest;

class tst_Download : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void newDownload_data();
    void newDownload();
    void pauseAndResume();
    void restartFromRecord_data();
    void restartFromRecord();
    void pauseCodes();
    void deleteManagerMidTransfer();
    void refused_data();
    void refused();
    void recordFolderFull();
    void formatTime_data();
    void formatTime();
    void formatSpeed_data();
    void formatSpeed();

private:
    DownloadTestHost m_host;
};

void tst_Download::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
}

void tst_Download::init()
{
    m_host.reset();
}

void tst_Download::newDownload_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("fileName"); // in the download folder
    QTest::newRow("plain") << "数学 第1课" << 300000 << "数学 第1课.mp4";
    QTest::newRow("title with a path") << "../../outside" << 2000 << "_._outside.mp4";
}

void tst_Download::newDownload()
{
    QFETCH(QString, title);
    QFETCH(int, size);
    QFETCH(QString, fileName);
    const QByteArray bytes = DownloadTestHost::randomBytes(size);
    const QString url = m_host.serve(QTest::currentDataTag(), bytes);
    DownLoad manager;
    Outcome outcome(&manager);
    QSignalSpy progress(&manager, &DownLoad::Update);

    const QString partial = manager.addTask(QUrl(url), title);
    const QString finalName = DOWNLOAD_DIR + QLatin1Char('/') + fileName;
    QCOMPARE(partial, finalName + kPartial);
    QCOMPARE(recordOf(partial).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_START);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.interrupted.count(), 0);
    QCOMPARE(outcome.finished.first().first().toString(), finalName);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    QVERIFY(!QFile::exists(partial));
    const QJsonObject record = recordOf(finalName);
    QCOMPARE(record.value(KEY_FILE_NAME).toString(), finalName);
    QCOMPARE(record.value(KEY_FILE_URL).toString(), url);
    QCOMPARE(record.value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
    QCOMPARE(record.value(KEY_FILE_TOTAL_BYTE).toString(), QString::number(size));
    QCOMPARE(DownloadTestHost::records().size(), 1);

    const auto requests = m_host.demo().server().requests(m_host.pathOf(QTest::currentDataTag()));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().headers.value("range"), QStringLiteral("bytes=0-"));
    QCOMPARE(requests.first().headers.value("accept-encoding"), QStringLiteral("identity"));
    for (const QList<QVariant>& report : progress) {
        QVERIFY(report.at(1).toString().endsWith(QLatin1String("/S")));
        QCOMPARE(report.at(4).toLongLong(), qint64(size));
    }
}

void tst_Download::pauseAndResume()
{
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serveThrottled("pause", bytes);

    DownLoad manager;
    Outcome outcome(&manager);
    const QString partial = manager.addTask(QUrl(url), "pause");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 20000, kWait);
    QCOMPARE(manager.pauseTask(QUrl(url)), 0);
    const qint64 paused = QFileInfo(partial).size();
    QVERIFY(paused > 0 && paused < bytes.size());
    QCOMPARE(DownloadTestHost::readFile(partial), bytes.left(int(paused)));
    QCOMPARE(recordOf(partial).value(KEY_FILE_TOTAL_BYTE).toString(), QString::number(bytes.size()));

    m_host.demo().server().clearFaults();
    QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    const auto requests = m_host.demo().server().requests(m_host.pathOf("pause"));
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).headers.value("range"), QStringLiteral("bytes=%1-").arg(paused));
    QVERIFY(!requests.at(1).headers.value("if-range").isEmpty());
}

void tst_Download::restartFromRecord_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<QStringList>("ranges"); // asked for, in order
    QTest::newRow("half on disk") << qint64(200000) << qint64(100000) << QStringList{"bytes=100000-"};
    QTest::newRow("nothing on disk") << qint64(5000) << qint64(0) << QStringList{"bytes=0-"};
    // The record does not say which version the bytes are: they are fetched again.
    QTest::newRow("all on disk, version unknown") << qint64(5000) << qint64(5000)
                                                  << QStringList{"bytes=5000-", "bytes=0-"};
    // Sparse files: the first 4 GiB are holes on both sides.
    const qint64 large = (qint64(4) << 30) + 100000;
    QTest::newRow("over 4 GiB") << (qint64(4) << 30) + 300000 << large
                                << QStringList{QStringLiteral("bytes=%1-").arg(large)};
}

void tst_Download::restartFromRecord()
{
    QFETCH(qint64, size);
    QFETCH(qint64, onDisk);
    QFETCH(QStringList, ranges);
    const QString tag = QStringLiteral("restart%1").arg(QTest::currentDataTag()).remove(QRegularExpression("[^a-z0-9]"));
    const bool large = size > (qint64(1) << 31);
    const QByteArray tail = DownloadTestHost::randomBytes(int(large ? size - onDisk + 50000 : size));
    const QString url = large ? m_host.serveSparse(tag, size, tail) : m_host.serve(tag, tail);
    QVERIFY(!url.isEmpty());
    const QString partial = DOWNLOAD_DIR + QStringLiteral("/%1.mp4").arg(tag) + kPartial;
    if (large) {
        QVERIFY(DownloadTestHost::writeSparse(partial, onDisk, tail.left(50000)));
    } else {
        QFile file(partial);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(tail.left(int(onDisk))), onDisk);
    }
    ConfigData::getInstance()->addConfigData({{KEY_FILE_NAME, partial},
                                              {KEY_FILE_URL, url},
                                              {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_START},
                                              {KEY_FILE_TOTAL_BYTE, QString()}});

    DownLoad manager;
    Outcome outcome(&manager);
    QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    const QString finalName = DownloadNames::finalName(partial);
    QCOMPARE(QFileInfo(finalName).size(), size);
    QVERIFY(!QFile::exists(partial));
    QFile file(finalName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.seek(size - tail.size()));
    QCOMPARE(file.read(tail.size()), tail);
    const QJsonObject record = recordOf(finalName);
    QCOMPARE(record.value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
    QCOMPARE(record.value(KEY_FILE_TOTAL_BYTE).toString(), QString::number(size));
    QCOMPARE(DownloadTestHost::records().size(), 1);
    QCOMPARE(rangesAsked(m_host, tag), ranges.join(QLatin1Char(' ')));
}

void tst_Download::pauseCodes()
{
    const QByteArray bytes = DownloadTestHost::randomBytes(1000);
    const QString url = m_host.serve("codes", bytes);
    HttpReply reply{QUrl(url)};
    QCOMPARE(reply.pause(), int(HttpReply::NotStarted));
    QCOMPARE(reply.state(), int(HttpReply::StateNew));
    QSignalSpy finished(&reply, &HttpReply::sendFinished);
    QCOMPARE(reply.downLoad("codes"), 0);
    QCOMPARE(reply.downLoad("codes"), int(HttpReply::AlreadyDownloading));
    QCOMPARE(reply.pause(), 0);
    QCOMPARE(reply.pause(), int(HttpReply::AlreadyPaused));
    QCOMPARE(reply.state(), int(HttpReply::StatePaused));
    QCOMPARE(reply.downLoad(QString()), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWait);
    QCOMPARE(reply.pause(), 0);
    QCOMPARE(reply.restart(reply.getFileName()), 0);
    QCOMPARE(reply.downLoad("codes"), 0);
    QCOMPARE(reply.state(), int(HttpReply::StateFinished));
    QCOMPARE(DownloadTestHost::readFile(reply.getFileName()), bytes);
}

void tst_Download::deleteManagerMidTransfer()
{
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serveThrottled("gone", bytes, 64 * 1024);
    auto* manager = new DownLoad;
    const QString partial = manager->addTask(QUrl(url), "gone");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, kWait);
    delete manager;
    // The bytes written stay for a later resume; the record still names them.
    const qint64 kept = QFileInfo(partial).size();
    QCOMPARE(DownloadTestHost::readFile(partial), bytes.left(int(kept)));
    QCOMPARE(recordOf(partial).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_START);
}

void tst_Download::refused_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fileName"); // resumed; empty: a new download
    QTest::addColumn<bool>("link");        // fileName is a link in the folder to a file outside it
    QTest::newRow("file address") << "file:///etc/passwd" << QString() << false;
    QTest::newRow("ftp address") << "ftp://127.0.0.1/a.mp4" << QString() << false;
    QTest::newRow("resume outside the folder") << "http://127.0.0.1:1/a.mp4" << "/tmp/elsewhere.mp4.kestrune" << false;
    QTest::newRow("resume into a sub-folder") << "http://127.0.0.1:1/a.mp4" << "sub/a.mp4.kestrune" << false;
    QTest::newRow("resume a link in the folder") << "http://127.0.0.1:1/a.mp4" << "a.mp4.kestrune" << true;
}

void tst_Download::refused()
{
    QFETCH(QString, url);
    QFETCH(QString, fileName);
    QFETCH(bool, link);
    DownLoad manager;
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("target"));
    if (fileName.isEmpty()) {
        QCOMPARE(manager.addTask(QUrl(url), "title"), QString());
    } else {
        const QString path = fileName.startsWith('/') ? fileName : DOWNLOAD_DIR + QLatin1Char('/') + fileName;
        if (link) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
            file.close();
            QVERIFY(QFile::link(target, path));
        }
        QCOMPARE(manager.resumeTask(QUrl(url), path), int(HttpReply::NotDownloadable));
        if (link)
            QVERIFY(QFile::remove(path));
        QVERIFY(!QFile::exists(path));
    }
    if (link)
        QCOMPARE(DownloadTestHost::readFile(target), QByteArray("kept"));
    QVERIFY(DownloadTestHost::records().isEmpty());
    QVERIFY(QDir(DOWNLOAD_DIR).isEmpty());
}

void tst_Download::recordFolderFull()
{
    // The records' file system fills up while a download runs: the download still ends, the
    // record file keeps the earlier records whole, and the user is told once.
    SmallFileSystem disk(256);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1").arg(disk.error())));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", disk.path().toUtf8());
    ConfigData* store = ConfigData::getInstance();
    store->loadConfig();
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", dataHome);
        ConfigData::getInstance()->loadConfig();
    });
    for (int i = 0; i < 30; ++i)
        store->addConfigData({{KEY_FILE_NAME, DOWNLOAD_DIR + QStringLiteral("/earlier %1.mp4").arg(i)},
                              {KEY_FILE_URL, QStringLiteral("http://127.0.0.1/%1.mp4").arg(i)},
                              {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
                              {KEY_FILE_TOTAL_BYTE, QStringLiteral("1000")}});
    QVERIFY(store->flush());
    const QByteArray before = DownloadTestHost::readFile(store->filePath());
    QVERIFY(before.contains("earlier 29.mp4"));
    QSignalSpy failed(store, &ConfigData::writeFailed);

    const QByteArray bytes = DownloadTestHost::randomBytes(100000);
    const QString url = m_host.serve("full", bytes);
    QVERIFY(disk.fill());
    DownLoad manager;
    Outcome outcome(&manager);
    const QString partial = manager.addTask(QUrl(url), "full");
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    QVERIFY(!store->flush());
    QCOMPARE(DownloadTestHost::readFile(store->filePath()), before);
    QCOMPARE(failed.count(), 1);
    // The records are all still held, and reach the disk once there is room again.
    QCOMPARE(recordOf(partial).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
    QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
    store->addConfigData(recordOf(partial));
    QVERIFY(store->flush());
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(reread.getConfigData().size(), 31);
}

void tst_Download::formatTime_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0s";
    QTest::newRow("negative") << -5 << "0s";
    QTest::newRow("59") << 59 << "59s";
    QTest::newRow("60") << 60 << "1m";
    QTest::newRow("61") << 61 << "1m 1s";
    QTest::newRow("125") << 125 << "2m 5s";
    QTest::newRow("3600") << 3600 << "1h";
    QTest::newRow("3601") << 3601 << "1h 1s";
    QTest::newRow("3725") << 3725 << "1h 2m 5s";
    QTest::newRow("86399") << 86399 << "23h 59m 59s";
    QTest::newRow("86400") << 86400 << "1d";
    QTest::newRow("90061") << 90061 << "1d 1h 1m 1s";
}

void tst_Download::formatTime()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(DownLoad::formatTime(seconds), text);
}

void tst_Download::formatSpeed_data()
{
    QTest::addColumn<double>("speed");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << 512.0 << "512.00 Bytes/S";
    QTest::newRow("just below KB") << 1023.99 << "1023.99 Bytes/S";
    QTest::newRow("1 KB") << 1024.0 << "1.00 KB/S";
    QTest::newRow("12.5 KB") << 12800.0 << "12.50 KB/S";
    QTest::newRow("1 MB") << 1048576.0 << "1.00 MB/S";
    QTest::newRow("1 GB") << 1073741824.0 << "1.00 GB/S";
}

void tst_Download::formatSpeed()
{
    QFETCH(double, speed);
    QFETCH(QString, text);
    QCOMPARE(DownLoad::formatSpeed(speed), text);
}

ORVANTO_TEST_MAIN(tst_Download)
#include "tst_download.moc"
