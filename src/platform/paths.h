#pragma once
// Stands for the Windows drive folder "d:/<title>" and the "/AppData/Local/" folder of the home.

#include <QString>

namespace platform {

// <DownloadLocation>/Orvanto, made if missing. Empty when it cannot be made.
QString downloadDir();
// <GenericDataLocation> (~/.local/share), made if missing.
QString localAppDataDir();

} // namespace platform

// The download folder lives under QStandardPaths::DownloadLocation, which depends on the
// environment of the running application (HOME, XDG folders, test mode). A QString built
// during static initialisation would be fixed before main() and before any of that is set,
// so DOWNLOAD_DIR resolves the folder each time it is read. It converts to QString
// implicitly, so `QString dir = DOWNLOAD_DIR;`, `DOWNLOAD_DIR + "/x"` and `QDir(DOWNLOAD_DIR)`
// work as they would with a plain QString constant.
struct DownloadDirConstant
{
    operator QString() const { return platform::downloadDir(); }
    QString toString() const { return platform::downloadDir(); }
};
inline const DownloadDirConstant DOWNLOAD_DIR{};
