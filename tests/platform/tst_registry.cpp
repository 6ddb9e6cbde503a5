/*
 * Checks the platform settings layer. registry opens the settings for a key path as an ini file
 * under the user's config folder, and serviceHost and encoderProgram derive values from those
 * settings. The folder helpers return standard locations. cleanup removes both settings files
 * after each test, so every row starts with nothing stored.
 */
#include "constants.h"
#include "platform/encoderprogram.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/servicehost.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

class tst_Registry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void cleanup();
    void location_data();
    void location();
    void integerValue_data();
    void integerValue();
    void serviceHost_data();
    void serviceHost();
    void encoderProgram_data();
    void encoderProgram();
    void folders();

private:
    // The folder where the ini files named in location_data must appear.
    static QString configDir() { return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation); }
};

void tst_Registry::cleanup()
{
    QFile::remove(platform::registryFilePath(REG_PATH));
    QFile::remove(platform::registryFilePath(REG_CAPTURE_PATH));
}

void tst_Registry::location_data()
{
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QString>("fileName");
    // Each key path maps to a fixed ini file name in the config folder.
    QTest::newRow("product key") << REG_PATH << "kestrune_tessaro_velmora.ini";
    QTest::newRow("capture filter") << REG_CAPTURE_PATH << "screen-capture-recorder.ini";
}

void tst_Registry::location()
{
    QFETCH(QString, keyPath);
    QFETCH(QString, fileName);
    {
        // The scope ends the QSettings before the file is checked, so the value has been written
        // out.
        QSettings reg = platform::registry(keyPath);
        reg.setValue(QStringLiteral("probe"), QStringLiteral("值"));
    }
    QVERIFY(QFileInfo::exists(configDir() + QLatin1Char('/') + fileName));
    QCOMPARE(platform::registry(keyPath).value(QStringLiteral("probe")).toString(), QStringLiteral("值"));
    // Nothing named after the key may appear in the working folder.
    const QStringList stray = QDir::current().entryList({ QStringLiteral("HKEY*") },
                                                         QDir::AllEntries | QDir::Hidden);
    QVERIFY2(stray.isEmpty(), qPrintable(stray.join(QLatin1Char(' '))));
}

void tst_Registry::integerValue_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("integer") << QVariant(3) << true << 3;
    QTest::newRow("text") << QVariant(QStringLiteral("abc")) << false << 0;
    // An empty string does not convert and reads as 0.
    QTest::newRow("empty") << QVariant(QString()) << false << 0;
}

void tst_Registry::integerValue()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, ok);
    QFETCH(int, value);
    platform::registry(REG_PATH).setValue(QStringLiteral("n"), stored);
    // readOk starts opposite to the expected flag, so the check passes only if toInt really sets
    // it.
    bool readOk = !ok;
    QCOMPARE(platform::registry(REG_PATH).value(QStringLiteral("n")).toInt(&readOk), value);
    QCOMPARE(readOk, ok);
}

void tst_Registry::serviceHost_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unset") << QVariant() << DEFAULT_SERVICE_HOST;
    // An empty setting counts as unset.
    QTest::newRow("empty") << QVariant(QString()) << DEFAULT_SERVICE_HOST;
    QTest::newRow("set") << QVariant(QStringLiteral("http://127.0.0.1:8081")) << "http://127.0.0.1:8081";
    // A trailing slash is dropped from the stored address.
    QTest::newRow("trailing slash") << QVariant(QStringLiteral("http://127.0.0.1:8081/")) << "http://127.0.0.1:8081";
}

void tst_Registry::serviceHost()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, expected);
    // An invalid QVariant means nothing is stored for that row.
    if (setting.isValid())
        platform::registry(REG_PATH).setValue(QStringLiteral("ServiceHost"), setting);
    QCOMPARE(platform::serviceHost(), expected);
}

void tst_Registry::encoderProgram_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected"); // "<found>" = ffmpeg on PATH
    QTest::newRow("unset") << QString() << "<found>";
    QTest::newRow("absolute") << "/opt/fake/encoder" << "/opt/fake/encoder";
    // A bare name is not searched for in the working folder, so the result is empty.
    QTest::newRow("bare name not in working folder") << "fake-encoder" << QString();
}

void tst_Registry::encoderProgram()
{
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    if (!setting.isEmpty())
        platform::registry(REG_PATH).setValue(QStringLiteral("EncoderProgram"), setting);
    // A program of that name in the working folder must not be picked.
    QFile local(QDir::current().filePath(QStringLiteral("fake-encoder")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.close();
    // Made executable so that only the lookup rule, not missing permissions, keeps it from being
    // picked.
    local.setPermissions(local.permissions() | QFileDevice::ExeOwner);

    if (expected == QLatin1String("<found>")) {
        // Unset falls back to ffmpeg on PATH, so this row needs ffmpeg installed.
        expected = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QVERIFY(!expected.isEmpty());
    }
    QCOMPARE(platform::encoderProgram(), expected);
    // Removed so the next row starts without it.
    local.remove();
}

void tst_Registry::folders()
{
    const QString downloads = platform::downloadDir();
    // downloadDir returns an Orvanto folder inside the standard download location and creates it.
    QCOMPARE(downloads, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "/Orvanto");
    QVERIFY(QFileInfo(downloads).isDir());
    // The DOWNLOAD_DIR constant gives the same path.
    QCOMPARE(QString(DOWNLOAD_DIR), downloads);

    const QString data = platform::localAppDataDir();
    // localAppDataDir is .local/share under the test's home folder and exists once asked for.
    QCOMPARE(data, orvanto::test::homeDir() + "/.local/share");
    QVERIFY(QFileInfo(data).isDir());
}

ORVANTO_TEST_MAIN(tst_Registry)
#include "tst_registry.moc"
