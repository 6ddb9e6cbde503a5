#include "config.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

namespace {

const QString kDefaultFragSample = QStringLiteral(
    "// horizontal mirror effect\n"
    "vec4 sample2d(sampler2D tex, vec2 pos, int p) {\n"
    "    return texture(tex, vec2(1.0-pos.x, pos.y));\n"
    "}");
const QString kDefaultFragPostProcess = QStringLiteral(
    "//negate color effect\n"
    "gl_FragColor.rgb = vec3(1.0-gl_FragColor.r, 1.0-gl_FragColor.g, 1.0-gl_FragColor.b);");

// The settings name takes part in the file names; nothing sets it.
QString settingsName()
{
    return QString();
}

QFont defaultSubtitleFont()
{
    QFont font;
    font.setPointSize(20);
    font.setWeight(QFont::Bold);
    return font;
}

// Copies an old file into place and removes the old one only when the copy succeeded.
bool moveOldFile(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        return false;
    QFile::remove(from);
    return true;
}

void migrateOldFiles(const QString& settingsFile)
{
    QString oldDir = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    if (!QDir(oldDir).exists())
        oldDir = QDir::homePath() + QStringLiteral("/.QtAV");
    if (!QDir(oldDir).exists() || QFile::exists(settingsFile))
        return;
    const QString oldSettings = oldDir + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".ini");
    if (QFile::exists(oldSettings))
        moveOldFile(oldSettings, settingsFile);
    const QString dir = Config::appDataDir();
    const QString playlist = oldDir + QStringLiteral("/playlist.qds");
    if (QFile::exists(playlist) && !moveOldFile(playlist, dir + QStringLiteral("/playlist.qds")))
        qWarning("error to move old playlist data");
    const QString history = oldDir + QStringLiteral("/history.qds");
    if (QFile::exists(history) && !moveOldFile(history, dir + QStringLiteral("/history.qds")))
        qWarning("error to move old history data");
}

} // namespace

struct Config::Data
{
    QString file;
    bool loading = false;
    qreal forceFrameRate = 0;
    QStringList decoderPriority;
    bool zeroCopy = false;
    QString lastFile;
    QString captureDir;
    QString captureFormat;
    int captureQuality = 0;
    bool avformatOptionsEnabled = false;
    bool avioDirect = false;
    quint32 probeSize = 0;
    int analyzeDuration = 0;
    QString avformatExtra;
    bool avfilterVideoEnabled = false;
    QString avfilterVideoOptions;
    bool avfilterAudioEnabled = false;
    QString avfilterAudioOptions;
    QStringList subtitleEngines;
    bool subtitleAutoLoad = false;
    bool subtitleEnabled = false;
    QFont subtitleFont;
    QColor subtitleColor;
    QColor subtitleOutlineColor;
    bool subtitleOutline = false;
    int subtitleBottomMargin = 0;
    qreal subtitleDelay = 0;
    bool assFontFileForced = false;
    QString assFontFile;
    QString assFontsDir;
    bool previewEnabled = false;
    int previewWidth = 0;
    int previewHeight = 0;
    bool egl = false;
    Config::OpenGLType openGLType = Config::Auto;
    QString anglePlatform;
    bool abortOnTimeout = false;
    qreal timeout = 0;
    int bufferValue = 0;
    QString logLevel;
    QString language;
    QVariantList history;
    bool userShaderEnabled = false;
    bool intermediateFBO = false;
    QString fragHeader;
    QString fragSample;
    QString fragPostProcess;
};

Config& Config::instance()
{
    static Config config;
    return config;
}

QString Config::appDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

Config::Config(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Data>())
{
    qRegisterMetaType<QVector<int>>("QVector<int>");
    d->file = settingsFile();
    const QString dir = appDataDir();
    if (!QDir().mkpath(dir))
        qWarning().noquote() << "Failed to create appDataDir: " + dir;
    migrateOldFiles(d->file);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Config::save);
    reload();
}

Config::~Config() = default;

QString Config::defaultDir() const
{
    return appDataDir();
}

QString Config::settingsFile() const
{
    const QString name = settingsName().isEmpty() ? QCoreApplication::applicationName() : settingsName();
    return appDataDir() + QLatin1Char('/') + name + QStringLiteral(".ini");
}

QString Config::historyDatabaseFile() const
{
    return appDataDir() + QStringLiteral("/%1.db").arg(settingsName());
}

