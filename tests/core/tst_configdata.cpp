#include "configdata.h"
#include "constants.h"
#include "platform/paths.h"
#include "platform/filelock.h"
#include "peakmemory.h"
#include "rundelaymeter.h"
#include "timebounds.h"
#include "testsupport.h"
#include "../download/smallfilesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString dataDir()
{
    return platform::localAppDataDir() + QLatin1Char('/') + APP_TITLE;
}

QString recordFile()
{
    return dataDir() + QStringLiteral("config.json");
}

QJsonObject record(const QString& fileName, const QString& state = STATE_DOWNLOAD_START)
{
    return { { KEY_FILE_NAME, fileName }, { KEY_FILE_URL, QStringLiteral("http://127.0.0.1/v.mp4") },
             { KEY_DOWNLOAD_STATE, state }, { KEY_FILE_TOTAL_BYTE, QString() } };
}

QStringList fileNames(const QJsonArray& records)
{
    QStringList names;
    for (const QJsonValue& r : records)
        names << r.toObject().value(KEY_FILE_NAME).toString();
    return names;
}

QByteArray recordFileText()
{
    QFile file(recordFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file names the record file holds now, in their order.
QStringList namesOnDisk()
{
    const QJsonDocument document = QJsonDocument::fromJson(recordFileText());
    return fileNames(document.object().value(KEY_CONFIG_DATA).toArray());
}

// A client process that holds the record file's lock from ready() to release(), or until it
// is killed.
class LockHolder
{
public:
    LockHolder()
    {
        QDir().mkpath(dataDir());
        if (::pipe(m_ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_ready[0]);
            ::close(m_release[1]);
            platform::FileLock lock(recordFile() + QStringLiteral(".lock"));
            const char state = lock.tryLock(0) ? 'y' : 'n';
            (void)!::write(m_ready[1], &state, 1);
            char done;
            (void)!::read(m_release[0], &done, 1);
            ::_exit(0);
        }
        ::close(m_ready[1]);
        ::close(m_release[0]);
    }
    ~LockHolder()
    {
        release();
        ::close(m_ready[0]);
    }
    // True once the child holds the lock.
    bool ready()
    {
        char state = 0;
        return m_pid > 0 && ::read(m_ready[0], &state, 1) == 1 && state == 'y';
    }
    void release()
    {
        if (m_pid <= 0)
            return;
        ::close(m_release[1]);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    void kill()
    {
        ::kill(m_pid, SIGKILL);
        release();
    }

private:
    int m_ready[2] = { -1, -1 };
    int m_release[2] = { -1, -1 };
    pid_t m_pid = -1;
};

// Opens the write end of a FIFO when nothing else has done so within 10 s: a reader that
// waits for a writer is let go, and said to have waited.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QString& path)
        : m_path(QFile::encodeName(path))
        , m_thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_cancelled.wait_for(lock, std::chrono::seconds(10), [this] { return m_done; }))
                return;
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                m_freed = true;
                ::close(fd);
            }
        })
    {
    }
    ~FifoWatchdog() { stop(); }
    // Ends the watch; true when it had to let a reader go.
    bool stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cancelled.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        return m_freed;
    }

private:
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_cancelled;
    bool m_done = false;
    bool m_freed = false;
    std::thread m_thread;
};

