#pragma once
// Files of an older layout (a "data" folder beside the program, else ~/.QtAV): the settings,
// playlist and history files move into the application-data folder once, while it holds no
// settings file yet.

#include <QString>

class ConfigMigration
{
public:
    static void moveOldFiles(const QString& settingsFile, const QString& dataDir);

private:
    // Copies an old file into place and removes the old one only when the copy succeeded.
    static bool moveOldFile(const QString& from, const QString& to);
};
