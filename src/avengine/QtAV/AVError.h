#pragma once
// A playback error: a code, a readable text and, when FFmpeg reported it, FFmpeg's code.

#include <QMetaType>
#include <QString>

namespace QtAV {

class AVError
{
public:
    enum ErrorCode {
        NoError = 0,
        OpenError,            // the medium cannot be opened (missing, refused, bad protocol)
        FindStreamInfoError,  // opened but its streams cannot be read (random bytes, truncated)
        StreamNotFound,       // no audio or video stream
        OpenCodecError,       // no decoder could open a stream
        ReadError,            // reading failed during playback
        ReadTimedout,         // blocking I/O took longer than the interrupt time-out
        NetworkError,
        AudioOutputError,
        UnknownError
    };

    AVError();
    explicit AVError(ErrorCode code, const QString& detail = QString(), int ffmpegError = 0);

    ErrorCode error() const { return m_code; }
    void setError(ErrorCode code) { m_code = code; }
    int ffmpegErrorCode() const { return m_ffmpegError; }
    // The readable text: the code's text, then the detail and FFmpeg's own text.
    QString string() const;

private:
    ErrorCode m_code;
    QString m_detail;
    int m_ffmpegError;
};

} // namespace QtAV

Q_DECLARE_METATYPE(QtAV::AVError)
