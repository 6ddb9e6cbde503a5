#pragma once
// Keeps the broadcast encoder running for as long as a broadcast lasts: starts it with the
// argument list its owner builds at each start, logs its output line by line without the
// push address, starts it again after each failure with the waits of RestartBackoff, and
// ends it with "q", then a terminate, then a kill.

#include "restartbackoff.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <functional>

class EncoderRunner : public QObject
{
    Q_OBJECT
public:
    // The argument list of the next start, the push address as its last element.
    using ArgumentSource = std::function<QStringList()>;

    explicit EncoderRunner(QObject* parent = nullptr);
    ~EncoderRunner() override;

    // Begins a broadcast: forgets earlier failures and starts the encoder. Does nothing
    // while a broadcast is on.
    void start(ArgumentSource source);
    // Ends the broadcast: no restart is due any more and a running encoder is ended.
    void stop();

    // A broadcast is on (its encoder may be waiting for a restart).
    bool isActive() const { return m_active; }
    const bool& activeFlag() const { return m_active; }
    // The arguments of the latest start.
    const QStringList& arguments() const { return m_arguments; }
    const RestartBackoff& backoff() const { return m_backoff; }
    QProcess* process() const { return m_process; }
    QTimer* restartTimer() { return &m_restartTimer; }

    // Waits for a process that is starting, then ends it if it runs (platform::stopEncoder).
    static void stopProcess(QProcess* process);

signals:
    // Five quick failures in a row; the restarts go on.
    void repeatedFailures();

public slots:
    // Starts the encoder again unless it runs or the broadcast has ended.
    void againConnectRtmpVideo();

private slots:
    void processReadyReadStandardOutput();
    void processReadyReadStandradError();
    void processStarted();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processErrorOccurred(QProcess::ProcessError error);

private:
    void launch();
    void scheduleRestart();
    void logOutput(QByteArray* buffer, const QByteArray& bytes, bool flush);

    QProcess* m_process;
    QTimer m_restartTimer;
    ArgumentSource m_source;
    QStringList m_arguments;
    bool m_active = false;
    RestartBackoff m_backoff;
    QElapsedTimer m_runClock;
    QByteArray m_stdoutLine;
    QByteArray m_stderrLine;
};
