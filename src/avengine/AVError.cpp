/*
 * Builds a readable message from an error: a fixed phrase for the code, then any detail, then the
 * FFmpeg code and FFmpeg's own text for it when that code is nonzero.
 */
#include <QtAV/AVError.h>
#include <QCoreApplication>

extern "C" {
#include <libavutil/error.h>
}

namespace QtAV {

// A zero FFmpeg code means none, so string() adds no FFmpeg part.
AVError::AVError() : m_code(NoError), m_ffmpegError(0) {}

AVError::AVError(ErrorCode code, const QString& detail, int ffmpegError)
    : m_code(code), m_detail(detail), m_ffmpegError(ffmpegError)
{
}

QString AVError::string() const
{
    // A code outside the cases leaves this empty, so only the detail and FFmpeg parts appear.
    QString text;
    switch (m_code) {
    case NoError: text = QStringLiteral("No error"); break;
    case OpenError: text = QStringLiteral("Open error"); break;
    case FindStreamInfoError: text = QStringLiteral("Find stream information error"); break;
    case StreamNotFound: text = QStringLiteral("Stream not found"); break;
    case OpenCodecError: text = QStringLiteral("Open codec error"); break;
    case ReadError: text = QStringLiteral("Read error"); break;
    case ReadTimedout: text = QStringLiteral("Read timed out"); break;
    case NetworkError: text = QStringLiteral("Network error"); break;
    case AudioOutputError: text = QStringLiteral("Audio output error"); break;
    case UnknownError: text = QStringLiteral("Unknown error"); break;
    }
    if (!m_detail.isEmpty())
        text += QStringLiteral(": ") + m_detail;
    // For example, ReadError with detail f.mkv and FFmpeg code N gives "Read error: f.mkv (FFmpeg
    // N: text for N)".
    if (m_ffmpegError != 0) {
        // Zero-filled so the text stays terminated; av_strerror writes at most sizeof(buf) bytes.
        char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
        av_strerror(m_ffmpegError, buf, sizeof(buf));
        text += QStringLiteral(" (FFmpeg %1: %2)").arg(m_ffmpegError).arg(QString::fromUtf8(buf));
    }
    return text;
}

} // namespace QtAV
