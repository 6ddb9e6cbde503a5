// Stands for the fixed service host (chat room, course comments, update check) of the Windows build.
#include "servicehost.h"

#include "constants.h"
#include "registry.h"

namespace platform {

QString serviceHost()
{
    QString host = registry(REG_PATH).value(QStringLiteral("ServiceHost")).toString().trimmed();
    if (host.isEmpty())
        host = DEFAULT_SERVICE_HOST;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host;
}

} // namespace platform
