#pragma once
// The playback-history table: one row per address with its last position and duration, in the
// SQLite file beside the settings (the process's default database connection).

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class ConfigHistory
{
public:
    // Opens the file once and makes sure the table exists.
    static void open(const QString& databaseFile);
    // Every row as {url, start, duration}.
    static QVariantList read();
    static void add(const QVariantMap& entry);
    static void remove(const QString& url);
    static void clear();
};