template <typename T, typename... Args>
bool Config::assign(T& field, const T& value, void (Config::*notify)(Args...))
{
    if (field == value)
        return false;
    field = value;
    if constexpr (sizeof...(Args) == 1)
        (this->*notify)(value);
    else
        (this->*notify)();
    emit changed();
    return true;
}

void Config::openHistoryDatabase()
{
    QSqlDatabase db = QSqlDatabase::database();
    if (db.isOpen())
        return;
    if (!db.isValid())
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(historyDatabaseFile());
    if (!db.open())
        qWarning("error open db");
    QSqlQuery query(db);
    query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS history (url TEXT primary key, start BIGINT, duration BIGINT)"));
}

void Config::reload()
{
    openHistoryDatabase();
    d->history.clear();
    QSqlQuery query(QSqlDatabase::database());
    if (query.exec(QStringLiteral("SELECT * FROM history"))) {
        while (query.next()) {
            QVariantMap entry;
            entry.insert(QStringLiteral("url"), query.value(0).toString());
            entry.insert(QStringLiteral("start"), query.value(1).toLongLong());
            entry.insert(QStringLiteral("duration"), query.value(2).toLongLong());
            d->history.append(entry);
        }
    }

    d->loading = true;
    QSettings s(d->file, QSettings::IniFormat);
    setLogLevel(s.value(QStringLiteral("log"), QString()).toString());
    setLanguage(s.value(QStringLiteral("language"), QStringLiteral("system")).toString());
    setLastFile(s.value(QStringLiteral("last_file"), QString()).toString());
    setTimeout(s.value(QStringLiteral("timeout"), 30.0).toReal());
    setAbortOnTimeout(s.value(QStringLiteral("abort_timeout"), true).toBool());
    setForceFrameRate(s.value(QStringLiteral("force_fps"), 0.0).toReal());
    s.beginGroup(QStringLiteral("decoder"));
    s.beginGroup(QStringLiteral("video"));
    setDecoderPriorityNames(s.value(QStringLiteral("priority"), QStringLiteral("FFmpeg"))
                                .toString()
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts));
    s.endGroup();
    s.endGroup();
    s.beginGroup(QStringLiteral("capture"));
    setZeroCopy(s.value(QStringLiteral("zeroCopy"), true).toBool());
    setCaptureDir(s.value(QStringLiteral("dir"), QString()).toString());
    if (captureDir().isEmpty())
        setCaptureDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    setCaptureFormat(s.value(QStringLiteral("format"), QStringLiteral("png")).toString());
    setCaptureQuality(s.value(QStringLiteral("quality"), 100).toInt());
    s.endGroup();
    s.beginGroup(QStringLiteral("subtitle"));
    setSubtitleAutoLoad(s.value(QStringLiteral("autoLoad"), true).toBool());
    setSubtitleEnabled(s.value(QStringLiteral("enabled"), true).toBool());
    setSubtitleEngines(s.value(QStringLiteral("engines"), QStringList{QStringLiteral("FFmpeg"), QStringLiteral("LibASS")})
                           .toStringList());
    setSubtitleDelay(s.value(QStringLiteral("delay"), 0.0).toReal());
    setSubtitleFont(s.value(QStringLiteral("font"), defaultSubtitleFont()).value<QFont>());
    setSubtitleColor(s.value(QStringLiteral("color"), QColor(QStringLiteral("white"))).value<QColor>());
    setSubtitleOutlineColor(s.value(QStringLiteral("outline_color"), QColor(QStringLiteral("blue"))).value<QColor>());
    setSubtitleOutline(s.value(QStringLiteral("outline"), true).toBool());
    setSubtitleBottomMargin(s.value(QStringLiteral("bottom margin"), 8).toInt());
    s.beginGroup(QStringLiteral("ass"));
    setAssFontFile(s.value(QStringLiteral("font_file"), QString()).toString());
    setAssFontFileForced(s.value(QStringLiteral("force_font_file"), false).toBool());
    setAssFontsDir(s.value(QStringLiteral("fonts_dir"), QString()).toString());
    s.endGroup();
    s.endGroup();
    s.beginGroup(QStringLiteral("preview"));
    setPreviewEnabled(s.value(QStringLiteral("enabled"), true).toBool());
    setPreviewWidth(s.value(QStringLiteral("width"), 160).toInt());
    setPreviewHeight(s.value(QStringLiteral("height"), 90).toInt());
    s.endGroup();
    s.beginGroup(QStringLiteral("avformat"));
    setAvformatOptionsEnabled(s.value(QStringLiteral("enable"), false).toBool());
    setAvioDirect(s.value(QStringLiteral("avioflags"), 0).toString() == QLatin1String("direct"));
    setProbeSize(s.value(QStringLiteral("probesize"), 5000000).toUInt());
    setAnalyzeDuration(s.value(QStringLiteral("analyzeduration"), 5000000).toInt());
    setAvformatExtra(s.value(QStringLiteral("extra"), QString()).toString());
    s.endGroup();
    s.beginGroup(QStringLiteral("avfilterVideo"));
    setAvfilterVideoEnabled(s.value(QStringLiteral("enable"), true).toBool());
    setAvfilterVideoOptions(s.value(QStringLiteral("options"), QString()).toString());
    s.endGroup();
    s.beginGroup(QStringLiteral("avfilterAudio"));
    setAvfilterAudioEnabled(s.value(QStringLiteral("enable"), true).toBool());
    setAvfilterAudioOptions(s.value(QStringLiteral("options"), QString()).toString());
    s.endGroup();
    s.beginGroup(QStringLiteral("opengl"));
    setEGL(s.value(QStringLiteral("egl"), false).toBool());
    const QMetaEnum types = QMetaEnum::fromType<OpenGLType>();
    setOpenGLType(OpenGLType(types.keyToValue(
        s.value(QStringLiteral("type"), QString::fromLatin1(types.valueToKey(OpenGLES))).toString().toLatin1().constData())));
    setANGLEPlatform(s.value(QStringLiteral("angle_platform"), QStringLiteral("d3d9")).toString());
    s.endGroup();
    s.beginGroup(QStringLiteral("shader"));
    setUserShaderEnabled(s.value(QStringLiteral("enable"), false).toBool());
    setIntermediateFBO(s.value(QStringLiteral("fbo"), false).toBool());
    setFragHeader(s.value(QStringLiteral("fragHeader"), QString()).toString());
    setFragSample(s.value(QStringLiteral("fragSample"), kDefaultFragSample).toString());
    setFragPostProcess(s.value(QStringLiteral("fragPostProcess"), kDefaultFragPostProcess).toString());
    s.endGroup();
    s.beginGroup(QStringLiteral("buffer"));
    setBufferValue(s.value(QStringLiteral("value"), -1).toInt());
    s.endGroup();
    d->loading = false;
}

