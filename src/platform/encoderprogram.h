#pragma once
// Stands for starting the encoder program by its bare name through the Windows search path.

#include <QString>

namespace platform {

// Absolute path of the encoder: the product key's "EncoderProgram" value when set, otherwise
// "ffmpeg" as found once on PATH (never in the working folder). Empty when there is none.
QString encoderProgram();

} // namespace platform
