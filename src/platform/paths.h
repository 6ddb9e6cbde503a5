#pragma once
// Stands for the Windows drive folder "d:/<title>" and the "/AppData/Local/" folder of the home.

#include <QString>

namespace platform {

// <DownloadLocation>/Orvanto, made if missing. Empty when it cannot be made.
QString downloadDir();
// <GenericDataLocation> (~/.local/share), made if missing.
QString localAppDataDir();

} // namespace platform
