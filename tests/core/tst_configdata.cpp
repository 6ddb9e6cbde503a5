#include "configdata.h"
#include "constants.h"
#include "platform/paths.h"
#include "testsupport.h"
#include "../download/smallfilesystem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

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
    void secondCorruption();
    void saveEndsStore();
    void saveAtExit();
    void fullDisk();
    void replaceUnderOtherName();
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
    // "+name" adds a record (state = the step's index), "-name" removes by name.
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
    QTest::newRow("suffix inside a name is part of it")
        << QStringList{ "+/d/x.kestrune.mp4", "+/d/x.mp4", "-/d/x.mp4" } << QStringList{ "/d/x.kestrune.mp4" }
        << QStringList{ "0" };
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
        else
            store.removeConfigData(name);
    }
    QCOMPARE(fileNames(store.getConfigData()), expected);
    QStringList seenStates;
    for (const QJsonValue& r : store.getConfigData())
        seenStates << r.toObject().value(KEY_DOWNLOAD_STATE).toString();
    QCOMPARE(seenStates, states);

    // Every change is on disk at once.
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
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(reread.getConfigData(), written);
}

void tst_ConfigData::malformedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not json") << QByteArray("{\"ConfigData\": [");
    QTest::newRow("array at top") << QByteArray("[{\"FileName\": \"a\"}]");
    QTest::newRow("records not an array") << QByteArray("{\"ConfigData\": {\"FileName\": \"a\"}}");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("binary") << QByteArray("\xff\xfe\0\x01", 4);
}

void tst_ConfigData::malformedFile()
{
    QFETCH(QByteArray, content);
    writeRecordFile(content);
    ConfigData store;
    store.loadConfig();
    QVERIFY(store.getConfigData().isEmpty());
    // The unreadable file is kept aside, not lost.
    QFile aside(store.unreadableCopy());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), content);

    // The next change writes a valid file again.
    store.addConfigData(record(QStringLiteral("/d/a.mp4")));
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(fileNames(reread.getConfigData()), QStringList{ "/d/a.mp4" });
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
    QVERIFY(QFile::remove(recordFile()));

    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(qApp->exec(), 0);

    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(fileNames(reread.getConfigData()), QStringList{ "/d/a.mp4" });
}

void tst_ConfigData::fullDisk()
{
    // A write that does not fit keeps the earlier file whole (not an empty one), is reported
    // once, and the records held reach the disk at the next write that fits.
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
    QFile file(recordFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    QVERIFY(before.contains("earlier 49.mp4"));

    QVERIFY(disk.fill());
    store.addConfigData(record(QStringLiteral("/d/new.mp4")));
    store.removeConfigData(QStringLiteral("/d/earlier 0.mp4"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();
    QCOMPARE(failed.count(), 1);

    QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
    store.addConfigData(record(QStringLiteral("/d/later.mp4")));
    ConfigData reread;
    reread.loadConfig();
    QCOMPARE(reread.getConfigData().size(), 51);
    QCOMPARE(reread.record(QStringLiteral("/d/new.mp4")).value(KEY_FILE_NAME).toString(), QStringLiteral("/d/new.mp4"));
    QCOMPARE(failed.count(), 1);
}

void tst_ConfigData::replaceUnderOtherName()
{
    // A download renamed at its end ("a.mp4" taken, so "a(1).mp4"): its record is replaced at
    // its place, and no second record of the new name stays.
    ConfigData store;
    store.loadConfig();
    store.addConfigData(record(QStringLiteral("/d/first.mp4")));
    store.addConfigData(record(QStringLiteral("/d/a.mp4.kestrune")));
    store.addConfigData(record(QStringLiteral("/d/a(1).mp4"), STATE_DOWNLOAD_START));
    store.replaceConfigData(QStringLiteral("/d/a.mp4.kestrune"),
                            record(QStringLiteral("/d/a(1).mp4"), STATE_DOWNLOAD_FINISHED));
    QCOMPARE(fileNames(store.getConfigData()), (QStringList{"/d/first.mp4", "/d/a(1).mp4"}));
    QCOMPARE(store.record(QStringLiteral("/d/a(1).mp4.kestrune")).value(KEY_DOWNLOAD_STATE).toString(),
             STATE_DOWNLOAD_FINISHED);
}

ORVANTO_TEST_MAIN(tst_ConfigData)
#include "tst_configdata.moc"
