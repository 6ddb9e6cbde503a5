/*
 * Application settings singleton. instance() creates it on first use. The constructor fixes the
 * ini path, creates the data directory, moves older files into it, loads everything through reload
 * and hooks a final save to aboutToQuit. Values live in the private Data struct. Most setters go
 * through assign, which stores and signals only on a real change, and a few also save at once.
 * Playback history is kept both in memory and in a separate database through ConfigHistory.
 */
#include "config.h"

#include "confighistory.h"
#include "configkeys.h"
#include "configmigration.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

// The settings name takes part in the file names; nothing sets it.
QString settingsName()
{
    return QString();
}

} // namespace

// Backing store for every setting behind the d pointer; these defaults apply to any value reload
// does not set.
struct Config::Data
{
    QString file;
    // True only while reload runs ConfigKeys::load.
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
    // Newest first, since addHistory prepends.
    QVariantList history;
    bool userShaderEnabled = false;
    bool intermediateFBO = false;
    QString fragHeader;
    QString fragSample;
    QString fragPostProcess;
};

Config& Config::instance()
{
    // Function-local static: built on first call with thread-safe initialisation and destroyed at
    // program exit.
    static Config config;
    return config;
}

QString Config::appDataDir()
{
    // The writable per-application data directory; it may not exist yet, which the constructor
    // handles.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

Config::Config(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Data>())
{
    // Registers QVector<int> so signals carrying it can be queued across threads.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    d->file = settingsFile();
    const QString dir = appDataDir();
    // A failed mkpath is only logged; loading and saving still go on with the same path.
    if (!QDir().mkpath(dir))
        qWarning().noquote() << "Failed to create appDataDir: " + dir;
    // Runs before reload, so files moved into the new directory are the ones read.
    ConfigMigration::moveOldFiles(d->file, dir);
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
    // With settingsName empty the file takes the application name, e.g. application name "player"
    // gives appDataDir/player.ini.
    const QString name = settingsName().isEmpty() ? QCoreApplication::applicationName() : settingsName();
    return appDataDir() + QLatin1Char('/') + name + QStringLiteral(".ini");
}

QString Config::historyDatabaseFile() const
{
    return appDataDir() + QStringLiteral("/%1.db").arg(settingsName());
}

// Equal values return false with no signal. Otherwise the field's own signal fires, carrying the
// new value when it takes one argument, and then changed(). The return value lets callers such as
// setZeroCopy save only on a real change.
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

void Config::reload()
{
    // History is read from its database before the ini settings.
    ConfigHistory::open(historyDatabaseFile());
    d->history = ConfigHistory::read();

    // Brackets the load, so any save() reached from a setter during loading returns without
    // writing a half-loaded state back.
    d->loading = true;
    const QSettings s(d->file, QSettings::IniFormat);
    ConfigKeys::load(*this, s);
    d->loading = false;
}

void Config::save()
{
    if (d->loading)
        return;
    qDebug().noquote() << "sync config to " + d->file;
    QSettings s(d->file, QSettings::IniFormat);
    ConfigKeys::save(*this, s);
    qDebug("sync end");
}

bool Config::reset()
{
    QFile file(d->file);
    // QFile::remove also fails when the file does not exist; then nothing is reloaded and false is
    // returned.
    if (!file.remove()) {
        qWarning().noquote() << "Failed to remove config file: " + file.errorString();
        return false;
    }
    // Reload reads from the now missing file, then save writes the result as a new file.
    reload();
    save();
    // True only after remove, reload and save have all run.
    return true;
}

QVariantHash Config::avformatOptions() const
{
    QVariantHash options;
    if (!d->avformatExtra.isEmpty()) {
        // Splits on single spaces. Empty pieces from repeated spaces and pieces without '=' are
        // skipped. Each piece splits at its first '=', and a later duplicate key replaces an
        // earlier one, e.g. "a=1 b a=2" yields only a=2.
        const QStringList parts = d->avformatExtra.split(QLatin1Char(' '));
        for (const QString& part : parts) {
            const int equals = part.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            options.insert(part.left(equals), part.mid(equals + 1));
        }
    }
    // Inserted after the free-form options, so they override the same keys there; e.g.
    // "probesize=32" with probeSize 5000 ends as 5000. Zero means not set.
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
    // Returns the in-memory list; the database is read only in reload.
    return d->history;
}

void Config::addHistory(const QVariantMap& value)
{
    // Prepended, so index 0 is the newest; the list changes and signals before the database write.
    d->history.prepend(value);
    emit historyChanged();
    ConfigHistory::add(value);
}

void Config::removeHistory(const QString& url)
{
    bool removed = false;
    // Walks backwards so removeAt never shifts an entry not yet checked. Every entry with that url
    // is removed, and if none is found nothing is signalled or written.
    for (int i = d->history.size() - 1; i >= 0; --i) {
        if (d->history.at(i).toMap().value(QStringLiteral("url")).toString() == url) {
            d->history.removeAt(i);
            removed = true;
        }
    }
    if (!removed)
        return;
    emit historyChanged();
    ConfigHistory::remove(url);
}

void Config::clearHistory()
{
    // An empty list returns at once, with no signal or database call.
    if (d->history.isEmpty())
        return;
    d->history.clear();
    emit historyChanged();
    ConfigHistory::clear();
}

QString Config::lastFile() const { return d->lastFile; }
// Every setter from here on goes through assign, except the four avformat tuning setters further
// down.
void Config::setLastFile(const QString& value) { assign(d->lastFile, value, &Config::lastFileChanged); }
qreal Config::forceFrameRate() const { return d->forceFrameRate; }
void Config::setForceFrameRate(qreal value) { assign(d->forceFrameRate, value, &Config::forceFrameRateChanged); }
QStringList Config::decoderPriorityNames() const { return d->decoderPriority; }

void Config::setDecoderPriorityNames(const QStringList& value)
{
    // A real change also writes the settings file at once.
    if (!assign(d->decoderPriority, value, &Config::decoderPriorityNamesChanged)) {
        qDebug("decoderPriority not changed");
        return;
    }
    save();
}

bool Config::zeroCopy() const { return d->zeroCopy; }

void Config::setZeroCopy(bool value)
{
    // Saved immediately too, only when the value changed.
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
// These four store directly: no change signal, no changed(), and storing the same value twice is
// not filtered.
void Config::setProbeSize(quint32 value) { d->probeSize = value; }
int Config::analyzeDuration() const { return d->analyzeDuration; }
void Config::setAnalyzeDuration(int value) { d->analyzeDuration = value; }
bool Config::avioDirect() const { return d->avioDirect; }
void Config::setAvioDirect(bool value) { d->avioDirect = value; }
QString Config::avformatExtra() const { return d->avformatExtra; }
void Config::setAvformatExtra(const QString& value) { d->avformatExtra = value; }

bool Config::avfilterVideoEnabled() const { return d->avfilterVideoEnabled; }
// The enable flag and the options share avfilterVideoChanged, so a listener re-reads both; the
// audio pair below works the same way.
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
// Lowercased before comparing, so "DEBUG" after "debug" counts as no change.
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
