#pragma once
// Stands for starting the encoder program by its bare name through the Windows search path.

#include <QString>

class QProcess;

namespace platform {

// Absolute path of the encoder: the product key's "EncoderProgram" value when set, otherwise
// "ffmpeg" as found once on PATH (never in the working folder). Empty when there is none.
QString encoderProgram();

// Asks a running (or starting) encoder to end without waiting for it: "q" on its input now,
// a terminate when it still runs graceMs later, a kill graceMs after that. Returns false when
// nothing runs.
bool stopEncoder(QProcess* process, int graceMs);

// Waits for an encoder to end, for when the client exits: graceMs for what was asked, then a
// terminate and graceMs, then a kill. Blocks for at most about three times graceMs.
void waitForEncoderEnd(QProcess* process, int graceMs);

} // namespace platform
