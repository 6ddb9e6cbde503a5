#pragma once
// The resident size of a benchmark process, from /proc/self: a field of its status in kB
// ("VmRSS" now, "VmHWM" the peak), and the peak started again from the size of now.

#include <QByteArray>
#include <QFile>
#include <QString>

inline long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.at(int(qstrlen(field))) == ':')
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}
