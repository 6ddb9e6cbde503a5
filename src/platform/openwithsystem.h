#pragma once
// Stands for the Windows shell opening a file with its default handler (the update package).

#include <QString>

#include <functional>

namespace platform {

// Hands the local file to the desktop's default handler; false when that fails.
bool openWithSystem(const QString& path);

// Replaces the real opener (tests record the call); an empty function restores it.
using SystemOpener = std::function<bool(const QString& path)>;
void setSystemOpener(SystemOpener opener);

} // namespace platform
