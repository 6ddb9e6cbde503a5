// Stands for the Windows drive folder "d:/<title>" and the "/AppData/Local/" folder of the home.
#include "paths.h"

#include "constants.h"
#include "logprefix.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {

QString madeDir(const QString& path)
{
    if (path.isEmpty() || !QDir().mkpath(path)) {
        LOG_DEBUG << "cannot create folder" << path;
        return QString();
    }
    return path;
}

} // namespace

QString downloadDir()
{
    return madeDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
                   + QLatin1Char('/') + APP_TITLE);
}

QString localAppDataDir()
{
    return madeDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

} // namespace platform
