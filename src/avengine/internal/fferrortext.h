#pragma once
// FFmpeg's text for one of its error codes.

#include <QString>

extern "C" {
#include <libavutil/error.h>
}

namespace QtAV {
namespace internal {

inline QString ffErrorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof(buf));
    return QString::fromUtf8(buf);
}

} // namespace internal
} // namespace QtAV