// Entries beside the record file whose names start with its own and go on with suffix.
QStringList besideRecordFile(const QString& suffix)
{
    const QFileInfo records(recordFile());
    return records.dir().entryList({ records.fileName() + suffix }, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

// Runs body in a child process of its own, which ends at once after it; true when it got
// that far.
template<typename Body>
bool inChildProcess(Body body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void writeRecordFile(const QByteArray& content)
{
    QDir().mkpath(dataDir());
    QFile file(recordFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

class tst_ConfigData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void cleanup();
    void firstStart();
    void changes_data();
    void changes();
    void roundTrip();
    void malformedFile_data();
    void malformedFile();
    void unreadableFile();
    void notPlainFile_data();
    void notPlainFile();
    void twoStores_data();
    void twoStores();
    void concurrentClients();
    void lockHeldElsewhere();
    void deadHolder_data();
    void deadHolder();
    void otherClientFinished_data();
    void otherClientFinished();
    void changeCostAtScale();
    void staleTemporaryCopy();
    void secondCorruption();
    void saveEndsStore();
    void saveAtExit();
    void fullDisk_data();
    void fullDisk();
};

void tst_ConfigData::cleanup()
{
    QFile::remove(recordFile());
    const QFileInfo records(recordFile());
    for (const QString& copy : records.dir().entryList({records.fileName() + QStringLiteral(".bad*")}))
        QFile::remove(records.dir().filePath(copy));
    QDir(dataDir()).removeRecursively();
}

void tst_ConfigData::firstStart()
{
    ConfigData* store = ConfigData::getInstance();
    store->loadConfig();
    QCOMPARE(store->filePath(), recordFile());
    QVERIFY(QFileInfo(dataDir()).isDir());
    QVERIFY(!QFile::exists(recordFile()));
    QVERIFY(store->getConfigData().isEmpty());

    store->saveConfig();
    QFile file(recordFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("{\n    \"ConfigData\": [\n    ]\n}\n"));
    QVERIFY(QDir(dataDir()).isEmpty());
}

void tst_ConfigData::changes_data()
{
    // "+name" adds a record (state = the step's index), "-name" removes by name, "~old>new"
    // replaces the record of old by one of new.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("states");
    const QString a = QStringLiteral("/d/课程一.mp4");
    const QString b = QStringLiteral("/d/b.mp4");
    QTest::newRow("appended in order") << QStringList{ "+" + a, "+" + b } << QStringList{ a, b }
                                       << QStringList{ "0", "1" };
    QTest::newRow("finished replaces partial at its place")
        << QStringList{ "+" + a + ".kestrune", "+" + b, "+" + a } << QStringList{ a, b } << QStringList{ "2", "1" };
    QTest::newRow("partial replaces finished") << QStringList{ "+" + a, "+" + a + ".kestrune" }
                                               << QStringList{ a + ".kestrune" } << QStringList{ "1" };
    QTest::newRow("remove by final path") << QStringList{ "+" + a + ".kestrune", "+" + b, "-" + a }
                                          << QStringList{ b } << QStringList{ "1" };
    QTest::newRow("remove by partial path") << QStringList{ "+" + a, "-" + a + ".kestrune" } << QStringList{}
                                            << QStringList{};
    QTest::newRow("a suffix inside a name is removed too")
        << QStringList{ "+/d/x.kestrune.mp4", "+" + b, "+/d/x.mp4" } << QStringList{ "/d/x.mp4", b }
        << QStringList{ "2", "1" };
    QTest::newRow("remove by a name with the suffix inside")
        << QStringList{ "+/d/x.mp4.kestrune", "-/d/x.kestrune.mp4" } << QStringList{} << QStringList{};
    QTest::newRow("renamed onto the first record")
        << QStringList{ "+" + a, "+" + b + ".kestrune", "~" + b + ".kestrune>" + a } << QStringList{ a }
        << QStringList{ "2" };
    QTest::newRow("no file name ignored") << QStringList{ "+" } << QStringList{} << QStringList{};
    QTest::newRow("remove unknown") << QStringList{ "+" + b, "-/d/none.mp4" } << QStringList{ b }
                                    << QStringList{ "0" };
}

void tst_ConfigData::changes()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, states);
    ConfigData store;
    store.loadConfig();
    for (int i = 0; i < steps.size(); ++i) {
        const QString name = steps.at(i).mid(1);
        if (steps.at(i).startsWith(QLatin1Char('+')))
            store.addConfigData(record(name, QString::number(i)));
        else if (steps.at(i).startsWith(QLatin1Char('~')))
            store.replaceConfigData(name.section(QLatin1Char('>'), 0, 0),
                                    record(name.section(QLatin1Char('>'), 1), QString::number(i)));
        else
            store.removeConfigData(name);
    }
    QCOMPARE(fileNames(store.getConfigData()), expected);
    QStringList seenStates;
    for (const QJsonValue& r : store.getConfigData())
        seenStates << r.toObject().value(KEY_DOWNLOAD_STATE).toString();
    QCOMPARE(seenStates, states);

    // Every change reaches the disk without a save.
    QTRY_COMPARE_WITH_TIMEOUT(namesOnDisk(), expected, 10000);
    store.flush();
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(reread.getConfigData(), store.getConfigData());
}

void tst_ConfigData::roundTrip()
{
    QJsonArray written;
    {
        ConfigData store;
        store.loadConfig();
        for (int i = 0; i < 400; ++i) {
            QJsonObject r = record(QStringLiteral("/下载/第%1课 数学（上）.mp4").arg(i), STATE_DOWNLOAD_FINISHED);
            r.insert(KEY_FILE_TOTAL_BYTE, QString::number(1000000 + i));
            store.addConfigData(r);
        }
        written = store.getConfigData();
    }
    QCOMPARE(written.size(), 400);
    // The file is the records in Qt's indented form.
    QCOMPARE(recordFileText(), QJsonDocument(QJsonObject{ { KEY_CONFIG_DATA, written } }).toJson());
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(reread.getConfigData(), written);
}

void tst_ConfigData::malformedFile_data()
{
    // A file that cannot be read whole is kept aside; the records that can be used are kept.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("kept");
    const QByteArray longName = "/d/" + QByteArray(300, 'n') + ".mp4";
    QByteArray longPath = "/d";
    for (int i = 0; i < 20; ++i)
        longPath += "/" + QByteArray(250, 'p');
    const QByteArray huge(1 << 20, 'h');
    QTest::newRow("not json") << QByteArray("{\"ConfigData\": [") << QStringList{};
    QTest::newRow("array at top") << QByteArray("[{\"FileName\": \"a\"}]") << QStringList{};
    QTest::newRow("records not an array") << QByteArray("{\"ConfigData\": {\"FileName\": \"a\"}}") << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    QTest::newRow("binary") << QByteArray("\xff\xfe\0\x01", 4) << QStringList{};
    QTest::newRow("records that are not objects")
        << QByteArray("{\"ConfigData\": [1, \"/d/x.mp4\", null, [], {\"FileName\": \"/d/a.mp4\"}]}")
        << QStringList{ "/d/a.mp4" };
    QTest::newRow("a name longer than a file name may be")
        << QByteArray("{\"ConfigData\": [{\"FileName\": \"" + longName + "\"}, {\"FileName\": \"/d/a.mp4\"}]}")
        << QStringList{ "/d/a.mp4" };
    QTest::newRow("a path longer than a path may be")
        << QByteArray("{\"ConfigData\": [{\"FileName\": \"/d/a.mp4\"}, {\"FileName\": \"" + longPath + ".mp4\"}]}")
        << QStringList{ "/d/a.mp4" };
    QTest::newRow("a name one byte longer than a file name may be")
        << QByteArray("{\"ConfigData\": [{\"FileName\": \"/d/" + QByteArray(NAME_MAX + 1, 'n')
                      + "\"}, {\"FileName\": \"/d/a.mp4\"}]}")
        << QStringList{ "/d/a.mp4" };
    QTest::newRow("a name of 1 MB")
        << QByteArray("{\"ConfigData\": [{\"FileName\": \"/d/" + huge + ".mp4\"}, {\"FileName\": \"/d/a.mp4\"}]}")
        << QStringList{ "/d/a.mp4" };
    QTest::newRow("an address of 1 MB")
        << QByteArray("{\"ConfigData\": [{\"FileName\": \"/d/a.mp4\", \"FileUrl\": \"http://h/" + huge + "\"}]}")
        << QStringList{};
}

void tst_ConfigData::malformedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, kept);
    writeRecordFile(content);
    ConfigData store;
    store.loadConfig();
    QCOMPARE(fileNames(store.getConfigData()), kept);
    // The unreadable file is kept aside, not lost.
    QFile aside(store.unreadableCopy());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), content);

    // The next change writes a valid file again, with the records kept.
    store.addConfigData(record(QStringLiteral("/d/b.mp4")));
    QVERIFY(store.flush());
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(fileNames(reread.getConfigData()), kept + QStringList{ "/d/b.mp4" });
    QCOMPARE(reread.unreadableCopy(), QString());
}

