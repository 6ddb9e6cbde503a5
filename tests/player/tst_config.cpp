/*
 * Checks the settings object Config against its INI file inside the test home: defaults, the keys
 * written at exit, how stored text is read and written back, the signals of each writable
 * property, reset, the avformat option hash, migration from the old ~/.QtAV folder, and the SQLite
 * history table. Before each test, init deletes the INI, playlist and history files, the old
 * folder and the rows of an open history database, so every test builds a fresh Config from a
 * known state. valueOf reads any value by name, either through a getter table or through the
 * meta-object, and otherValue makes a different value of the same type.
 */
#include "player_support/config.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <functional>

namespace {

using Getter = std::function<QVariant(const Config&)>;

// The values that are no properties, by the name of their getter.
const QHash<QString, Getter>& plainGetters()
{
    // Built once as a function-local static. The keys are the getter names that defaults_data uses
    // as row names.
    static const QHash<QString, Getter> getters{
        {"abortOnTimeout", [](const Config& c) { return QVariant(c.abortOnTimeout()); }},
        {"probeSize", [](const Config& c) { return QVariant(c.probeSize()); }},
        {"analyzeDuration", [](const Config& c) { return QVariant(c.analyzeDuration()); }},
        {"avioDirect", [](const Config& c) { return QVariant(c.avioDirect()); }},
        {"avformatExtra", [](const Config& c) { return QVariant(c.avformatExtra()); }},
        {"avfilterVideoEnabled", [](const Config& c) { return QVariant(c.avfilterVideoEnabled()); }},
        {"avfilterVideoOptions", [](const Config& c) { return QVariant(c.avfilterVideoOptions()); }},
        {"avfilterAudioEnabled", [](const Config& c) { return QVariant(c.avfilterAudioEnabled()); }},
        {"avfilterAudioOptions", [](const Config& c) { return QVariant(c.avfilterAudioOptions()); }},
    };
    return getters;
}

// The getter table is tried first, then the property of that name. Enum properties come back as
// int so they compare with rows such as int(Config::OpenGLES).
QVariant valueOf(const Config& config, const QString& name)
{
    if (plainGetters().contains(name))
        return plainGetters().value(name)(config);
    const QVariant value = config.property(name.toLatin1().constData());
    const int index = config.metaObject()->indexOfProperty(name.toLatin1().constData());
    if (index >= 0 && config.metaObject()->property(index).isEnumType())
        return value.toInt();
    return value;
}

// A value of the same type that differs from the given one.
QVariant otherValue(const QVariant& value, bool isEnum)
{
    // The next value modulo 4 never equals its input; for example, 3 gives 0.
    if (isEnum)
        return (value.toInt() + 1) % 4;
    // Each supported type gets a value that differs from the current one: a bool is negated, a
    // number is raised, and a string or list gets an extra x. Any other type yields an invalid
    // QVariant.
    switch (int(value.type())) {
    case QVariant::Bool: return !value.toBool();
    case QVariant::Int: return value.toInt() + 1;
    case QVariant::Double: return value.toDouble() + 0.5;
    case QVariant::String: return value.toString() + QStringLiteral("x");
    case QVariant::StringList: return value.toStringList() << QStringLiteral("x");
    case QVariant::Font: {
        QFont font = value.value<QFont>();
        font.setPointSize(font.pointSize() + 1);
        return font;
    }
    // A fixed dark green differs from the white and blue color defaults.
    case QVariant::Color: return QColor(Qt::darkGreen);
    default: return QVariant();
    }
}

// The expected subtitle font default is the default family at 20 points, bold. It is compared both
// in memory and in the INI written at exit.
QFont defaultSubtitleFont()
{
    QFont font;
    font.setPointSize(20);
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

// m_dir is Config::appDataDir() and m_file the INI named after the application inside it; every
// test reads and writes these two paths.
class tst_Config : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void defaults_data();
    void defaults();
    void exitWritesEveryKey();

    void storedValues_data();
    void storedValues();

    void equalValueEmitsNothing_data();
    void equalValueEmitsNothing();
    void immediateSetters();
    void reset_data();
    void reset();

    void avformatOptions_data();
    void avformatOptions();

    void migration_data();
    void migration();

    void historyTable();

private:
    QString m_dir;
    QString m_file;
};

void tst_Config::initTestCase()
{
    orvanto::test::installGuard();
    m_dir = Config::appDataDir();
    m_file = m_dir + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".ini");
    // The data folder must lie inside the test home, so the removals in init stay within it.
    QVERIFY(m_dir.startsWith(orvanto::test::homeDir()));
}

