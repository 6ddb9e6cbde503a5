/*
 * Declares the single settings object that the user interface and the player read and write: one
 * getter, setter and change signal per option, with the values held in a private Data behind d.
 * Each setter is expected to go through assign, so a real change fires the option's own signal and
 * then changed(). ConfigKeys moves values between the INI file and these setters and getters, and
 * ConfigHistory keeps the history rows. Options with no Q_PROPERTY, such as the demuxer sizes and
 * the filter options, can be reached from C++ and the settings file but not by property name.
 */
#pragma once
// The player's settings: every option as a property with a change signal, kept in an INI
// file in the application-data folder, and a playback-history table in SQLite beside it.
// One object for the process (instance()); it writes its file at every exit of the loop.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>

// A QObject so that every Q_PROPERTY below can be bound by name, with its NOTIFY signal telling
// bindings when to read again.
class Config : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList history READ history NOTIFY historyChanged)
    Q_PROPERTY(QString lastFile READ lastFile WRITE setLastFile NOTIFY lastFileChanged)
    Q_PROPERTY(qreal forceFrameRate READ forceFrameRate WRITE setForceFrameRate NOTIFY forceFrameRateChanged)
    Q_PROPERTY(QStringList decoderPriorityNames READ decoderPriorityNames WRITE setDecoderPriorityNames NOTIFY decoderPriorityNamesChanged)
    Q_PROPERTY(bool zeroCopy READ zeroCopy WRITE setZeroCopy NOTIFY zeroCopyChanged)
    Q_PROPERTY(QString captureDir READ captureDir WRITE setCaptureDir NOTIFY captureDirChanged)
    Q_PROPERTY(QString captureFormat READ captureFormat WRITE setCaptureFormat NOTIFY captureFormatChanged)
    Q_PROPERTY(int captureQuality READ captureQuality WRITE setCaptureQuality NOTIFY captureQualityChanged)
    Q_PROPERTY(QStringList subtitleEngines READ subtitleEngines WRITE setSubtitleEngines NOTIFY subtitleEnginesChanged)
    Q_PROPERTY(bool subtitleAutoLoad READ subtitleAutoLoad WRITE setSubtitleAutoLoad NOTIFY subtitleAutoLoadChanged)
    Q_PROPERTY(bool subtitleEnabled READ subtitleEnabled WRITE setSubtitleEnabled NOTIFY subtitleEnabledChanged)
    Q_PROPERTY(QFont subtitleFont READ subtitleFont WRITE setSubtitleFont NOTIFY subtitleFontChanged)
    Q_PROPERTY(QColor subtitleColor READ subtitleColor WRITE setSubtitleColor NOTIFY subtitleColorChanged)
    Q_PROPERTY(QColor subtitleOutlineColor READ subtitleOutlineColor WRITE setSubtitleOutlineColor NOTIFY subtitleOutlineColorChanged)
    Q_PROPERTY(bool subtitleOutline READ subtitleOutline WRITE setSubtitleOutline NOTIFY subtitleOutlineChanged)
    Q_PROPERTY(int subtitleBottomMargin READ subtitleBottomMargin WRITE setSubtitleBottomMargin NOTIFY subtitleBottomMarginChanged)
    Q_PROPERTY(qreal subtitleDelay READ subtitleDelay WRITE setSubtitleDelay NOTIFY subtitleDelayChanged)
    Q_PROPERTY(QString assFontFile READ assFontFile WRITE setAssFontFile NOTIFY assFontFileChanged)
    Q_PROPERTY(QString assFontsDir READ assFontsDir WRITE setAssFontsDir NOTIFY assFontsDirChanged)
    Q_PROPERTY(bool assFontFileForced READ isAssFontFileForced WRITE setAssFontFileForced NOTIFY assFontFileForcedChanged)
    Q_PROPERTY(bool previewEnabled READ previewEnabled WRITE setPreviewEnabled NOTIFY previewEnabledChanged)
    Q_PROPERTY(int previewWidth READ previewWidth WRITE setPreviewWidth NOTIFY previewWidthChanged)
    Q_PROPERTY(int previewHeight READ previewHeight WRITE setPreviewHeight NOTIFY previewHeightChanged)
    Q_PROPERTY(bool EGL READ isEGL WRITE setEGL NOTIFY EGLChanged)
    Q_PROPERTY(OpenGLType openGLType READ openGLType WRITE setOpenGLType NOTIFY openGLTypeChanged)
    Q_PROPERTY(QString ANGLEPlatform READ getANGLEPlatform WRITE setANGLEPlatform NOTIFY ANGLEPlatformChanged)
    Q_PROPERTY(bool avformatOptionsEnabled READ avformatOptionsEnabled WRITE setAvformatOptionsEnabled NOTIFY avformatOptionsEnabledChanged)
    Q_PROPERTY(qreal timeout READ timeout WRITE setTimeout NOTIFY timeoutChanged)
    Q_PROPERTY(int bufferValue READ bufferValue WRITE setBufferValue NOTIFY bufferValueChanged)
    Q_PROPERTY(QString logLevel READ logLevel WRITE setLogLevel NOTIFY logLevelChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool userShaderEnabled READ userShaderEnabled WRITE setUserShaderEnabled NOTIFY userShaderEnabledChanged)
    Q_PROPERTY(bool intermediateFBO READ intermediateFBO WRITE setIntermediateFBO NOTIFY intermediateFBOChanged)
    Q_PROPERTY(QString fragHeader READ fragHeader WRITE setFragHeader NOTIFY fragHeaderChanged)
    Q_PROPERTY(QString fragSample READ fragSample WRITE setFragSample NOTIFY fragSampleChanged)
    Q_PROPERTY(QString fragPostProcess READ fragPostProcess WRITE setFragPostProcess NOTIFY fragPostProcessChanged)

