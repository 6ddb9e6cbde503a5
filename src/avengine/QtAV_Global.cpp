/*
 * Registers MediaStatus and AVError as Qt meta-types, so queued signal connections can carry them.
 */
#include <QtAV/AVError.h>
#include <QtAV/QtAV_Global.h>
#include <QtAV/Statistics.h>

namespace QtAV {

void registerMetaTypes()
{
    qRegisterMetaType<QtAV::MediaStatus>("QtAV::MediaStatus");
    qRegisterMetaType<QtAV::AVError>("QtAV::AVError");
}

} // namespace QtAV
