#pragma once
// Stands for the per-user Windows registry opened through Qt's native settings format.

#include <QSettings>
#include <QString>

namespace platform {

// The INI file that holds a registry key: <ConfigLocation>/<last component of keyPath>.ini,
// e.g. "HKEY_CURRENT_USER\SOFTWARE\screen-capture-recorder" -> ".../screen-capture-recorder.ini".
QString registryFilePath(const QString& keyPath);

// A new settings object for the key, one per access:
//     QSettings reg = platform::registry(REG_PATH);
// Read integers with toInt(&ok); a value that is no number is then reported, not guessed.
QSettings registry(const QString& keyPath);

} // namespace platform
