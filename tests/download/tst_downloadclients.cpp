// Two clients and one download: the lock that keeps a partial file to the one writing it, in
// one process and in two, a lock an earlier process left, and a partial file whose record was
// lost, taken up only by a download of its own address.

#include "download/disk/downloadnames.h"
#include "download/disk/partialfiletag.h"
#include "download/disk/unrecordeddownloads.h"
#include "download/download.h"
#include "download/httpreply.h"
#include "downloadfixture.h"
#include "platform/filelock.h"
#include "testsupport.h"

#include <QHostInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace downloadtest;

class tst_DownloadClients : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void orphanPartial_data();
    void orphanPartial();
    void twoClientsOnePartial();
    void twoProcessesOnePartial();
    void lockOfAnEarlierProcess();
    void leftoverLocks();

private:
    DownloadTestHost m_host;
};

void tst_DownloadClients::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
}

void tst_DownloadClients::init()
{
    m_host.reset();
}

void tst_DownloadClients::orphanPartial_data()
{
    QTest::addColumn<QString>("source"); // the address the partial file's attributes name
    QTest::addColumn<bool>("resumed");   // else it is left alone and the next name is taken
    QTest::newRow("this address: resumed") << "this" << true;
    QTest::newRow("no attributes: left alone") << "" << false;
    QTest::newRow("another address: left alone") << "other" << false;
}

void tst_DownloadClients::orphanPartial()
{
    // The records were lost (a damaged record file is kept aside and the list starts empty):
    // downloading the same video again takes up the partial file of its name only when the
    // file says it is a part of that very address.
    QFETCH(QString, source);
    QFETCH(bool, resumed);
    const QString tag = QStringLiteral("orphan%1").arg(source);
    const QByteArray bytes = DownloadTestHost::randomBytes(200000);
    const QString url = m_host.serve(tag, bytes);
    const QString partial = cutShort(m_host, url, tag, 70000);
    QVERIFY(!partial.isEmpty());
    ConfigData::getInstance()->removeConfigData(partial);
    const PartialFileTag ours = PartialFileTag::read(partial);
    QCOMPARE(ours.url, url);
    if (source.isEmpty())
        QVERIFY(PartialFileTag::write(partial, {}));
    else if (source == QLatin1String("other"))
        QVERIFY(PartialFileTag::write(partial, {m_host.urlOf("elsewhere"), ours.validator}));
    const QByteArray before = DownloadTestHost::readFile(partial);

    DownLoad second;
    Outcome outcome(&second);
    const QString chosen = second.addTask(QUrl(url), tag);
    const QString next = DOWNLOAD_DIR + QStringLiteral("/%1(1).mp4").arg(tag) + kPartial;
    QCOMPARE(chosen, resumed ? partial : next);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    const QString finalName = DownloadNames::finalName(chosen);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    QCOMPARE(recordOf(finalName).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
    QCOMPARE(DownloadTestHost::records().size(), 1);
    const auto requests = m_host.demo().server().requests(m_host.pathOf(tag));
    QVERIFY(requests.size() >= 2);
    QCOMPARE(requests.last().headers.value("range"), resumed ? QStringLiteral("bytes=70000-") : QStringLiteral("bytes=0-"));
    QCOMPARE(requests.last().headers.value("if-range").isEmpty(), !resumed);
    // A file that is not known to be ours keeps every byte.
    if (!resumed)
        QCOMPARE(DownloadTestHost::readFile(partial), before);
}

void tst_DownloadClients::twoClientsOnePartial()
{
    // Two clients restored one record. While one writes the partial file, the other neither
    // writes it nor takes it up as an orphan; once the first has paused, the second goes on and
    // the first is the one kept out.
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serveThrottled("twice", bytes);
    DownLoad first;
    Outcome firstOutcome(&first);
    const QString partial = first.addTask(QUrl(url), "twice");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 20000, kWait);

    DownLoad second;
    Outcome secondOutcome(&second);
    QCOMPARE(second.resumeTask(QUrl(url), partial), int(HttpReply::Busy));
    {
        // A client whose records do not name the file sees an orphan of this address, but a
        // busy one: it takes the next name.
        const QJsonObject record = recordOf(partial);
        ConfigData::getInstance()->removeConfigData(partial);
        DownLoad other;
        const QString next = other.addTask(QUrl(url), "twice");
        QCOMPARE(next, DOWNLOAD_DIR + QStringLiteral("/twice(1).mp4") + kPartial);
        other.pauseTask(QUrl(url));
        ConfigData::getInstance()->removeConfigData(next);
        QFile::remove(next);
        ConfigData::getInstance()->addConfigData(record);
    }

    first.pauseTask(QUrl(url));
    m_host.demo().server().clearFaults();
    // The first lets go of the file once what it received is written.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(partial + QStringLiteral(".lock")), kWait);
    QCOMPARE(second.resumeTask(QUrl(url), partial), 0);
    QCOMPARE(first.resumeTask(QUrl(url), partial), int(HttpReply::Busy));
    QVERIFY(secondOutcome.wait());
    QCOMPARE(secondOutcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    QCOMPARE(firstOutcome.finished.count() + firstOutcome.interrupted.count(), 0);
    QVERIFY(!QFile::exists(partial + QStringLiteral(".lock")));
    QCOMPARE(DownloadTestHost::records().size(), 1);
}

void tst_DownloadClients::twoProcessesOnePartial()
{
    // Two windows of the program restored one record. The second is refused while the first
    // writes the partial file; once the first has finished, the second's start finds the
    // finished file and its record and takes them, fetching nothing and writing nothing new.
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serve("peer", bytes);
    const QString partial = cutShort(m_host, url, "peer", 20000);
    QVERIFY(!partial.isEmpty());
    QVERIFY(ConfigData::getInstance()->flush()); // the other client reads the record
    demo::Fault slow;
    slow.kind = demo::Fault::Throttle;
    slow.bytesPerSecond = 50 * 1024;
    m_host.demo().server().setFault(m_host.pathOf("peer"), slow);

    QProcess peer;
    // What the client says on its error channel (its log, a sanitizer's report) is in this log.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto end = qScopeGuard([&peer] {
        peer.kill();
        peer.waitForFinished(kWait);
    });
    peer.start(peerProgram(), {url, partial});
    QVERIFY2(peer.waitForStarted(kWait), qPrintable(peer.errorString()));
    QByteArray told;
    QTRY_VERIFY_WITH_TIMEOUT((told += peer.readAllStandardOutput()).contains("writing") || peer.state() != QProcess::Running,
                             kWait);
    QVERIFY2(peer.state() == QProcess::Running, told + peer.readAllStandardError().right(3000));

    DownLoad second;
    Outcome outcome(&second);
    QCOMPARE(second.resumeTask(QUrl(url), partial), int(HttpReply::Busy));
    m_host.demo().server().clearFaults();
    QVERIFY(peer.waitForFinished(kWait));
    QCOMPARE(peer.exitCode(), 0);
    const QString finalName = DownloadNames::finalName(partial);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    const int requests = m_host.demo().server().requests(m_host.pathOf("peer")).size();

    QCOMPARE(second.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(outcome.finished.first().first().toString(), finalName);
    QCOMPARE(m_host.demo().server().requests(m_host.pathOf("peer")).size(), requests);
    QVERIFY(!QFile::exists(partial));
    QCOMPARE(QDir(DOWNLOAD_DIR).entryList(QDir::Files), QStringList{QFileInfo(finalName).fileName()});
    QVERIFY(ConfigData::getInstance()->flush());
    ConfigData reread;
    reread.loadConfig();
    const QJsonArray records = reread.getConfigData();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().toObject().value(KEY_FILE_NAME).toString(), finalName);
    QCOMPARE(records.first().toObject().value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
}

