#pragma once
// A QProcess whose child starts clean and ends with the client: the kernel sends it SIGTERM
// when the client dies (also on kill -9), it keeps only its standard input, output and error
// open across the exec, and it starts with no signal blocked or ignored, whatever the client's
// threads and libraries have set.

#include <QProcess>

#include <sys/types.h>

namespace platform {

class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    explicit ChildProcess(QObject* parent = nullptr);

protected:
    // Runs in the child between fork and exec: async-signal-safe calls only.
    void setupChildProcess() override;

private:
    pid_t m_parent;
};

} // namespace platform