void Config::save()
{
    if (d->loading)
        return;
    qDebug().noquote() << "sync config to " + d->file;
    QSettings s(d->file, QSettings::IniFormat);
    s.setValue(QStringLiteral("log"), logLevel());
    s.setValue(QStringLiteral("language"), language());
    s.setValue(QStringLiteral("last_file"), lastFile());
    s.setValue(QStringLiteral("timeout"), timeout());
    s.setValue(QStringLiteral("abort_timeout"), abortOnTimeout());
    s.setValue(QStringLiteral("force_fps"), forceFrameRate());
    s.beginGroup(QStringLiteral("decoder"));
    s.beginGroup(QStringLiteral("video"));
    s.setValue(QStringLiteral("priority"), decoderPriorityNames().join(QLatin1Char(' ')));
    s.endGroup();
    s.endGroup();
    s.beginGroup(QStringLiteral("capture"));
    s.setValue(QStringLiteral("zeroCopy"), zeroCopy());
    s.setValue(QStringLiteral("dir"), captureDir());
    s.setValue(QStringLiteral("format"), captureFormat());
    s.setValue(QStringLiteral("quality"), captureQuality());
    s.endGroup();
    s.beginGroup(QStringLiteral("subtitle"));
    s.setValue(QStringLiteral("enabled"), subtitleEnabled());
    s.setValue(QStringLiteral("autoLoad"), subtitleAutoLoad());
    s.setValue(QStringLiteral("engines"), subtitleEngines());
    s.setValue(QStringLiteral("delay"), subtitleDelay());
    s.setValue(QStringLiteral("font"), subtitleFont());
    s.setValue(QStringLiteral("color"), subtitleColor());
    s.setValue(QStringLiteral("outline_color"), subtitleOutlineColor());
    s.setValue(QStringLiteral("outline"), subtitleOutline());
    s.setValue(QStringLiteral("bottom margin"), subtitleBottomMargin());
    s.beginGroup(QStringLiteral("ass"));
    s.setValue(QStringLiteral("font_file"), assFontFile());
    s.setValue(QStringLiteral("force_font_file"), isAssFontFileForced());
    s.setValue(QStringLiteral("fonts_dir"), assFontsDir());
    s.endGroup();
    s.endGroup();
    s.beginGroup(QStringLiteral("preview"));
    s.setValue(QStringLiteral("enabled"), previewEnabled());
    s.setValue(QStringLiteral("width"), previewWidth());
    s.setValue(QStringLiteral("height"), previewHeight());
    s.endGroup();
    s.beginGroup(QStringLiteral("avformat"));
    s.setValue(QStringLiteral("enable"), avformatOptionsEnabled());
    s.setValue(QStringLiteral("avioflags"), avioDirect() ? QStringLiteral("direct") : QStringLiteral("0"));
    s.setValue(QStringLiteral("probesize"), probeSize());
    s.setValue(QStringLiteral("analyzeduration"), analyzeDuration());
    s.setValue(QStringLiteral("extra"), avformatExtra());
    s.endGroup();
    s.beginGroup(QStringLiteral("avfilterVideo"));
    s.setValue(QStringLiteral("enable"), avfilterVideoEnabled());
    s.setValue(QStringLiteral("options"), avfilterVideoOptions());
    s.endGroup();
    s.beginGroup(QStringLiteral("avfilterAudio"));
    s.setValue(QStringLiteral("enable"), avfilterAudioEnabled());
    s.setValue(QStringLiteral("options"), avfilterAudioOptions());
    s.endGroup();
    s.beginGroup(QStringLiteral("opengl"));
    s.setValue(QStringLiteral("egl"), isEGL());
    s.setValue(QStringLiteral("type"), QString::fromLatin1(QMetaEnum::fromType<OpenGLType>().valueToKey(openGLType())));
    s.setValue(QStringLiteral("angle_platform"), getANGLEPlatform());
    s.endGroup();
    s.beginGroup(QStringLiteral("shader"));
    s.setValue(QStringLiteral("enable"), userShaderEnabled());
    s.setValue(QStringLiteral("fbo"), intermediateFBO());
    s.setValue(QStringLiteral("fragHeader"), fragHeader());
    s.setValue(QStringLiteral("fragSample"), fragSample());
    s.setValue(QStringLiteral("fragPostProcess"), fragPostProcess());
    s.endGroup();
    s.beginGroup(QStringLiteral("buffer"));
    s.setValue(QStringLiteral("value"), bufferValue());
    s.endGroup();
    qDebug("sync end");
}