void tst_ConfigData::unreadableFile()
{
    // Something that cannot even be opened as a file (this runs as root, which reads any
    // file): it is moved aside whole, and the next write makes the file anew.
    QVERIFY(QDir().mkpath(recordFile() + QStringLiteral("/inside")));
    ConfigData store;
    store.loadConfig();
    QVERIFY(store.getConfigData().isEmpty());
    QVERIFY(!store.unreadableCopy().isEmpty());
    QVERIFY(QFileInfo(store.unreadableCopy() + QStringLiteral("/inside")).isDir());

    store.addConfigData(record(QStringLiteral("/d/a.mp4")));
    QVERIFY(store.flush());
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(fileNames(reread.getConfigData()), QStringList{ "/d/a.mp4" });
    QDir(store.unreadableCopy()).removeRecursively();
}

void tst_ConfigData::twoStores_data()
{
    // Two clients on one file, both started from it: "A+name" adds (or replaces) a record in
    // store A, "B-name" removes one from B, "A!" saves A at its close.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("an idle client's close keeps the other's record")
        << QStringList{} << QStringList{ "B+/d/x.mp4", "A!" } << QStringList{ "/d/x.mp4" };
    QTest::newRow("both add")
        << QStringList{ "/d/a.mp4" } << QStringList{ "A+/d/b.mp4", "B+/d/c.mp4", "A+/d/d.mp4", "B!", "A!" }
        << QStringList{ "/d/a.mp4", "/d/b.mp4", "/d/c.mp4", "/d/d.mp4" };
    QTest::newRow("a removal stays removed")
        << QStringList{ "/d/a.mp4", "/d/b.mp4" } << QStringList{ "B-/d/a.mp4", "A+/d/c.mp4", "A!", "B!" }
        << QStringList{ "/d/b.mp4", "/d/c.mp4" };
    QTest::newRow("a finished download keeps its place")
        << QStringList{ "/d/a.mp4.kestrune", "/d/b.mp4" } << QStringList{ "A+/d/c.mp4", "B+/d/a.mp4", "A!" }
        << QStringList{ "/d/a.mp4", "/d/b.mp4", "/d/c.mp4" };
    QTest::newRow("a record both remove")
        << QStringList{ "/d/a.mp4", "/d/b.mp4" } << QStringList{ "A-/d/a.mp4", "B-/d/a.mp4", "B!", "A!" }
        << QStringList{ "/d/b.mp4" };
}

