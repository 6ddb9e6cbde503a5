#pragma once
// Keeps the broadcast encoder running for as long as a broadcast lasts: starts it with the
// argument list its owner builds at each start, logs its output line by line without the
// push address, starts it again after each failure with the waits of RestartBackoff, and
// ends it with "q", then a terminate, then a kill, without blocking the caller. Only the
// scheme, host and port of the push address show on the encoder's command line: its
// application and stream name (with the key) reach the encoder through a PushPresetFile;
// the encoder ends with the client (platform::ChildProcess).

#include "pushpresetfile.h"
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
    static constexpr int kStopGraceMs = 3000;

    explicit EncoderRunner(QObject* parent = nullptr);
    // Stops the broadcast. Once the application is quitting it waits (bounded) for the
    // encoder to end; before, the encoder ends in the background.
    ~EncoderRunner() override;

    // Begins a broadcast: forgets earlier failures and starts the encoder (once an encoder
    // that is still stopping has ended). Does nothing while a broadcast is on.
    void start(ArgumentSource source);
    // Ends the broadcast: no restart is due any more and a running encoder is asked to end.
    // Returns at once.
    void stop();
    // Blocks until the encoder has ended (at exit), escalating as stop() does.
    void waitForEnd();

    // The waits between "q", terminate and kill, and of the restarts (tests shorten them).
    void setStopGraceMs(int ms) { m_stopGraceMs = ms; }
    void setBackoff(const RestartBackoff& backoff) { m_backoff = backoff; }

    // A broadcast is on (its encoder may be waiting for a restart).
    bool isActive() const { return m_active; }
    const bool& activeFlag() const { return m_active; }
    // The arguments of the latest start (also while it waits for the encoder that is
    // stopping), the push address last.
    const QStringList& arguments() const { return m_arguments; }
    const RestartBackoff& backoff() const { return m_backoff; }
    QProcess* process() const { return m_process; }
    QTimer* restartTimer() { return &m_restartTimer; }

    // Asks an encoder process to end without blocking (platform::stopEncoder).
    static void stopProcess(QProcess* process, int graceMs = kStopGraceMs);

signals:
    // Five quick failures in a row; the restarts go on.
    void repeatedFailures();

public slots:
    // Starts the encoder again unless it runs or the broadcast has ended.
    void againConnectRtmpVideo();
    // The encoder process's notifications.
    void processReadyReadStandardOutput();
    void processReadyReadStandradError();
    void processStarted();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);

private slots:
    void processErrorOccurred(QProcess::ProcessError error);

private:
    void launch();
    void scheduleRestart();
    void logOutput(QByteArray* buffer, const QByteArray& bytes, bool flush);
    // The arguments the encoder is started with: the address's application and stream name
    // in a new preset file, its server as the last argument.
    bool programArguments(QStringList* arguments);

    QProcess* m_process;
    QTimer m_restartTimer;
    ArgumentSource m_source;
    QStringList m_arguments;
    bool m_active = false;
    bool m_launchWhenEnded = false;
    bool m_quitting = false;
    int m_stopGraceMs = kStopGraceMs;
    RestartBackoff m_backoff;
    QElapsedTimer m_runClock;
    QByteArray m_stdoutLine;
    QByteArray m_stderrLine;
    PushPresetFile m_presetFile;
};
