/*
 * Holds the settings-file keys as rows that pair a path and default with a loader that feeds the
 * stored QVariant to a Config setter and a saver that reads a getter back. Most rows come from
 * plain, which converts to and from the getter's own type. Rows needing another stored form, such
 * as a space-joined list, a flag word or an enumerator name, carry their own lambdas. load and
 * save both rebuild the table and walk it in its order.
 */
#include "configkeys.h"

#include "config.h"

#include <QMetaEnum>
#include <QSettings>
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

// Starts from a default QFont, so only size and weight are fixed and the family follows the
// application's font.
QFont defaultSubtitleFont()
{
    QFont font;
    font.setPointSize(20);
    font.setWeight(QFont::Bold);
    return font;
}

// The saver for a row stored in the getter's own type, also used by rows that load in their own
// way.
template <typename T>
auto plainSave(T (Config::*get)() const)
{
    return [get](const Config& config) { return QVariant::fromValue((config.*get)()); };
}

} // namespace

// T is the getter's return type and Arg the setter's parameter, which may be T or const T&; the
// stored variant is converted to T first, so an int 160 for "preview/width" reaches
// setPreviewWidth as 160.
template <typename T, typename Arg>
ConfigKeys::Key ConfigKeys::plain(const char* path, const QVariant& defaultValue,
                                  T (Config::*get)() const, void (Config::*set)(Arg))
{
    return Key{QString::fromLatin1(path), defaultValue,
               [set](Config& config, const QVariant& value) { (config.*set)(value.value<T>()); },
               plainSave(get)};
}