void tst_Config::init()
{
    // Each test starts with no settings, playlist or history file in the data folder.
    QFile::remove(m_file);
    QFile::remove(m_dir + QStringLiteral("/playlist.qds"));
    QFile::remove(m_dir + QStringLiteral("/history.qds"));
    // This is the old folder that the migration test fills.
    QDir(QDir::homePath() + QStringLiteral("/.QtAV")).removeRecursively();
    // If a Config already opened the default database, its history rows are cleared, because the
    // database file outlives each Config object.
    QSqlDatabase db = QSqlDatabase::database();
    if (db.isOpen())
        QSqlQuery(db).exec(QStringLiteral("DELETE FROM history"));
}

// There is one row per value, named after its property or getter. captureDir follows the system
// Pictures location, and probeSize is an unsigned literal to match its getter's type.
void tst_Config::defaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QList<QPair<QString, QVariant>> rows{
        {"lastFile", QString()}, {"forceFrameRate", 0.0},
        {"decoderPriorityNames", QStringList{"FFmpeg"}}, {"zeroCopy", true},
        {"captureDir", pictures}, {"captureFormat", "png"}, {"captureQuality", 100},
        {"subtitleEngines", QStringList{"FFmpeg", "LibASS"}}, {"subtitleAutoLoad", true},
        {"subtitleEnabled", true}, {"subtitleFont", defaultSubtitleFont()},
        {"subtitleColor", QColor("white")}, {"subtitleOutlineColor", QColor("blue")},
        {"subtitleOutline", true}, {"subtitleBottomMargin", 8}, {"subtitleDelay", 0.0},
        {"assFontFile", QString()}, {"assFontsDir", QString()}, {"assFontFileForced", false},
        {"previewEnabled", true}, {"previewWidth", 160}, {"previewHeight", 90},
        {"EGL", false}, {"openGLType", int(Config::OpenGLES)}, {"ANGLEPlatform", "d3d9"},
        {"avformatOptionsEnabled", false}, {"timeout", 30.0}, {"bufferValue", -1},
        {"logLevel", QString()}, {"language", "system"}, {"userShaderEnabled", false},
        {"intermediateFBO", false}, {"fragHeader", QString()},
        {"fragSample", "// horizontal mirror effect\nvec4 sample2d(sampler2D tex, vec2 pos, int p) {\n"
                       "    return texture(tex, vec2(1.0-pos.x, pos.y));\n}"},
        {"fragPostProcess", "//negate color effect\ngl_FragColor.rgb = vec3(1.0-gl_FragColor.r, "
                            "1.0-gl_FragColor.g, 1.0-gl_FragColor.b);"},
        {"history", QVariantList()},
        {"abortOnTimeout", true}, {"probeSize", 5000000u}, {"analyzeDuration", 5000000},
        {"avioDirect", false}, {"avformatExtra", QString()},
        {"avfilterVideoEnabled", true}, {"avfilterVideoOptions", QString()},
        {"avfilterAudioEnabled", true}, {"avfilterAudioOptions", QString()},
    };
    for (const auto& row : rows)
        QTest::newRow(qPrintable(row.first)) << row.first << row.second;
}

void tst_Config::defaults()
{
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    Config config;
    // The check runs right after construction.
    QVERIFY(!QFile::exists(m_file)); // nothing is written before the exit
    QCOMPARE(valueOf(config, name), expected);
}