void tst_ConfigData::twoStores()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    {
        ConfigData earlier;
        earlier.loadConfig();
        for (const QString& name : before)
            earlier.addConfigData(record(name));
    }
    // Saving ends a store with a deferred delete, which these owners take over.
    const auto a = std::make_unique<ConfigData>();
    a->loadConfig();
    const auto b = std::make_unique<ConfigData>();
    b->loadConfig();
    for (const QString& step : steps) {
        ConfigData& store = step.startsWith(QLatin1Char('A')) ? *a : *b;
        const QString name = step.mid(2);
        if (step.at(1) == QLatin1Char('+'))
            store.addConfigData(record(name));
        else if (step.at(1) == QLatin1Char('-'))
            store.removeConfigData(name);
        else
            store.saveConfig();
        // The clients' records go in the order their writes reach the disk: one step at a time.
        store.flush();
    }
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(fileNames(reread.getConfigData()), expected);
}

void tst_ConfigData::concurrentClients()
{
    // Two client processes adding records at the same time lose none of them.
    constexpr int kEach = 40;
    const auto client = [](const char* name) {
        return [name] {
            ConfigData store;
            store.loadConfig();
            for (int i = 0; i < kEach; ++i)
                store.addConfigData(record(QStringLiteral("/d/%1 %2.mp4").arg(QLatin1String(name)).arg(i)));
        };
    };
    QDir().mkpath(dataDir());
    const pid_t first = ::fork();
    if (first == 0) {
        client("first")();
        ::_exit(0);
    }
    QVERIFY(inChildProcess(client("second")));
    int status = 0;
    QCOMPARE(::waitpid(first, &status, 0), first);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(reread.getConfigData().size(), 2 * kEach);
    // Neither left the lock held.
    platform::FileLock lock(recordFile() + QStringLiteral(".lock"));
    QVERIFY(lock.tryLock(0));
}

