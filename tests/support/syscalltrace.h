#pragma once
// The calls that name a file (open, stat, access, readlink, exec...) and the connects of this
// whole process, every thread, over a stretch: strace attached to the process from outside,
// so that whatever library makes a call, the check sees it.
//
//   SyscallTrace trace;
//   if (!trace.start())
//       QSKIP(qPrintable(trace.errorString()));   // no strace, or no right to attach
//   ... the case ...
//   const QStringList calls = trace.stop();       // "openat(AT_FDCWD, \"/x\", O_RDONLY) = 3", ...
//   QVERIFY2(calls.filter(dir).isEmpty(), qPrintable(calls.filter(dir).join('\n')));

#include <QProcess>
#include <QString>
#include <QStringList>

class SyscallTrace
{
public:
    SyscallTrace();
    ~SyscallTrace();

    // Attaches and returns once every call after it is seen; false with the reason when
    // strace is missing or may not attach.
    bool start();
    // The calls since start(), once every call before it is seen; strace is detached.
    QStringList stop();
    QString errorString() const { return m_error; }

private:
    // Makes a call that names marker until the trace shows it (or strace has ended).
    bool seen(const QString& marker);

    QProcess m_strace;
    QString m_output;
    QString m_error;
};
