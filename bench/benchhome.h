#pragma once
// A private home for one benchmark process: HOME and the XDG folders point into a temporary
// folder that goes with the object, so that a run reads no settings, records or downloads of
// the user's and leaves none behind. Made first in main(), before the application object.

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

class BenchHome
{
public:
    BenchHome()
    {
        const QString home = m_dir.path();
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/cache")));
        qputenv("XDG_DOWNLOAD_DIR", QFile::encodeName(home + QStringLiteral("/Downloads")));
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};