bool Config::reset()
{
    QFile file(d->file);
    if (!file.remove()) {
        qWarning().noquote() << "Failed to remove config file: " + file.errorString();
        return false;
    }
    reload();
    save();
    return true;
}

QVariantHash Config::avformatOptions() const
{
    QVariantHash options;
    if (!d->avformatExtra.isEmpty()) {
        const QStringList parts = d->avformatExtra.split(QLatin1Char(' '));
        for (const QString& part : parts) {
            const int equals = part.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            options.insert(part.left(equals), part.mid(equals + 1));
        }
    }
    if (d->probeSize != 0)
        options.insert(QStringLiteral("probesize"), d->probeSize);
    if (d->analyzeDuration != 0)
        options.insert(QStringLiteral("analyzeduration"), d->analyzeDuration);
    if (d->avioDirect)
        options.insert(QStringLiteral("avioflags"), QStringLiteral("direct"));
    return options;
}

QVariantList Config::history() const
{
    return d->history;
}

void Config::addHistory(const QVariantMap& value)
{
    d->history.prepend(value);
    emit historyChanged();
    QSqlDatabase db = QSqlDatabase::database();
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("INSERT INTO history (url, start, duration) VALUES (:url, :start, :duration)")))
        qWarning("error prepare sql query");
    query.bindValue(QStringLiteral(":url"), value.value(QStringLiteral("url")).toString());
    query.bindValue(QStringLiteral(":start"), value.value(QStringLiteral("start")).toLongLong());
    query.bindValue(QStringLiteral(":duration"), value.value(QStringLiteral("duration")).toLongLong());
    if (!query.exec())
        qWarning("failed to add history: %d", db.isOpen());
}

void Config::removeHistory(const QString& url)
{
    bool removed = false;
    for (int i = d->history.size() - 1; i >= 0; --i) {
        if (d->history.at(i).toMap().value(QStringLiteral("url")).toString() == url) {
            d->history.removeAt(i);
            removed = true;
        }
    }
    if (!removed)
        return;
    emit historyChanged();
    QSqlQuery query(QSqlDatabase::database());
    query.prepare(QStringLiteral("DELETE FROM history WHERE url = :url"));
    query.bindValue(QStringLiteral(":url"), url);
    if (!query.exec())
        qWarning("failed to remove history");
}