public:
    // int-based: a stored name that is none of these reads as -1, which must be a valid value
    enum OpenGLType : int { Auto = 0, Desktop = 1, OpenGLES = 2, Software = 3 };
    // Registers the enum with the meta-object system, which lets ConfigKeys turn a value into its
    // enumerator name and back through QMetaEnum::fromType.
    Q_ENUM(OpenGLType)

    static Config& instance();
    // The writable application-data folder that holds the settings, history and list files.
    static QString appDataDir();

    // Public next to instance(), so separate objects can be built; nothing here ties them to the
    // shared one.
    explicit Config(QObject* parent = nullptr);
    // Declared here and defined out of line because std::unique_ptr<Data> needs Data to be
    // complete where it is destroyed, and Data is only declared in this header.
    ~Config() override;

    // Reads the history table and the settings file; each changed value emits its signals.
    void reload();
    // Q_INVOKABLE so the user interface can call it directly and use the returned flag.
    Q_INVOKABLE bool reset();

    QString defaultDir() const;
    QString settingsFile() const;
    QString historyDatabaseFile() const;

    QVariantList history() const;
    // The map is read by the keys "url", "start" and "duration", the same columns the history
    // table has.
    Q_INVOKABLE void addHistory(const QVariantMap& value);
    Q_INVOKABLE void removeHistory(const QString& url);
    Q_INVOKABLE void clearHistory();

    QString lastFile() const;
    void setLastFile(const QString& value);
    // The settings file gives 0 when nothing is stored.
    qreal forceFrameRate() const;
    void setForceFrameRate(qreal value);
    // In the file this list is one space-separated string, so a name round-trips through save and
    // reload only if it has no spaces.
    QStringList decoderPriorityNames() const;
    void setDecoderPriorityNames(const QStringList& value);
    bool zeroCopy() const;
    void setZeroCopy(bool value);

    // When loaded from the file, an empty value is replaced by the user's pictures folder, so
    // after loading this is never empty unless that folder is unknown too.
    QString captureDir() const;
    void setCaptureDir(const QString& value);
    QString captureFormat() const;
    void setCaptureFormat(const QString& value);
    // Defaults to 100 in the settings file.
    int captureQuality() const;
    void setCaptureQuality(int value);

    QStringList subtitleEngines() const;
    void setSubtitleEngines(const QStringList& value);
    bool subtitleAutoLoad() const;
    void setSubtitleAutoLoad(bool value);
    bool subtitleEnabled() const;
    void setSubtitleEnabled(bool value);
    // Its default is the application's default font at 20 points and bold weight.
    QFont subtitleFont() const;
    void setSubtitleFont(const QFont& value);
    QColor subtitleColor() const;
    void setSubtitleColor(const QColor& value);
    QColor subtitleOutlineColor() const;
    void setSubtitleOutlineColor(const QColor& value);
    bool subtitleOutline() const;
    void setSubtitleOutline(bool value);
    int subtitleBottomMargin() const;
    void setSubtitleBottomMargin(int value);
    qreal subtitleDelay() const;
    void setSubtitleDelay(qreal value);
    QString assFontFile() const;
    void setAssFontFile(const QString& value);
    QString assFontsDir() const;
    void setAssFontsDir(const QString& value);
    bool isAssFontFileForced() const;
    void setAssFontFileForced(bool value);

    bool previewEnabled() const;
    void setPreviewEnabled(bool value);
    int previewWidth() const;
    void setPreviewWidth(int value);
    int previewHeight() const;
    void setPreviewHeight(int value);

    bool isEGL() const;
    void setEGL(bool value);
    // Saved as the enumerator's name, not its number; the file's default is OpenGLES.
    OpenGLType openGLType() const;
    void setOpenGLType(OpenGLType value);
    QString getANGLEPlatform() const;
    void setANGLEPlatform(const QString& value);

    bool avformatOptionsEnabled() const;
    void setAvformatOptionsEnabled(bool value);
    // Unsigned, with a file default of 5000000; the value reaches the file through its getter's
    // type.
    quint32 probeSize() const;
    void setProbeSize(quint32 value);
    int analyzeDuration() const;
    void setAnalyzeDuration(int value);
    // Kept as a flag here but written to the file as "direct" when set and "0" otherwise.
    bool avioDirect() const;
    void setAvioDirect(bool value);
    QString avformatExtra() const;
    void setAvformatExtra(const QString& value);
    // The demuxer options from the values above (whether or not they are enabled).
    QVariantHash avformatOptions() const;

    bool avfilterVideoEnabled() const;
    void setAvfilterVideoEnabled(bool value);
    QString avfilterVideoOptions() const;
    void setAvfilterVideoOptions(const QString& value);
    bool avfilterAudioEnabled() const;
    void setAvfilterAudioEnabled(bool value);
    QString avfilterAudioOptions() const;
    void setAvfilterAudioOptions(const QString& value);

    // Has a change signal but no Q_PROPERTY, so it cannot be bound by property name.
    bool abortOnTimeout() const;
    void setAbortOnTimeout(bool value);
    qreal timeout() const;
    void setTimeout(qreal value);
    // The settings file's default is -1.
    int bufferValue() const;
    void setBufferValue(int value);
    QString logLevel() const;
    void setLogLevel(const QString& value);
    QString language() const;
    void setLanguage(const QString& value);

    bool userShaderEnabled() const;
    void setUserShaderEnabled(bool value);
    bool intermediateFBO() const;
    void setIntermediateFBO(bool value);
    QString fragHeader() const;
    void setFragHeader(const QString& value);
    QString fragSample() const;
    void setFragSample(const QString& value);
    QString fragPostProcess() const;
    void setFragPostProcess(const QString& value);