void tst_ConfigData::notPlainFile_data()
{
    // Whatever stands in the record file's place is moved aside at once, read or not.
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << QStringLiteral("fifo");
    QTest::newRow("a file of 1 GB") << QStringLiteral("huge");
}

void tst_ConfigData::notPlainFile()
{
    QFETCH(QString, kind);
    QDir().mkpath(dataDir());
    const QByteArray native = QFile::encodeName(recordFile());
    if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else {
        QFile file(recordFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(1) << 30)); // sparse: no disk taken
    }
    FifoWatchdog watchdog(recordFile());
    const qint64 before = orvanto::test::resetPeakMemory();
    ConfigData store;
    store.loadConfig();
    const qint64 peak = orvanto::test::peakMemory();
    QVERIFY2(!watchdog.stop(), "the start waited for a writer of the FIFO");
    QVERIFY(store.getConfigData().isEmpty());
    const QString aside = store.unreadableCopy();
    QVERIFY(!aside.isEmpty());
    QVERIFY(!QFileInfo::exists(recordFile()));
    if (before >= 0 && peak >= 0)
        QVERIFY2(peak - before < (64 << 20), qPrintable(QStringLiteral("%1 bytes more").arg(peak - before)));

    store.addConfigData(record(QStringLiteral("/d/a.mp4")));
    QVERIFY(store.flush());
    QCOMPARE(namesOnDisk(), QStringList{ "/d/a.mp4" });
    QFile::remove(aside);
}