void Config::clearHistory()
{
    if (d->history.isEmpty())
        return;
    d->history.clear();
    emit historyChanged();
    QSqlQuery query(QSqlDatabase::database());
    if (!query.exec(QStringLiteral("DELETE FROM history")))
        qWarning("failed to clear history");
}

QString Config::lastFile() const { return d->lastFile; }
void Config::setLastFile(const QString& value) { assign(d->lastFile, value, &Config::lastFileChanged); }
qreal Config::forceFrameRate() const { return d->forceFrameRate; }
void Config::setForceFrameRate(qreal value) { assign(d->forceFrameRate, value, &Config::forceFrameRateChanged); }
QStringList Config::decoderPriorityNames() const { return d->decoderPriority; }

void Config::setDecoderPriorityNames(const QStringList& value)
{
    if (!assign(d->decoderPriority, value, &Config::decoderPriorityNamesChanged)) {
        qDebug("decoderPriority not changed");
        return;
    }
    save();
}

bool Config::zeroCopy() const { return d->zeroCopy; }

void Config::setZeroCopy(bool value)
{
    if (assign(d->zeroCopy, value, &Config::zeroCopyChanged))
        save();
}

QString Config::captureDir() const { return d->captureDir; }
void Config::setCaptureDir(const QString& value) { assign(d->captureDir, value, &Config::captureDirChanged); }
QString Config::captureFormat() const { return d->captureFormat; }
void Config::setCaptureFormat(const QString& value) { assign(d->captureFormat, value, &Config::captureFormatChanged); }
int Config::captureQuality() const { return d->captureQuality; }
void Config::setCaptureQuality(int value) { assign(d->captureQuality, value, &Config::captureQualityChanged); }

QStringList Config::subtitleEngines() const { return d->subtitleEngines; }
void Config::setSubtitleEngines(const QStringList& value) { assign(d->subtitleEngines, value, &Config::subtitleEnginesChanged); }
bool Config::subtitleAutoLoad() const { return d->subtitleAutoLoad; }
void Config::setSubtitleAutoLoad(bool value) { assign(d->subtitleAutoLoad, value, &Config::subtitleAutoLoadChanged); }
bool Config::subtitleEnabled() const { return d->subtitleEnabled; }
void Config::setSubtitleEnabled(bool value) { assign(d->subtitleEnabled, value, &Config::subtitleEnabledChanged); }
QFont Config::subtitleFont() const { return d->subtitleFont; }
void Config::setSubtitleFont(const QFont& value) { assign(d->subtitleFont, value, &Config::subtitleFontChanged); }
QColor Config::subtitleColor() const { return d->subtitleColor; }
void Config::setSubtitleColor(const QColor& value) { assign(d->subtitleColor, value, &Config::subtitleColorChanged); }
QColor Config::subtitleOutlineColor() const { return d->subtitleOutlineColor; }
void Config::setSubtitleOutlineColor(const QColor& value) { assign(d->subtitleOutlineColor, value, &Config::subtitleOutlineColorChanged); }
bool Config::subtitleOutline() const { return d->subtitleOutline; }
void Config::setSubtitleOutline(bool value) { assign(d->subtitleOutline, value, &Config::subtitleOutlineChanged); }
int Config::subtitleBottomMargin() const { return d->subtitleBottomMargin; }
void Config::setSubtitleBottomMargin(int value) { assign(d->subtitleBottomMargin, value, &Config::subtitleBottomMarginChanged); }
qreal Config::subtitleDelay() const { return d->subtitleDelay; }
void Config::setSubtitleDelay(qreal value) { assign(d->subtitleDelay, value, &Config::subtitleDelayChanged); }
QString Config::assFontFile() const { return d->assFontFile; }
void Config::setAssFontFile(const QString& value) { assign(d->assFontFile, value, &Config::assFontFileChanged); }
QString Config::assFontsDir() const { return d->assFontsDir; }
void Config::setAssFontsDir(const QString& value) { assign(d->assFontsDir, value, &Config::assFontsDirChanged); }
bool Config::isAssFontFileForced() const { return d->assFontFileForced; }
void Config::setAssFontFileForced(bool value) { assign(d->assFontFileForced, value, &Config::assFontFileForcedChanged); }