signals:
    // One signal for every option, sent after the option's own signal, so a listener can react to
    // any change without connecting to each one.
    void changed();
    void userShaderEnabledChanged();
    void intermediateFBOChanged();
    void fragHeaderChanged();
    void fragSampleChanged();
    void fragPostProcessChanged();
    void lastFileChanged();
    void forceFrameRateChanged();
    void decodingThreadsChanged(int n);
    void decoderPriorityNamesChanged();
    void registeredDecodersChanged(QVector<int> r);
    void zeroCopyChanged();
    void captureDirChanged(QString dir);
    void captureFormatChanged(QString fmt);
    void captureQualityChanged(int quality);
    void avfilterVideoChanged();
    void avfilterAudioChanged();
    void subtitleEnabledChanged();
    void subtitleAutoLoadChanged();
    void subtitleEnginesChanged();
    void subtitleFontChanged();
    void subtitleColorChanged();
    void subtitleOutlineChanged();
    void subtitleOutlineColorChanged();
    void subtitleBottomMarginChanged();
    void subtitleDelayChanged();
    void assFontFileChanged();
    void assFontsDirChanged();
    void assFontFileForcedChanged();
    void previewEnabledChanged();
    void previewWidthChanged();
    void previewHeightChanged();
    void EGLChanged();
    void openGLTypeChanged();
    void ANGLEPlatformChanged();
    void avformatOptionsEnabledChanged();
    void bufferValueChanged();
    void timeoutChanged();
    void abortOnTimeoutChanged();
    void logLevelChanged();
    void languageChanged();
    void historyChanged();

public slots:
    // A slot, so it can be connected straight to any signal.
    void save();

private:
    // Holds all option values behind d, so adding a field changes nothing in the layout seen by
    // users of this header.
    struct Data;
    // Stores a changed value, then emits its own signal (with the value when it takes one)
    // and changed(); an equal value changes nothing.
    template <typename T, typename... Args>
    bool assign(T& field, const T& value, void (Config::*notify)(Args...));

    // Owned by this object alone and freed with it.
    std::unique_ptr<Data> d;
};
