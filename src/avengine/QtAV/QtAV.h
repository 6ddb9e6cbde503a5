#pragma once
// Information about the engine and the FFmpeg libraries it runs on.

#include <QString>

namespace QtAV {

// Rich text naming the engine and its version.
QString aboutText();
// Rich text with the FFmpeg library versions (built against / running with),
// FFmpeg's build configuration and its licence.
QString aboutFFmpegText();

// Modal boxes showing the two texts above.
void about();
void aboutFFmpeg();

} // namespace QtAV
