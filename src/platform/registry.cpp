// Stands for the per-user Windows registry opened through Qt's native settings format.
#include "registry.h"

#include <QStandardPaths>

namespace platform {

QString registryFilePath(const QString& keyPath)
{
    // Only the last component names the file: a "HKEY_..." text must never reach QSettings,
    // which would take it for a relative file name in the working folder.
    QString name = keyPath.section(QLatin1Char('\\'), -1).section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        name = QStringLiteral("registry");
    return QStandardPaths::writableLocation(QStandardPaths::ConfigLocation) + QLatin1Char('/')
        + name + QStringLiteral(".ini");
}

QSettings registry(const QString& keyPath)
{
    return QSettings(registryFilePath(keyPath), QSettings::IniFormat);
}

} // namespace platform