void tst_Config::exitWritesEveryKey()
{
    Config config;
    // Emits QCoreApplication's aboutToQuit signal directly, so Config's exit save runs without
    // quitting the test.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QVERIFY(QFile::exists(m_file));
    const QSettings file(m_file, QSettings::IniFormat);
    // A full save writes 44 keys.
    QCOMPARE(file.allKeys().size(), 44);
    QCOMPARE(file.value("capture/dir").toString(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    // False avioDirect is written as "0", and the OpenGL enum is written by its name.
    QCOMPARE(file.value("avformat/avioflags").toString(), QStringLiteral("0"));
    QCOMPARE(file.value("opengl/type").toString(), QStringLiteral("OpenGLES"));
    QCOMPARE(file.value("decoder/video/priority").toString(), QStringLiteral("FFmpeg"));
    QCOMPARE(file.value("subtitle/bottom margin").toInt(), 8);
    QCOMPARE(file.value("subtitle/font").value<QFont>(), defaultSubtitleFont());
}

// Columns: the INI key, the text placed there, the value name, the value read, and the text after
// save. Only lowercase "direct" sets avioDirect. An unknown GL name reads as -1 and is written
// back empty. The priority is split on blanks with empty parts dropped, then joined with one
// space. The log level is lowercased, and non-numeric text reads as 0.
void tst_Config::storedValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("read");
    QTest::addColumn<QString>("writtenBack");
    QTest::newRow("direct with capital D") << "avformat/avioflags" << "Direct" << "avioDirect" << QVariant(false) << "0";
    QTest::newRow("direct") << "avformat/avioflags" << "direct" << "avioDirect" << QVariant(true) << "direct";
    QTest::newRow("GL type by name") << "opengl/type" << "Desktop" << "openGLType" << QVariant(1) << "Desktop";
    QTest::newRow("unknown GL type") << "opengl/type" << "Vulkan" << "openGLType" << QVariant(-1) << "";
    QTest::newRow("priority with two blanks") << "decoder/video/priority" << "FFmpeg  VAAPI" << "decoderPriorityNames"
                                              << QVariant(QStringList{"FFmpeg", "VAAPI"}) << "FFmpeg VAAPI";
    QTest::newRow("subtitle delay") << "subtitle/delay" << "0.5" << "subtitleDelay" << QVariant(0.5) << "0.5";
    QTest::newRow("log level in capitals") << "log" << "DEBUG" << "logLevel" << QVariant("debug") << "debug";
    QTest::newRow("a number that is no number") << "preview/width" << "wide" << "previewWidth" << QVariant(0) << "0";
}

void tst_Config::storedValues()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, name);
    QFETCH(QVariant, read);
    QFETCH(QString, writtenBack);
    // The INI is written before Config exists, so the constructor reads it.
    QSettings(m_file, QSettings::IniFormat).setValue(key, stored);
    Config config;
    QCOMPARE(valueOf(config, name), read);
    config.save();
    QCOMPARE(QSettings(m_file, QSettings::IniFormat).value(key).toString(), writtenBack);
}

// Takes every writable property that Config itself declares, starting at propertyOffset, which
// skips those of QObject.
void tst_Config::equalValueEmitsNothing_data()
{
    QTest::addColumn<QString>("name");
    const QMetaObject& meta = Config::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        if (meta.property(i).isWritable())
            QTest::newRow(meta.property(i).name()) << QString::fromLatin1(meta.property(i).name());
    }
}

