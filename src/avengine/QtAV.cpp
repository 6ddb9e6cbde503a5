/*
 * Builds the HTML for two About boxes and shows them. The first gives the engine, Qt and FFmpeg
 * versions. The second tables each FFmpeg library's version at build time and at run time,
 * followed by FFmpeg's configuration and license. Neither box has a parent window.
 */
#include <QtAV/QtAV.h>

#include <QCoreApplication>
#include <QMessageBox>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace QtAV {

namespace {

const char kEngineVersion[] = "1.0.0";

QString versionText(unsigned v)
{
    // Splits a packed FFmpeg version integer into major.minor.micro with FFmpeg's own macros.
    return QStringLiteral("%1.%2.%3").arg(AV_VERSION_MAJOR(v)).arg(AV_VERSION_MINOR(v)).arg(AV_VERSION_MICRO(v));
}

struct Library {
    const char* name;
    unsigned built;
    unsigned (*running)();
};

// Each row pairs the version the headers had at compile time with a function that reports the
// linked library's version, so the table shows any mismatch.
const Library kLibraries[] = {
    {"libavutil", LIBAVUTIL_VERSION_INT, avutil_version},
    {"libavcodec", LIBAVCODEC_VERSION_INT, avcodec_version},
    {"libavformat", LIBAVFORMAT_VERSION_INT, avformat_version},
    {"libavfilter", LIBAVFILTER_VERSION_INT, avfilter_version},
    {"libswscale", LIBSWSCALE_VERSION_INT, swscale_version},
    {"libswresample", LIBSWRESAMPLE_VERSION_INT, swresample_version},
};

// Every shown text is looked up for translation in the QtAV context.
QString tr(const char* text)
{
    return QCoreApplication::translate("QtAV", text);
}

} // namespace

QString aboutText()
{
    return QStringLiteral("<h3>avengine %1</h3>"
                          "<p>%2</p>"
                          "<p>Qt %3, FFmpeg %4</p>")
        .arg(QLatin1String(kEngineVersion),
             tr("Playback engine built on the FFmpeg libraries, Qt Multimedia, Qt OpenGL and libass."),
             QLatin1String(qVersion()), QLatin1String(av_version_info()));
}

QString aboutFFmpegText()
{
    QString rows;
    // One table row per library: name, build version, runtime version.
    for (const Library& lib : kLibraries) {
        rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(QLatin1String(lib.name), versionText(lib.built), versionText(lib.running()));
    }
    // arg with several strings fills all placeholders in one pass, so a % inside one value is not
    // taken as a placeholder by the next.
    return QStringLiteral("<h3>FFmpeg %1</h3>"
                          "<table><tr><th></th><th>%2</th><th>%3</th></tr>%4</table>"
                          "<h4>%5</h4><p>%6</p>"
                          "<h4>%7</h4><p>%8</p>")
        .arg(QLatin1String(av_version_info()), tr("Build"), tr("Runtime"), rows, tr("Configuration"),
             QString::fromUtf8(avcodec_configuration()).toHtmlEscaped(), tr("License"),
             QString::fromUtf8(avcodec_license()).toHtmlEscaped());
}

void about()
{
    QMessageBox::about(nullptr, tr("About avengine"), aboutText());
}

void aboutFFmpeg()
{
    QMessageBox::about(nullptr, tr("About FFmpeg"), aboutFFmpegText());
}

} // namespace QtAV
