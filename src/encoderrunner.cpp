/*
 * Runs the encoder as a child QProcess and starts it again for as long as a broadcast is active.
 * start stores the argument source and calls launch, which asks that source for fresh arguments
 * each time. The process's finished and errorOccurred signals lead to scheduleRestart, which gets
 * a delay from RestartBackoff based on how long the run lasted and arms the single-shot
 * m_restartTimer; its timeout launches again through againConnectRtmpVideo. m_active is the shared
 * gate: stop clears it before ending the process, so the finished signal that follows schedules
 * nothing.
 */
#include "encoderrunner.h"

#include "broadcastarguments.h"
#include "logprefix.h"
#include "platform/encoderprogram.h"

EncoderRunner::EncoderRunner(QObject* parent)
    : QObject(parent)
    , m_process(new QProcess(this))
{
    connect(m_process, &QProcess::readyReadStandardOutput, this, &EncoderRunner::processReadyReadStandardOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &EncoderRunner::processReadyReadStandradError);
    connect(m_process, &QProcess::started, this, &EncoderRunner::processStarted);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &EncoderRunner::processFinished);
    connect(m_process, &QProcess::errorOccurred, this, &EncoderRunner::processErrorOccurred);
    m_restartTimer.setSingleShot(true);
    // Single-shot, so each failure arms one launch; starting it again while it runs restarts the
    // wait.
    connect(&m_restartTimer, &QTimer::timeout, this, &EncoderRunner::againConnectRtmpVideo);
}

EncoderRunner::~EncoderRunner()
{
    stop();
}

void EncoderRunner::start(ArgumentSource source)
{
    if (m_active)
        return;
    m_source = std::move(source);
    // A new broadcast begins with no failure history and no run time, so quick failures of an
    // earlier broadcast do not lengthen its waits.
    m_backoff.reset();
    m_runClock.invalidate();
    m_active = true;
    launch();
    // Logged after launch, because m_arguments is filled there.
    LOG_DEBUG << BroadcastArguments::withoutAddress(m_arguments);
}

void EncoderRunner::stop()
{
    if (!m_active)
        return;
    // Cleared first, so that the encoder's end schedules no restart.
    m_active = false;
    m_restartTimer.stop();
    stopProcess(m_process);
}

void EncoderRunner::stopProcess(QProcess* process)
{
    // Waits up to 30 seconds for a process that is still starting, so a stop right after a start
    // does not miss an encoder that is about to run.
    process->waitForStarted(30000);
    if (process->state() != QProcess::Running) {
        LOG_DEBUG << "the encoder does not run";
        return;
    }
    platform::stopEncoder(process);
}

void EncoderRunner::launch()
{
    // The source is called on every launch, restarts included, so the arguments may differ from
    // run to run.
    m_arguments = m_source();
    const QString program = platform::encoderProgram();
    if (program.isEmpty()) {
        LOG_DEBUG << "no encoder program found";
        // A missing program counts as a failure with zero run time and is retried through the
        // backoff like a crash.
        scheduleRestart();
        return;
    }
    m_process->start(program, m_arguments, QIODevice::ReadWrite);
}

void EncoderRunner::scheduleRestart()
{
    // Run time is counted from started(); invalidating it here makes a failure without a new
    // start, such as FailedToStart, count as 0 ms.
    const qint64 ran = m_runClock.isValid() ? m_runClock.elapsed() : 0;
    m_runClock.invalidate();
    const RestartBackoff::Step step = m_backoff.failed(ran);
    LOG_DEBUG << "restart in ms" << step.delayMs << "quick failures" << m_backoff.quickFailures();
    m_restartTimer.start(step.delayMs);
    if (step.warn)
        emit repeatedFailures();
}

void EncoderRunner::againConnectRtmpVideo()
{
    LOG_DEBUG << "must to again connect!!!!!!!!!!!!!!!";
    LOG_DEBUG << BroadcastArguments::withoutAddress(m_arguments);
    // The slot is public and may be called directly, so it launches only when nothing runs and the
    // broadcast is still on.
    if (m_process->state() == QProcess::NotRunning && m_active)
        launch();
}

void EncoderRunner::logOutput(QByteArray* buffer, const QByteArray& bytes, bool flush)
{
    // The push address is the last argument by the ArgumentSource rule, and it is handed to redact
    // so the log never shows it; no arguments give an empty address.
    const QString address = m_arguments.isEmpty() ? QString() : m_arguments.constLast();
    // Each stream has its own buffer, so pieces of stdout and stderr are never joined into one
    // line.
    const QStringList lines = BroadcastArguments::takeLines(buffer, bytes, flush);
    for (const QString& line : lines)
        LOG_DEBUG << BroadcastArguments::redact(line, address);
}

void EncoderRunner::processReadyReadStandardOutput()
{
    logOutput(&m_stdoutLine, m_process->readAllStandardOutput(), false);
}

void EncoderRunner::processReadyReadStandradError()
{
    logOutput(&m_stderrLine, m_process->readAllStandardError(), false);
}

void EncoderRunner::processStarted()
{
    m_runClock.start();
}

void EncoderRunner::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // What remains of both streams is read with flush set before the end is logged, so the last
    // output of the run is not lost.
    logOutput(&m_stdoutLine, m_process->readAllStandardOutput(), true);
    logOutput(&m_stderrLine, m_process->readAllStandardError(), true);
    LOG_DEBUG << "processFinished()" << exitCode << exitStatus;
    if (m_active) {
        LOG_DEBUG << "the encoder ended while broadcasting";
        scheduleRestart();
    }
}

void EncoderRunner::processErrorOccurred(QProcess::ProcessError error)
{
    LOG_DEBUG << error;
    // A failed start has no finished() of its own.
    if (error == QProcess::FailedToStart && m_active)
        scheduleRestart();
}
