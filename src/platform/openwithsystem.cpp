// Stands for the Windows shell opening a file with its default handler (the update package).
#include "openwithsystem.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

namespace {

SystemOpener& currentOpener()
{
    static SystemOpener opener;
    return opener;
}

} // namespace

bool openWithSystem(const QString& path)
{
    if (const SystemOpener& opener = currentOpener())
        return opener(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void setSystemOpener(SystemOpener opener)
{
    currentOpener() = std::move(opener);
}

} // namespace platform
