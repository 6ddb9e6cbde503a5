#include "encoderrunner.h"

#include "broadcastarguments.h"
#include "logprefix.h"
#include "platform/childprocess.h"
#include "platform/encoderprogram.h"

#include <QCoreApplication>

EncoderRunner::EncoderRunner(QObject* parent)
    : QObject(parent)
    , m_process(new platform::ChildProcess(this))
{
    connect(m_process, &QProcess::readyReadStandardOutput, this, &EncoderRunner::processReadyReadStandardOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &EncoderRunner::processReadyReadStandradError);
    connect(m_process, &QProcess::started, this, &EncoderRunner::processStarted);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &EncoderRunner::processFinished);
    connect(m_process, &QProcess::errorOccurred, this, &EncoderRunner::processErrorOccurred);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_quitting = true; });
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &EncoderRunner::againConnectRtmpVideo);
    // The first runner of the client, built at its start, clears what a killed client left.
    static const bool staleRemoved = [] {
        PushPresetFile::removeStale();
        return true;
    }();
    Q_UNUSED(staleRemoved)
}

EncoderRunner::~EncoderRunner()
{
    stop();
    QCoreApplication* app = QCoreApplication::instance();
    if (m_process->state() == QProcess::NotRunning || !app || m_quitting) {
        // At exit the window is closing anyway: the encoder gets its time to finish.
        waitForEnd();
        return;
    }
    // Destroyed while the client goes on (a page closing): the encoder ends in the
    // background, the steps of stop() still running; the exit waits for it if need be.
    QProcess* process = m_process;
    const int graceMs = m_stopGraceMs;
    process->disconnect(this);
    process->setParent(app);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
    connect(app, &QCoreApplication::aboutToQuit, process,
            [process, graceMs] { platform::waitForEncoderEnd(process, graceMs); });
}

void EncoderRunner::start(ArgumentSource source)
{
    if (m_active)
        return;
    m_source = std::move(source);
    m_backoff.reset();
    m_runClock.invalidate();
    m_active = true;
    if (m_process->state() == QProcess::NotRunning) {
        launch();
    } else {
        LOG_DEBUG << "the encoder starts when the one that is stopping has ended";
        m_arguments = m_source();
        m_launchWhenEnded = true;
    }
}

void EncoderRunner::stop()
{
    if (!m_active)
        return;
    // Cleared first, so that the encoder's end schedules no restart.
    m_active = false;
    m_launchWhenEnded = false;
    m_restartTimer.stop();
    stopProcess(m_process, m_stopGraceMs);
}

void EncoderRunner::waitForEnd()
{
    platform::waitForEncoderEnd(m_process, m_stopGraceMs);
}

void EncoderRunner::stopProcess(QProcess* process, int graceMs)
{
    if (!platform::stopEncoder(process, graceMs))
        LOG_DEBUG << "the encoder does not run";
}

bool EncoderRunner::programArguments(QStringList* arguments)
{
    *arguments = m_arguments;
    if (arguments->isEmpty())
        return true;
    const BroadcastArguments::PushTarget target = BroadcastArguments::splitPushAddress(arguments->constLast());
    QString why;
    if (!PushPresetFile::carries(target.app, target.playpath, &why)) {
        // Only a file of short lines keeps them off the command line: the encoder gets the
        // address as it is, and every user of the machine can read it in the process list.
        LOG_DEBUG << "the push address is too long to keep out of the process list (" << why
                  << "); it goes whole on the encoder's command line";
        return true;
    }
    arguments->removeLast();
    // Removed once the encoder has read it.
    QString error;
    if (!m_presetFile.write(target.app, target.playpath, &error)) {
        LOG_DEBUG << "cannot write the push file:" << error;
        return false;
    }
    *arguments << QStringLiteral("-fpre") << m_presetFile.fileName() << target.server;
    return true;
}

void EncoderRunner::launch()
{
    m_arguments = m_source();
    const QString program = platform::encoderProgram();
    QStringList arguments;
    if (program.isEmpty() || !programArguments(&arguments)) {
        LOG_DEBUG << (program.isEmpty() ? "no encoder program found" : "the encoder cannot be given its address");
        scheduleRestart();
        return;
    }
    m_process->start(program, arguments, QIODevice::ReadWrite);
}

void EncoderRunner::scheduleRestart()
{
    m_presetFile.remove();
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
    if (m_process->state() == QProcess::NotRunning && m_active)
        launch();
}

void EncoderRunner::logOutput(QByteArray* buffer, const QByteArray& bytes, bool flush)
{
    const QString address = m_arguments.isEmpty() ? QString() : m_arguments.constLast();
    const QStringList lines = BroadcastArguments::takeLines(buffer, bytes, flush);
    for (const QString& line : lines) {
        // The encoder names its output once it has read all its options.
        if (line.startsWith(QLatin1String("Output #")))
            m_presetFile.remove();
        LOG_DEBUG << BroadcastArguments::redact(line, address);
    }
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
    logOutput(&m_stdoutLine, m_process->readAllStandardOutput(), true);
    logOutput(&m_stderrLine, m_process->readAllStandardError(), true);
    m_presetFile.remove();
    LOG_DEBUG << "processFinished()" << exitCode << exitStatus;
    if (m_launchWhenEnded) {
        m_launchWhenEnded = false;
        if (m_active)
            launch();
        return;
    }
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
