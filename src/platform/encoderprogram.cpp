// Stands for starting the encoder program by its bare name through the Windows search path.
#include "encoderprogram.h"

#include "constants.h"
#include "registry.h"

#include <QFileInfo>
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

} // namespace platform
