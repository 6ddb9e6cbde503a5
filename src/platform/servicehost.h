#pragma once
// Stands for the fixed service host (chat room, course comments, update check) of the Windows build.

#include <QString>

namespace platform {

// Scheme and host of the service host, without a trailing "/": the product key's
// "ServiceHost" value when set, else DEFAULT_SERVICE_HOST. Read anew on every call.
QString serviceHost();

} // namespace platform
