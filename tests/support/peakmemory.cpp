/*
 * Reads the resident set and its high-water mark from /proc/self/status, and resets that mark by
 * writing 5 to /proc/self/clear_refs after handing freed heap back to the system.
 */
#include "peakmemory.h"

#include <QByteArray>
#include <QFile>

#include <malloc.h>

namespace orvanto {
namespace test {

namespace {

// A "<key>  <n> kB" line of /proc/self/status, in bytes.
qint64 statusBytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

qint64 resetPeakMemory()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    clear.close();
    return statusBytes("VmRSS:");
}

qint64 peakMemory()
{
    return statusBytes("VmHWM:");
}

} // namespace test
} // namespace orvanto