// The QMetaEnum is captured by value in the OpenGL rows, so their lambdas stay valid after this
// returns.
QVector<ConfigKeys::Key> ConfigKeys::keys()
{
    const QMetaEnum openGLTypes = QMetaEnum::fromType<Config::OpenGLType>();
    return {
        plain("log", QString(), &Config::logLevel, &Config::setLogLevel),
        plain("language", QStringLiteral("system"), &Config::language, &Config::setLanguage),
        plain("last_file", QString(), &Config::lastFile, &Config::setLastFile),
        plain("timeout", 30.0, &Config::timeout, &Config::setTimeout),
        plain("abort_timeout", true, &Config::abortOnTimeout, &Config::setAbortOnTimeout),
        plain("force_fps", 0.0, &Config::forceFrameRate, &Config::setForceFrameRate),
        // A space-separated list of names.
        Key{QStringLiteral("decoder/video/priority"), QStringLiteral("FFmpeg"),
            [](Config& c, const QVariant& v) {
                // "FFmpeg  VAAPI" gives two names, as empty parts from doubled spaces are dropped,
                // and an empty string gives an empty list.
                c.setDecoderPriorityNames(v.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts));
            },
            [](const Config& c) { return QVariant(c.decoderPriorityNames().join(QLatin1Char(' '))); }},
        plain("capture/zeroCopy", true, &Config::zeroCopy, &Config::setZeroCopy),
        // An empty folder stands for the pictures folder.
        Key{QStringLiteral("capture/dir"), QString(),
            [](Config& c, const QVariant& v) {
                c.setCaptureDir(v.toString());
                // Reads back what the setter just stored, so the fallback depends on the setter
                // keeping an empty string as empty.
                if (c.captureDir().isEmpty())
                    c.setCaptureDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
            },
            plainSave(&Config::captureDir)},
        plain("capture/format", QStringLiteral("png"), &Config::captureFormat, &Config::setCaptureFormat),
        plain("capture/quality", 100, &Config::captureQuality, &Config::setCaptureQuality),
        plain("subtitle/autoLoad", true, &Config::subtitleAutoLoad, &Config::setSubtitleAutoLoad),
        plain("subtitle/enabled", true, &Config::subtitleEnabled, &Config::setSubtitleEnabled),
        plain("subtitle/engines", QStringList{QStringLiteral("FFmpeg"), QStringLiteral("LibASS")},
              &Config::subtitleEngines, &Config::setSubtitleEngines),
        plain("subtitle/delay", 0.0, &Config::subtitleDelay, &Config::setSubtitleDelay),
        plain("subtitle/font", defaultSubtitleFont(), &Config::subtitleFont, &Config::setSubtitleFont),
        plain("subtitle/color", QColor(QStringLiteral("white")), &Config::subtitleColor, &Config::setSubtitleColor),
        plain("subtitle/outline_color", QColor(QStringLiteral("blue")), &Config::subtitleOutlineColor,
              &Config::setSubtitleOutlineColor),
        plain("subtitle/outline", true, &Config::subtitleOutline, &Config::setSubtitleOutline),
        plain("subtitle/bottom margin", 8, &Config::subtitleBottomMargin, &Config::setSubtitleBottomMargin),
        plain("subtitle/ass/font_file", QString(), &Config::assFontFile, &Config::setAssFontFile),
        plain("subtitle/ass/force_font_file", false, &Config::isAssFontFileForced, &Config::setAssFontFileForced),
        plain("subtitle/ass/fonts_dir", QString(), &Config::assFontsDir, &Config::setAssFontsDir),
        plain("preview/enabled", true, &Config::previewEnabled, &Config::setPreviewEnabled),
        plain("preview/width", 160, &Config::previewWidth, &Config::setPreviewWidth),
        plain("preview/height", 90, &Config::previewHeight, &Config::setPreviewHeight),
        plain("avformat/enable", false, &Config::avformatOptionsEnabled, &Config::setAvformatOptionsEnabled),
        // The demuxer flag itself: "direct" or "0".
        Key{QStringLiteral("avformat/avioflags"), QVariant(0),
            [](Config& c, const QVariant& v) { c.setAvioDirect(v.toString() == QLatin1String("direct")); },
            [](const Config& c) {
                // The default QVariant(0) becomes "0" through toString, which is not "direct", so
                // the flag starts off.
                return QVariant(c.avioDirect() ? QStringLiteral("direct") : QStringLiteral("0"));
            }},
        plain("avformat/probesize", 5000000, &Config::probeSize, &Config::setProbeSize),
        plain("avformat/analyzeduration", 5000000, &Config::analyzeDuration, &Config::setAnalyzeDuration),
        plain("avformat/extra", QString(), &Config::avformatExtra, &Config::setAvformatExtra),
        plain("avfilterVideo/enable", true, &Config::avfilterVideoEnabled, &Config::setAvfilterVideoEnabled),
        plain("avfilterVideo/options", QString(), &Config::avfilterVideoOptions, &Config::setAvfilterVideoOptions),
        plain("avfilterAudio/enable", true, &Config::avfilterAudioEnabled, &Config::setAvfilterAudioEnabled),
        plain("avfilterAudio/options", QString(), &Config::avfilterAudioOptions, &Config::setAvfilterAudioOptions),
        plain("opengl/egl", false, &Config::isEGL, &Config::setEGL),
        // The enumerator's name; an unknown name reads as -1.
        Key{QStringLiteral("opengl/type"), QString::fromLatin1(openGLTypes.valueToKey(Config::OpenGLES)),
            [openGLTypes](Config& c, const QVariant& v) {
                // keyToValue returns -1 for a name that is not an enumerator, and that -1 is
                // passed to the setter as it is.
                c.setOpenGLType(Config::OpenGLType(openGLTypes.keyToValue(v.toString().toLatin1().constData())));
            },
            [openGLTypes](const Config& c) {
                // For -1, valueToKey has no name and an empty string is saved, which reads back as
                // -1 on the next load.
                return QVariant(QString::fromLatin1(openGLTypes.valueToKey(c.openGLType())));
            }},
        plain("opengl/angle_platform", QStringLiteral("d3d9"), &Config::getANGLEPlatform, &Config::setANGLEPlatform),
        plain("shader/enable", false, &Config::userShaderEnabled, &Config::setUserShaderEnabled),
        plain("shader/fbo", false, &Config::intermediateFBO, &Config::setIntermediateFBO),
        plain("shader/fragHeader", QString(), &Config::fragHeader, &Config::setFragHeader),
        plain("shader/fragSample", kDefaultFragSample, &Config::fragSample, &Config::setFragSample),
        plain("shader/fragPostProcess", kDefaultFragPostProcess, &Config::fragPostProcess, &Config::setFragPostProcess),
        plain("buffer/value", -1, &Config::bufferValue, &Config::setBufferValue),
    };
}

// settings.value falls back to each row's default only when the path is absent, not when the
// stored value cannot be converted.
void ConfigKeys::load(Config& config, const QSettings& settings)
{
    // Built fresh for each call, so defaults reflect the application's font at that moment.
    const QVector<Key> table = keys();
    for (const Key& key : table)
        key.load(config, settings.value(key.path, key.defaultValue));
}

// Writes every row, defaults included, so the file ends up listing all keys.
void ConfigKeys::save(const Config& config, QSettings& settings)
{
    const QVector<Key> table = keys();
    for (const Key& key : table)
        settings.setValue(key.path, key.save(config));
}
