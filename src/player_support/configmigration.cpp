/*
 * Moves settings and data from an older location into the current data folder once, and only while
 * no settings file exists yet. A missing old folder or an existing settings file skips everything.
 */
#include "configmigration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

// The source is removed only after a successful copy; QFile::copy fails when the destination
// already exists, and the old file then stays.
bool ConfigMigration::moveOldFile(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        return false;
    QFile::remove(from);
    return true;
}

void ConfigMigration::moveOldFiles(const QString& settingsFile, const QString& dataDir)
{
    // The folder beside the executable is tried first, and the home folder only when that one is
    // absent.
    QString oldDir = QCoreApplication::applicationDirPath() + QStringLiteral("/data");
    if (!QDir(oldDir).exists())
        oldDir = QDir::homePath() + QStringLiteral("/.QtAV");
    // An existing settings file means migration has already happened or is not needed.
    if (!QDir(oldDir).exists() || QFile::exists(settingsFile))
        return;
    const QString oldSettings = oldDir + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".ini");
    if (QFile::exists(oldSettings))
        moveOldFile(oldSettings, settingsFile);
    const QString playlist = oldDir + QStringLiteral("/playlist.qds");
    if (QFile::exists(playlist) && !moveOldFile(playlist, dataDir + QStringLiteral("/playlist.qds")))
        qWarning("error to move old playlist data");
    const QString history = oldDir + QStringLiteral("/history.qds");
    if (QFile::exists(history) && !moveOldFile(history, dataDir + QStringLiteral("/history.qds")))
        qWarning("error to move old history data");
}