void tst_Config::equalValueEmitsNothing()
{
    QFETCH(QString, name);
    Config config;
    const QMetaProperty property = config.metaObject()->property(config.metaObject()->indexOfProperty(qPrintable(name)));
    QSignalSpy changed(&config, &Config::changed);
    // Prefixing "2" is what the SIGNAL macro does, so this string-based spy connects to the
    // property's own notify signal.
    QSignalSpy own(&config, property.notifySignal().methodSignature().prepend("2").constData());

    const QVariant current = property.read(&config);
    // Writing back the current value must emit neither signal.
    QVERIFY(property.write(&config, current));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(own.count(), 0);

    // A different value must emit the property's own signal and changed once each, and it must
    // read back as something else.
    QVERIFY(property.write(&config, otherValue(current, property.isEnumType())));
    QCOMPARE(own.count(), 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(property.read(&config) != current);
}

void tst_Config::immediateSetters()
{
    // Read at start, inside the reload: writes nothing although the priority changes.
    QSettings(m_file, QSettings::IniFormat).setValue("capture/zeroCopy", false);
    Config config;
    // Construction saved nothing; only the key placed above is in the file.
    QCOMPARE(QSettings(m_file, QSettings::IniFormat).allKeys(), QStringList{"capture/zeroCopy"});

    orvanto::test::takeMessages();
    // Logs "decoderPriority not changed" and leaves the file at one key.
    config.setDecoderPriorityNames({"FFmpeg"});
    QVERIFY(orvanto::test::takeMessages().contains(QStringLiteral("decoderPriority not changed")));
    QCOMPARE(QSettings(m_file, QSettings::IniFormat).allKeys().size(), 1);

    // Switching zeroCopy from the stored false to true syncs the whole configuration at once; the
    // log records the sync, and the file then holds all 44 keys.
    config.setZeroCopy(true);
    const QStringList messages = orvanto::test::takeMessages();
    QVERIFY2(messages.contains(QStringLiteral("sync config to ") + m_file), qPrintable(messages.join('\n')));
    QVERIFY(messages.contains(QStringLiteral("sync end")));
    const QSettings file(m_file, QSettings::IniFormat);
    QCOMPARE(file.allKeys().size(), 44);
    QCOMPARE(file.value("capture/zeroCopy").toBool(), true);
}

void tst_Config::reset_data()
{
    QTest::addColumn<bool>("fileExists");
    QTest::newRow("back to the defaults") << true;
    QTest::newRow("no file to remove") << false;
}

// reset returns true only when a settings file existed; it then restores "system" and rewrites the
// file with defaults. Without a file, it returns false and leaves the in-memory "fr".
void tst_Config::reset()
{
    QFETCH(bool, fileExists);
    Config config;
    config.setLanguage(QStringLiteral("fr"));
    if (fileExists)
        config.save();
    QCOMPARE(config.reset(), fileExists);
    QCOMPARE(config.language(), fileExists ? QStringLiteral("system") : QStringLiteral("fr"));
    // The file exists after reset exactly when it existed before.
    QCOMPARE(QFile::exists(m_file), fileExists);
    if (fileExists)
        QCOMPARE(QSettings(m_file, QSettings::IniFormat).value("language").toString(), QStringLiteral("system"));
}

// The extra text is split on blanks into key=value parts, split at the first '=', so c=x=y keeps
// x=y. A bare word is dropped, a later key wins, and e= gives an empty value. A zero probe size or
// analyze duration is left out, and direct adds avioflags=direct.
void tst_Config::avformatOptions_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<uint>("probeSize");
    QTest::addColumn<int>("analyzeDuration");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QVariantHash>("expected");
    QTest::newRow("defaults") << "" << 5000000u << 5000000 << false
                              << QVariantHash{{"probesize", 5000000u}, {"analyzeduration", 5000000}};
    QTest::newRow("pairs, a bare word and a value with =") << "a=1 b c=x=y" << 0u << 0 << false
                                                           << QVariantHash{{"a", "1"}, {"c", "x=y"}};
    QTest::newRow("later key wins, empty parts") << "a=1  a=2 e=" << 0u << 0 << true
                                                 << QVariantHash{{"a", "2"}, {"e", ""}, {"avioflags", "direct"}};
}

void tst_Config::avformatOptions()
{
    QFETCH(QString, extra);
    QFETCH(uint, probeSize);
    QFETCH(int, analyzeDuration);
    QFETCH(bool, direct);
    QFETCH(QVariantHash, expected);
    Config config;
    config.setAvformatExtra(extra);
    config.setProbeSize(probeSize);
    config.setAnalyzeDuration(analyzeDuration);
    config.setAvioDirect(direct);
    QCOMPARE(config.avformatOptions(), expected);
}

