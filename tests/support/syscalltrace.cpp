/*
 * Attaches strace to this process and brackets a stretch of its calls with markers: an access() of
 * a path named after the pid and "start" or "stop", repeated until strace's output file shows it.
 * start() returns only once the start marker is there, so every later call is traced; stop() waits
 * for the stop marker, so every earlier call has been written, then ends strace and keeps the
 * lines between the two markers. The output file lies in the temporary folder, named by the pid,
 * and is removed on destruction.
 */
#include "syscalltrace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {

// How long strace may take to attach to every thread, or to write what it has seen.
constexpr int kTraceWaitMs = 20000;

QString markerPath(const char* which)
{
    // The pid keeps the markers of different processes apart, and the which part tells start from
    // stop.
    return QStringLiteral("/nonexistent-trace-%1-%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(which));
}

} // namespace

SyscallTrace::SyscallTrace()
    : m_output(QDir::temp().filePath(QStringLiteral("syscalls-%1.txt").arg(QCoreApplication::applicationPid())))
{
    m_strace.setProcessChannelMode(QProcess::SeparateChannels);
}

SyscallTrace::~SyscallTrace()
{
    // A strace still running gets kTraceWaitMs to end after the terminate request before it is
    // killed.
    if (m_strace.state() != QProcess::NotRunning) {
        m_strace.terminate();
        if (!m_strace.waitForFinished(kTraceWaitMs))
            m_strace.kill();
        m_strace.waitForFinished();
    }
    QFile::remove(m_output);
}

bool SyscallTrace::seen(const QString& marker)
{
    const QByteArray path = QFile::encodeName(marker);
    const QDeadlineTimer deadline(kTraceWaitMs);
    // The whole file is reread every 2 ms; the loop ends early once strace has exited, for example
    // when it could not attach.
    while (!deadline.hasExpired() && m_strace.state() == QProcess::Running) {
        ::access(path.constData(), F_OK);
        QFile file(m_output);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(path))
            return true;
        QThread::msleep(2);
    }
    return false;
}

bool SyscallTrace::start()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        m_error = QStringLiteral("strace is not installed (scripts/deps installs it)");
        return false;
    }
    QFile::remove(m_output);
    // -f follows every thread, -qq keeps attach messages out, -s 4096 keeps long paths whole, the
    // first -e keeps file calls and connects, signal=none drops signal lines, -p attaches to this
    // pid.
    m_strace.start(strace, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-s"), QStringLiteral("4096"),
                            QStringLiteral("-e"), QStringLiteral("trace=%file,connect"), QStringLiteral("-e"),
                            QStringLiteral("signal=none"), QStringLiteral("-o"), m_output, QStringLiteral("-p"),
                            QString::number(QCoreApplication::applicationPid())});
    if (!m_strace.waitForStarted(kTraceWaitMs) || !seen(markerPath("start"))) {
        // Waits for strace to exit so that its standard error, read below, gives the reason.
        m_strace.waitForFinished(kTraceWaitMs);
        m_error = QStringLiteral("strace could not trace this process: %1")
                      .arg(QString::fromLocal8Bit(m_strace.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

QStringList SyscallTrace::stop()
{
    // Checked before strace is ended, so that a trace lacking the stop marker is reported as cut
    // short.
    const bool complete = seen(markerPath("stop"));
    m_strace.terminate();
    m_strace.waitForFinished(kTraceWaitMs);
    QFile file(m_output);
    QStringList calls;
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no trace was written)")};
    const QString start = markerPath("start");
    const QString end = markerPath("stop");
    bool begun = false;
    // Lines before the start marker are skipped, and reading stops at the first stop marker.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString call = QString::fromLocal8Bit(line);
        if (call.contains(start)) {
            begun = true;
            continue;
        }
        if (call.contains(end))
            break;
        if (begun && !call.isEmpty())
            calls.append(call);
    }
    if (!complete)
        calls.append(QStringLiteral("(the trace was cut short)"));
    return calls;
}