bool Config::previewEnabled() const { return d->previewEnabled; }
void Config::setPreviewEnabled(bool value) { assign(d->previewEnabled, value, &Config::previewEnabledChanged); }
int Config::previewWidth() const { return d->previewWidth; }
void Config::setPreviewWidth(int value) { assign(d->previewWidth, value, &Config::previewWidthChanged); }
int Config::previewHeight() const { return d->previewHeight; }
void Config::setPreviewHeight(int value) { assign(d->previewHeight, value, &Config::previewHeightChanged); }

bool Config::isEGL() const { return d->egl; }
void Config::setEGL(bool value) { assign(d->egl, value, &Config::EGLChanged); }
Config::OpenGLType Config::openGLType() const { return d->openGLType; }
void Config::setOpenGLType(OpenGLType value) { assign(d->openGLType, value, &Config::openGLTypeChanged); }
QString Config::getANGLEPlatform() const { return d->anglePlatform; }
void Config::setANGLEPlatform(const QString& value) { assign(d->anglePlatform, value, &Config::ANGLEPlatformChanged); }

bool Config::avformatOptionsEnabled() const { return d->avformatOptionsEnabled; }
void Config::setAvformatOptionsEnabled(bool value) { assign(d->avformatOptionsEnabled, value, &Config::avformatOptionsEnabledChanged); }
quint32 Config::probeSize() const { return d->probeSize; }
void Config::setProbeSize(quint32 value) { d->probeSize = value; }
int Config::analyzeDuration() const { return d->analyzeDuration; }
void Config::setAnalyzeDuration(int value) { d->analyzeDuration = value; }
bool Config::avioDirect() const { return d->avioDirect; }
void Config::setAvioDirect(bool value) { d->avioDirect = value; }
QString Config::avformatExtra() const { return d->avformatExtra; }
void Config::setAvformatExtra(const QString& value) { d->avformatExtra = value; }

bool Config::avfilterVideoEnabled() const { return d->avfilterVideoEnabled; }
void Config::setAvfilterVideoEnabled(bool value) { assign(d->avfilterVideoEnabled, value, &Config::avfilterVideoChanged); }
QString Config::avfilterVideoOptions() const { return d->avfilterVideoOptions; }
void Config::setAvfilterVideoOptions(const QString& value) { assign(d->avfilterVideoOptions, value, &Config::avfilterVideoChanged); }
bool Config::avfilterAudioEnabled() const { return d->avfilterAudioEnabled; }
void Config::setAvfilterAudioEnabled(bool value) { assign(d->avfilterAudioEnabled, value, &Config::avfilterAudioChanged); }
QString Config::avfilterAudioOptions() const { return d->avfilterAudioOptions; }
void Config::setAvfilterAudioOptions(const QString& value) { assign(d->avfilterAudioOptions, value, &Config::avfilterAudioChanged); }

bool Config::abortOnTimeout() const { return d->abortOnTimeout; }
void Config::setAbortOnTimeout(bool value) { assign(d->abortOnTimeout, value, &Config::abortOnTimeoutChanged); }
qreal Config::timeout() const { return d->timeout; }
void Config::setTimeout(qreal value) { assign(d->timeout, value, &Config::timeoutChanged); }
int Config::bufferValue() const { return d->bufferValue; }
void Config::setBufferValue(int value) { assign(d->bufferValue, value, &Config::bufferValueChanged); }
QString Config::logLevel() const { return d->logLevel; }
void Config::setLogLevel(const QString& value) { assign(d->logLevel, value.toLower(), &Config::logLevelChanged); }
QString Config::language() const { return d->language; }
void Config::setLanguage(const QString& value) { assign(d->language, value, &Config::languageChanged); }

bool Config::userShaderEnabled() const { return d->userShaderEnabled; }
void Config::setUserShaderEnabled(bool value) { assign(d->userShaderEnabled, value, &Config::userShaderEnabledChanged); }
bool Config::intermediateFBO() const { return d->intermediateFBO; }
void Config::setIntermediateFBO(bool value) { assign(d->intermediateFBO, value, &Config::intermediateFBOChanged); }
QString Config::fragHeader() const { return d->fragHeader; }
void Config::setFragHeader(const QString& value) { assign(d->fragHeader, value, &Config::fragHeaderChanged); }
QString Config::fragSample() const { return d->fragSample; }
void Config::setFragSample(const QString& value) { assign(d->fragSample, value, &Config::fragSampleChanged); }
QString Config::fragPostProcess() const { return d->fragPostProcess; }
void Config::setFragPostProcess(const QString& value) { assign(d->fragPostProcess, value, &Config::fragPostProcessChanged); }
