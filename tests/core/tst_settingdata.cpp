/*
 * Checks how the SettingData singleton reads the HTTP server base and screen scale from the
 * registry and writes them back through its setters. Missing, empty or non-numeric stored values
 * fall back to the built-in server or a scale of 0, and loading never stores the fallback. Server
 * values lose surrounding blanks and trailing slashes both when set and when loaded. Since the
 * singleton outlives each row, every test sets its state through loadSetting() or a setter, and
 * cleanup() deletes the registry file so each row starts with nothing stored.
 */
#include "constants.h"
#include "platform/registry.h"
#include "settingdata.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QFile>

class tst_SettingData : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    // Runs after every row, so a value one row stores is never what the next row loads.
    void cleanup() { QFile::remove(platform::registryFilePath(REG_PATH)); }
    void load_data();
    void load();
    void setters();
    void trailingSlashes_data();
    void trailingSlashes();
};

void tst_SettingData::load_data()
{
    // An invalid QVariant means the key is not written at all, unlike an empty string.
    QTest::addColumn<QVariant>("server"); // invalid: value missing
    QTest::addColumn<QVariant>("scale");
    QTest::addColumn<QString>("expectedServer");
    QTest::addColumn<int>("expectedScale");
    QTest::newRow("missing") << QVariant() << QVariant() << DEFAULT_HTTP_SERVER << 0;
    QTest::newRow("empty") << QVariant(QString()) << QVariant(QString()) << DEFAULT_HTTP_SERVER << 0;
    QTest::newRow("set") << QVariant("http://127.0.0.1:9000") << QVariant(2) << "http://127.0.0.1:9000" << 2;
    QTest::newRow("scale as text") << QVariant() << QVariant("3") << DEFAULT_HTTP_SERVER << 3;
    // Text that is not a number gives a scale of 0, the same as a missing value.
    QTest::newRow("scale not a number") << QVariant() << QVariant("large") << DEFAULT_HTTP_SERVER << 0;
}

void tst_SettingData::load()
{
    QFETCH(QVariant, server);
    QFETCH(QVariant, scale);
    QFETCH(QString, expectedServer);
    QFETCH(int, expectedScale);
    {
        QSettings reg = platform::registry(REG_PATH);
        if (server.isValid())
            reg.setValue(QStringLiteral("HttpServer"), server);
        if (scale.isValid())
            reg.setValue(QStringLiteral("scaleScreenSize"), scale);
    }
    // The same instance serves every row, so loadSetting() must overwrite both values whatever an
    // earlier row left.
    SettingData& settings = SettingData::getInstance();
    settings.loadSetting();
    QCOMPARE(settings.getHttpServer(), expectedServer);
    QCOMPARE(settings.getScaleScreenSize(), expectedScale);
    // Loading never writes the default back.
    QCOMPARE(platform::registry(REG_PATH).value(QStringLiteral("HttpServer")), server);
}

void tst_SettingData::setters()
{
    SettingData& settings = SettingData::getInstance();
    settings.setHttpServer(QStringLiteral("http://127.0.0.1:9001"));
    settings.setScaleScreenSize(4);
    QCOMPARE(settings.getHttpServer(), QStringLiteral("http://127.0.0.1:9001"));
    QCOMPARE(platform::registry(REG_PATH).value(QStringLiteral("HttpServer")).toString(),
             QStringLiteral("http://127.0.0.1:9001"));
    QCOMPARE(platform::registry(REG_PATH).value(QStringLiteral("scaleScreenSize")).toInt(), 4);

    // A cleared server field: this run uses the empty base, the next start the built-in one.
    settings.setHttpServer(QString());
    QCOMPARE(settings.getHttpServer(), QString());
    settings.loadSetting();
    QCOMPARE(settings.getHttpServer(), DEFAULT_HTTP_SERVER);
    // The scale stored by the setter above survives the reload; only the empty server falls back
    // to the default.
    QCOMPARE(settings.getScaleScreenSize(), 4);
}

void tst_SettingData::trailingSlashes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("used");
    QTest::newRow("plain") << "http://127.0.0.1:9000" << "http://127.0.0.1:9000";
    QTest::newRow("one slash") << "http://127.0.0.1:9000/" << "http://127.0.0.1:9000";
    QTest::newRow("several slashes") << "http://127.0.0.1:9000///" << "http://127.0.0.1:9000";
    // Only trailing slashes are stripped, so a path such as /api stays.
    QTest::newRow("path kept") << "http://127.0.0.1:9000/api/" << "http://127.0.0.1:9000/api";
    // Blanks are trimmed before the slashes are stripped, so the slash inside them still goes.
    QTest::newRow("blanks") << " http://127.0.0.1:9000/ " << "http://127.0.0.1:9000";
}

// "http://host/" would send the login to "http://host//user/main/login".
void tst_SettingData::trailingSlashes()
{
    QFETCH(QString, typed);
    QFETCH(QString, used);
    SettingData& settings = SettingData::getInstance();
    settings.setHttpServer(typed);
    QCOMPARE(settings.getHttpServer(), used);
    // A value stored by hand is read the same way.
    platform::registry(REG_PATH).setValue(QStringLiteral("HttpServer"), typed);
    settings.loadSetting();
    QCOMPARE(settings.getHttpServer(), used);
}

ORVANTO_TEST_MAIN(tst_SettingData)
#include "tst_settingdata.moc"
