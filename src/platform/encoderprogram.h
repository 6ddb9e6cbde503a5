#pragma once
// Stands for starting the encoder program by its bare name through the Windows search path.

#include <QString>

class QProcess;

namespace platform {

// Absolute path of the encoder: the product key's "EncoderProgram" value when set, otherwise
// "ffmpeg" as found once on PATH (never in the working folder). Empty when there is none.
QString encoderProgram();

// Ends a running encoder: "q" on its input and graceMs to finish cleanly, then a terminate,
// then a kill. Blocks for at most about three times graceMs. Returns how it ended.
enum class EncoderStop { NotRunning, Quit, Terminated, Killed };
EncoderStop stopEncoder(QProcess* process, int graceMs = 3000);

} // namespace platform