void tst_ConfigData::lockHeldElsewhere()
{
    // Another client's write under way: a change here returns at once and shows in this
    // store; its write waits for the lock and, when the other never lets go, fails and says
    // so, the file as the other left it. Once the lock is free the change gets there.
    {
        ConfigData earlier;
        earlier.loadConfig();
        earlier.addConfigData(record(QStringLiteral("/d/a.mp4")));
    }
    const QByteArray before = recordFileText();
    ConfigData store;
    store.loadConfig();
    QSignalSpy failed(&store, &ConfigData::writeFailed);
    LockHolder other;
    QVERIFY(other.ready());
    store.addConfigData(record(QStringLiteral("/d/b.mp4")));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(fileNames(store.getConfigData()), (QStringList{ "/d/a.mp4", "/d/b.mp4" }));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    QVERIFY(failed.at(0).at(1).toString().contains(QStringLiteral("locked by another client")));
    QCOMPARE(recordFileText(), before);

    other.release();
    store.addConfigData(record(QStringLiteral("/d/c.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(namesOnDisk(), (QStringList{ "/d/a.mp4", "/d/b.mp4", "/d/c.mp4" }), 30000);
}

void tst_ConfigData::deadHolder_data()
{
    // A lock whose holder is gone is free at once, whatever its lock file says.
    QTest::addColumn<bool>("killed");
    QTest::newRow("holder killed while it held the lock") << true;
    QTest::newRow("a lock file naming this very process") << false;
}

void tst_ConfigData::deadHolder()
{
    QFETCH(bool, killed);
    QDir().mkpath(dataDir());
    if (killed) {
        LockHolder other;
        QVERIFY(other.ready());
        other.kill();
    } else {
        // What a holder killed inside a PID namespace leaves when this start got its PID.
        QFile lockFile(recordFile() + QStringLiteral(".lock"));
        QVERIFY(lockFile.open(QIODevice::WriteOnly));
        lockFile.write(QByteArray::number(qint64(::getpid())) + '\n'
                       + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8()
                       + '\n');
    }
    ConfigData store;
    store.loadConfig();
    QSignalSpy failed(&store, &ConfigData::writeFailed);
    store.addConfigData(record(QStringLiteral("/d/a.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(namesOnDisk(), QStringList{ "/d/a.mp4" }, 30000);
    QVERIFY(store.flush());
    QCOMPARE(failed.count(), 0);
}

void tst_ConfigData::otherClientFinished_data()
{
    // This client holds a download's partial record; another client finishes the download
    // (its record now names the final file). This client then starts the same download again
    // under a new name, having read the records again first, or not.
    QTest::addColumn<bool>("refreshed");
    QTest::newRow("read again first: it sees the finished file") << true;
    QTest::newRow("not read again: the finished record stays") << false;
}

void tst_ConfigData::otherClientFinished()
{
    QFETCH(bool, refreshed);
    const QString partial = QStringLiteral("/d/课程.mp4.kestrune");
    const QString final = QStringLiteral("/d/课程.mp4");
    {
        ConfigData earlier;
        earlier.loadConfig();
        earlier.addConfigData(record(QStringLiteral("/d/first.mp4"), STATE_DOWNLOAD_FINISHED));
        earlier.addConfigData(record(partial));
    }
    ConfigData store;
    store.loadConfig();
    QVERIFY(inChildProcess([&] {
        ConfigData other;
        other.loadConfig();
        other.replaceConfigData(partial, record(final, STATE_DOWNLOAD_FINISHED));
    }));

    if (refreshed) {
        bool done = false;
        QObject context;
        store.refresh(&context, [&done] { done = true; });
        QVERIFY(!done);
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        const QJsonObject now = store.record(partial);
        QCOMPARE(now.value(KEY_FILE_NAME).toString(), final);
        QCOMPARE(now.value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
        QCOMPARE(namesOnDisk(), (QStringList{ "/d/first.mp4", final }));
        return;
    }
    // From the stale record: "课程(1).mp4.kestrune" in place of the partial.
    store.replaceConfigData(partial, record(QStringLiteral("/d/课程(1).mp4.kestrune")));
    QVERIFY(store.flush());
    QCOMPARE(namesOnDisk(), (QStringList{ "/d/first.mp4", final, "/d/课程(1).mp4.kestrune" }));
    QCOMPARE(store.record(final).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
}

void tst_ConfigData::changeCostAtScale()
{
    // Over 200,000 records, the changes of a download (its start, its size, its end) each
    // return in well under a frame's worth of the window's time, and all reach the disk.
    constexpr int kRecords = 200000;
    {
        QJsonArray records;
        for (int i = 0; i < kRecords; ++i)
            records.append(record(QStringLiteral("/d/第%1课.mp4").arg(i), STATE_DOWNLOAD_FINISHED));
        writeRecordFile(QJsonDocument(QJsonObject{ { KEY_CONFIG_DATA, records } }).toJson());
    }
    ConfigData store;
    store.loadConfig();
    QCOMPARE(store.getConfigData().size(), kRecords);
    const QString partial = QStringLiteral("/d/新课.mp4.kestrune");
    // each change with what the process waited for a CPU meanwhile: the one that its wait
    // excuses least is checked
    qint64 longestNs = 0, longestWaitMs = 0;
    QString longestCpu;
    const auto timed = [&](const std::function<void()>& change) {
        RunDelayMeter cpu;
        cpu.start();
        QElapsedTimer clock;
        clock.start();
        change();
        const qint64 ns = clock.nsecsElapsed();
        cpu.stop();
        if (ns / 1000000 - cpu.worstThreadMs() >= longestNs / 1000000 - longestWaitMs) {
            longestNs = ns;
            longestWaitMs = cpu.worstThreadMs();
            longestCpu = cpu.summary();
        }
    };
    timed([&] { store.addConfigData(record(partial)); });
    timed([&] {
        QJsonObject sized = record(partial);
        sized.insert(KEY_FILE_TOTAL_BYTE, QStringLiteral("4194304"));
        store.replaceConfigData(partial, sized);
    });
    timed([&] { store.replaceConfigData(partial, record(QStringLiteral("/d/新课.mp4"), STATE_DOWNLOAD_FINISHED)); });
    timed([&] { store.removeConfigData(QStringLiteral("/d/第7课.mp4")); });
    QVERIFY(store.flush());
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(reread.record(partial).value(KEY_DOWNLOAD_STATE).toString(), STATE_DOWNLOAD_FINISHED);
    QVERIFY(reread.record(QStringLiteral("/d/第7课.mp4")).isEmpty());
    TimeBounds bounds;
    bounds.time(QStringLiteral("a change returned in"), longestNs / 1000000, 50, longestWaitMs);
    TIME_BOUNDS_VERIFY(bounds, longestCpu);
}

void tst_ConfigData::staleTemporaryCopy()
{
    // A write puts its new file beside the record file as "<file>.XXXXXX" just before it
    // renames it into place; a client killed in between leaves that copy. The next start
    // removes it and keeps the records and the copies of unreadable files.
    {
        ConfigData earlier;
        earlier.loadConfig();
        earlier.addConfigData(record(QStringLiteral("/d/a.mp4")));
    }
    const QByteArray before = recordFileText();
    writeRecordFile("");
    ConfigData damaged;
    damaged.loadConfig(); // keeps the empty file aside
    const QString aside = damaged.unreadableCopy();
    QVERIFY(!aside.isEmpty());
    writeRecordFile(before);
    QFile stale(recordFile() + QStringLiteral(".kTmPqZ"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("{\"ConfigData\": [");
    stale.close();

    ConfigData store;
    store.loadConfig();
    QCOMPARE(besideRecordFile(QStringLiteral(".??????")), QStringList{});
    QCOMPARE(fileNames(store.getConfigData()), QStringList{ "/d/a.mp4" });
    QCOMPARE(recordFileText(), before);
    QVERIFY(QFileInfo::exists(aside));
}

// A second corrupt start keeps its own copy: the first one, with the records in it, stays.
void tst_ConfigData::secondCorruption()
{
    const QByteArray first("{\"ConfigData\": [{\"FileName\": \"/d/a.mp4\"}, ");
    const QByteArray second("\xff garbage");
    writeRecordFile(first);
    ConfigData store;
    store.loadConfig();
    const QString firstCopy = store.unreadableCopy();
    QVERIFY(!firstCopy.isEmpty());

    writeRecordFile(second);
    ConfigData again;
    again.loadConfig();
    const QString secondCopy = again.unreadableCopy();
    QVERIFY(!secondCopy.isEmpty());
    QVERIFY(secondCopy != firstCopy);
    QFile a(firstCopy);
    QVERIFY(a.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), first);
    QFile b(secondCopy);
    QVERIFY(b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), second);

    // A readable file makes no copy and reports none.
    again.addConfigData(record(QStringLiteral("/d/b.mp4")));
    QVERIFY(again.flush());
    ConfigData third;
    third.loadConfig();
    QCOMPARE(third.unreadableCopy(), QString());
}

void tst_ConfigData::saveEndsStore()
{
    QPointer<ConfigData> first = ConfigData::getInstance();
    first->loadConfig();
    first->addConfigData(record(QStringLiteral("/d/a.mp4")));
    first->saveConfig();
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);

    // A record added after the save goes to a new store, which keeps the saved ones too.
    ConfigData* second = ConfigData::getInstance();
    QVERIFY(second != nullptr);
    second->addConfigData(record(QStringLiteral("/d/b.mp4")));
    QVERIFY(second->flush());
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(fileNames(reread.getConfigData()), (QStringList{ "/d/a.mp4", "/d/b.mp4" }));
    delete second;
}

// Last: it runs the application's event loop to its end.
void tst_ConfigData::saveAtExit()
{
    ConfigData store;
    store.loadConfig();
    store.addConfigData(record(QStringLiteral("/d/a.mp4")));
    QVERIFY(store.flush());
    QVERIFY(QFile::remove(recordFile()));

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(qApp->exec(), 0);

    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(fileNames(reread.getConfigData()), QStringList{ "/d/a.mp4" });
}

void tst_ConfigData::fullDisk_data()
{
    // A record's text goes to the file through its buffer, or past it when it is larger.
    // A write may find no room at all, or room for its first part only (the system then
    // takes part of it without a word, and refuses the rest).
    QTest::addColumn<int>("valueBytes");
    QTest::addColumn<int>("roomBytes");
    QTest::newRow("small records, no room") << 0 << 0;
    QTest::newRow("small records, room for a part") << 0 << 4096;
    QTest::newRow("a record larger than the write buffer, no room") << 40000 << 0;
    QTest::newRow("a record larger than the write buffer, room for a part") << 40000 << 16384;
}

void tst_ConfigData::fullDisk()
{
    // A write that does not fit keeps the earlier file whole (not an empty one), is reported
    // once with the system's reason, and the records held reach the disk at the next write
    // that fits; what waits for them to be on disk waits until then.
    QFETCH(int, valueBytes);
    QFETCH(int, roomBytes);
    SmallFileSystem disk(128);
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs: %1").arg(disk.error())));
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", disk.path().toUtf8());
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    ConfigData store;
    store.loadConfig();
    QSignalSpy failed(&store, &ConfigData::writeFailed);
    for (int i = 0; i < 50; ++i)
        store.addConfigData(record(QStringLiteral("/d/earlier %1.mp4").arg(i)));
    QVERIFY(store.flush());
    QFile file(recordFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QVERIFY(before.contains("earlier 49.mp4"));

    QVERIFY(disk.fill());
    QFile filler(disk.path() + QStringLiteral("/filler"));
    QVERIFY(filler.resize(filler.size() - roomBytes));
    QJsonObject added = record(QStringLiteral("/d/new.mp4"));
    if (valueBytes > 0)
        added.insert(KEY_FILE_URL, QStringLiteral("http://127.0.0.1/%1").arg(QString(valueBytes, QLatin1Char('v'))));
    store.addConfigData(added);
    store.removeConfigData(QStringLiteral("/d/earlier 0.mp4"));
    bool onDisk = false;
    store.afterWritten(&store, [&onDisk] { onDisk = true; });
    QVERIFY(!store.flush());
    // The write got as far as the new file (its lock was there): it is the save that failed,
    // for want of room.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(1).toString(), qt_error_string(ENOSPC));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();
    QCOMPARE(failed.count(), 1);
    QCoreApplication::processEvents();
    QVERIFY(!onDisk);

    QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
    store.addConfigData(record(QStringLiteral("/d/later.mp4")));
    QVERIFY(store.flush());
    QVERIFY(onDisk);
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(reread.getConfigData().size(), 51);
    QCOMPARE(reread.record(QStringLiteral("/d/new.mp4")).value(KEY_FILE_NAME).toString(), QStringLiteral("/d/new.mp4"));
    QCOMPARE(failed.count(), 1);
}

ORVANTO_TEST_MAIN(tst_ConfigData)
#include "tst_configdata.moc"
