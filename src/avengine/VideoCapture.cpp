/*
 * Saves the player's current frame to a file and reports the outcome with saved() or failed().
 * capture() takes the frame and calls save(), which creates the folder and picks the suffix.
 * save() also builds a unique name from baseName() and the time, then writes through QSaveFile
 * either the packed raw planes or a QImageWriter picture. The settings are plain fields, read anew
 * at each capture.
 */
#include <QtAV/VideoCapture.h>

#include <QtAV/AVPlayer.h>
#include <QtAV/VideoFrame.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QtDebug>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace QtAV {

namespace {

// The raw planes of a frame, packed without padding.
QByteArray rawPlanes(const AVFrame* f)
{
    // Alignment 1 packs rows with no padding: a 640x480 yuv420p frame gives 640*480 + 2*320*240 =
    // 460800 bytes. A size of 0 or less (unknown format or size) yields an empty array, which
    // save() reports as a failure.
    const auto fmt = AVPixelFormat(f->format);
    const int size = av_image_get_buffer_size(fmt, f->width, f->height, 1);
    if (size <= 0)
        return QByteArray();
    QByteArray data(size, Qt::Uninitialized);
    if (av_image_copy_to_buffer(reinterpret_cast<uint8_t*>(data.data()), size, f->data, f->linesize, fmt,
                                f->width, f->height, 1) < 0)
        return QByteArray();
    return data;
}

} // namespace

// The player is the QObject parent, so the capture object is destroyed with it.
VideoCapture::VideoCapture(AVPlayer* player) : QObject(player), m_player(player) {}

void VideoCapture::setCaptureDir(const QString& dir)
{
    m_dir = dir;
}

QString VideoCapture::captureDir() const
{
    if (!m_dir.isEmpty())
        return m_dir;
    // This may itself be empty; save() reports that as a folder error.
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

void VideoCapture::setQuality(int quality)
{
    // 150 becomes 100, -5 becomes -1, 50 stays 50.
    m_quality = quality < 0 ? -1 : qMin(quality, 100);
}

void VideoCapture::setOriginalFormat(bool original)
{
    m_original = original;
}

void VideoCapture::setSaveFormat(const QString& format)
{
    // " PNG " becomes "png", the form supportedImageFormats() lists.
    m_format = format.trimmed().toLower();
}

QString VideoCapture::baseName() const
{
    // Only the file name of the medium: never its folders or a URL's query.
    const QString media = m_player ? m_player->file() : QString();
    const QUrl url(media);
    const QString name = url.scheme().size() > 1 ? url.fileName() : QFileInfo(media).fileName();
    QString base = QFileInfo(name).completeBaseName();
    static const QRegularExpression unsafe(QStringLiteral("[^\\w\\-.]"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // "my movie!" becomes "my_movie_"; leading dots are removed so the name cannot start with "."
    // or be "..".
    base.replace(unsafe, QStringLiteral("_"));
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    return base.isEmpty() ? QStringLiteral("capture") : base;
}

bool VideoCapture::save(const VideoFrame& frame, QString* path, QString* error) const
{
    const QString dirPath = captureDir();
    QDir dir(dirPath);
    // mkpath(".") creates the folder and its parents; it is a success when the folder exists
    // already.
    if (dirPath.isEmpty() || !dir.mkpath(QStringLiteral("."))) {
        *error = tr("cannot create the capture folder '%1'").arg(dirPath);
        return false;
    }
    // Raw mode needs the FFmpeg frame; only the image branch checks the writer format.
    const bool raw = m_original && frame.avFrame();
    QString suffix = m_format;
    if (raw) {
        const char* pixName = av_get_pix_fmt_name(AVPixelFormat(frame.avFrame()->format));
        suffix = pixName ? QString::fromLatin1(pixName) : QStringLiteral("raw");
    } else if (!QImageWriter::supportedImageFormats().contains(m_format.toLatin1())) {
        *error = tr("unsupported picture format '%1'").arg(m_format);
        return false;
    }
    const QString stem = baseName() + QLatin1Char('_')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz"));
    QString target = dir.absoluteFilePath(stem + QLatin1Char('.') + suffix);
    // If "stem.png" exists, "stem_1.png" is tried next, then "stem_2.png", and so on.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = dir.absoluteFilePath(QStringLiteral("%1_%2.%3").arg(stem).arg(n).arg(suffix));

    // QSaveFile leaves nothing behind when writing fails half-way (a full disk).
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    if (raw) {
        const QByteArray data = rawPlanes(frame.avFrame());
        if (data.isEmpty() || out.write(data) != data.size()) {
            *error = data.isEmpty() ? tr("cannot copy the frame") : out.errorString();
            out.cancelWriting();
            return false;
        }
    } else {
        QImageWriter writer(&out, m_format.toLatin1());
        // -1 leaves the writer's own default quality.
        writer.setQuality(m_quality);
        if (!writer.write(frame.toImage())) {
            *error = writer.errorString();
            out.cancelWriting();
            return false;
        }
    }
    // commit() moves the temporary file into place; until then the target does not exist.
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    *path = target;
    return true;
}

void VideoCapture::capture()
{
    // Without a player or a frame, failed() is emitted with a message.
    const VideoFrame frame = m_player ? m_player->currentVideoFrame() : VideoFrame();
    QString path;
    QString error;
    if (!frame.isValid())
        error = tr("no video frame to capture");
    else if (save(frame, &path, &error)) {
        qDebug("video capture saved: %s", qUtf8Printable(path));
        emit saved(path);
        return;
    }
    qWarning("video capture failed: %s", qUtf8Printable(error));
    emit failed(error);
}

} // namespace QtAV
