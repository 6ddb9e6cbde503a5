// Stands for starting the encoder program by its bare name through the Windows search path.
#include "encoderprogram.h"

#include "constants.h"
#include "logprefix.h"
#include "registry.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform {

QString encoderProgram()
{
    const QString configured =
        registry(REG_PATH).value(QStringLiteral("EncoderProgram")).toString().trimmed();
    if (!configured.isEmpty()) {
        // A bare or relative name would resolve against the working folder: look it up on PATH.
        if (QFileInfo(configured).isAbsolute())
            return configured;
        return QStandardPaths::findExecutable(configured);
    }
    static const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return found;
}

EncoderStop stopEncoder(QProcess* process, int graceMs)
{
    if (process->state() != QProcess::Running)
        return EncoderStop::NotRunning;
    const qint64 written = process->write("q");
    LOG_DEBUG << "send: " << "q" << written;
    if (process->waitForFinished(graceMs))
        return EncoderStop::Quit;
    LOG_DEBUG << "the encoder did not end on q, terminating it";
    process->terminate();
    if (process->waitForFinished(graceMs))
        return EncoderStop::Terminated;
    LOG_DEBUG << "the encoder did not end on terminate, killing it";
    process->kill();
    process->waitForFinished(graceMs);
    return EncoderStop::Killed;
}

} // namespace platform