void tst_Config::migration_data()
{
    QTest::addColumn<bool>("settingsExist");
    QTest::newRow("first start moves the old files") << false;
    QTest::newRow("existing settings keep the old files") << true;
}

// A first start takes the language from the old INI and moves the playlist and history files,
// removing the old INI. An existing new INI leaves every old file in place.
void tst_Config::migration()
{
    QFETCH(bool, settingsExist);
    const QString old = QDir::homePath() + QStringLiteral("/.QtAV");
    QVERIFY(QDir().mkpath(old));
    // The test requires that no data folder exists beside the executable.
    QVERIFY(!QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/data")).exists());
    const QString oldSettings = old + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".ini");
    QSettings(oldSettings, QSettings::IniFormat).setValue("language", "zh_CN");
    for (const char* name : {"/playlist.qds", "/history.qds"}) {
        QFile list(old + QLatin1String(name));
        QVERIFY(list.open(QIODevice::WriteOnly));
        // Four zero bytes, so that the files exist and are not empty.
        list.write(QByteArray("\0\0\0\0", 4));
    }
    if (settingsExist)
        QSettings(m_file, QSettings::IniFormat).setValue("language", "en");

    Config config;
    QCOMPARE(config.language(), settingsExist ? QStringLiteral("en") : QStringLiteral("zh_CN"));
    for (const char* name : {"/playlist.qds", "/history.qds"}) {
        QCOMPARE(QFile::exists(m_dir + QLatin1String(name)), !settingsExist);
        QCOMPARE(QFile::exists(old + QLatin1String(name)), settingsExist);
    }
    QCOMPARE(QFile::exists(oldSettings), settingsExist);
}

// The database file .db in the data folder must hold a history table. It is checked over a
// separate connection named check, so the default connection stays untouched.
void tst_Config::historyTable()
{
    Config config;
    const QString dbFile = m_dir + QStringLiteral("/.db");
    QVERIFY(QFile::exists(dbFile));
    {
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        check.setDatabaseName(dbFile);
        QVERIFY(check.open());
        QVERIFY(check.tables().contains(QStringLiteral("history")));
    }
    // The check handle went out of scope in the block above, so the connection can be removed.
    QSqlDatabase::removeDatabase(QStringLiteral("check"));

    QSignalSpy changed(&config, &Config::historyChanged);
    config.clearHistory();
    QCOMPARE(changed.count(), 0); // nothing to clear

    // A URL with quotes, a semicolon and SQL text must come back unchanged from the table.
    const QString quoted = QStringLiteral("file:///tmp/it's a \"video\"; DROP TABLE history.mp4");
    config.addHistory({{"url", quoted}, {"start", 1500}, {"duration", qint64(7200000)}});
    config.addHistory({{"url", "b.mp4"}});
    QCOMPARE(changed.count(), 2);
    // A new Config reads both entries back from the table; the first is the quoted URL, and its
    // qint64 duration keeps its value.
    Config reread;
    QCOMPARE(reread.history().size(), 2);
    QCOMPARE(reread.history().constFirst().toMap().value("url").toString(), quoted);
    QCOMPARE(reread.history().constFirst().toMap().value("duration").toLongLong(), qint64(7200000));

    config.addHistory({{"url", "b.mp4"}}); // kept in the list twice; the table holds the url once
    QCOMPARE(config.history().size(), 3);
    // Removing b.mp4 drops both of its list entries, 3 to 1. The four changes are three adds and
    // one removal.
    config.removeHistory(QStringLiteral("b.mp4"));
    QCOMPARE(config.history().size(), 1);
    QCOMPARE(changed.count(), 4);
    config.clearHistory();
    QVERIFY(config.history().isEmpty());
    // A Config built after clearHistory finds the table empty.
    Config empty;
    QVERIFY(empty.history().isEmpty());
}

ORVANTO_TEST_MAIN(tst_Config)
#include "tst_config.moc"