void tst_DownloadClients::lockOfAnEarlierProcess()
{
    // The client was killed while it wrote the partial file, and the next one started under
    // the same process id (as in a sandbox of its own): the lock it left is no one's.
    const QByteArray bytes = DownloadTestHost::randomBytes(200000);
    const QString url = m_host.serve("earlier", bytes);
    const QString partial = cutShort(m_host, url, "earlier", 50000);
    QVERIFY(!partial.isEmpty());
    QFile lock(partial + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                            + QCoreApplication::applicationName().toUtf8() + '\n' + QHostInfo::localHostName().toUtf8()
                            + '\n';
    QCOMPARE(lock.write(text), qint64(text.size()));
    lock.close();

    DownLoad manager;
    Outcome outcome(&manager);
    QCOMPARE(manager.resumeTask(QUrl(url), partial), 0);
    QVERIFY(outcome.wait());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(DownloadTestHost::readFile(DownloadNames::finalName(partial)), bytes);
    QVERIFY(!lock.exists());
}

void tst_DownloadClients::leftoverLocks()
{
    // A client killed while it wrote a partial file leaves that file's lock file: the next
    // start removes it, and keeps the lock file of a download being written and other files.
    const QString dir = DOWNLOAD_DIR;
    const QString left = dir + QStringLiteral("/left.mp4.kestrune.lock");
    const QString other = dir + QStringLiteral("/notes.lock");
    QVERIFY(QFile(left).open(QIODevice::WriteOnly));
    QVERIFY(QFile(other).open(QIODevice::WriteOnly));
    platform::FileLock held(dir + QStringLiteral("/held.mp4.kestrune.lock"), platform::FileLock::RemovedOnUnlock);
    QVERIFY(held.tryLock());
    QVERIFY(UnrecordedDownloads::find(dir, *ConfigData::getInstance()).isEmpty());
    QVERIFY(!QFile::exists(left));
    QVERIFY(QFile::exists(held.path()));
    QVERIFY(QFile::exists(other));
}

ORVANTO_TEST_MAIN(tst_DownloadClients)
#include "tst_downloadclients.moc"
