// Stands for starting the encoder program by its bare name through the Windows search path.
#include "encoderprogram.h"

#include "constants.h"
#include "logprefix.h"
#include "registry.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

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

bool stopEncoder(QProcess* process, int graceMs)
{
    if (process->state() == QProcess::NotRunning)
        return false;
    const qint64 written = process->write("q");
    LOG_DEBUG << "send: " << "q" << written;
    // The steps apply to this run only: the process object may run a new encoder by then.
    const qint64 pid = process->processId();
    auto same = [process, pid] { return process->state() != QProcess::NotRunning && process->processId() == pid; };
    QTimer::singleShot(graceMs, process, [process, same] {
        if (!same())
            return;
        LOG_DEBUG << "the encoder did not end on q, terminating it";
        process->terminate();
    });
    QTimer::singleShot(2 * graceMs, process, [process, same] {
        if (!same())
            return;
        LOG_DEBUG << "the encoder did not end on terminate, killing it";
        process->kill();
    });
    return true;
}

void waitForEncoderEnd(QProcess* process, int graceMs)
{
    if (process->state() == QProcess::NotRunning || process->waitForFinished(graceMs))
        return;
    LOG_DEBUG << "the encoder did not end, terminating it";
    process->terminate();
    if (process->waitForFinished(graceMs))
        return;
    LOG_DEBUG << "the encoder did not end on terminate, killing it";
    process->kill();
    process->waitForFinished(graceMs);
}

} // namespace platform
