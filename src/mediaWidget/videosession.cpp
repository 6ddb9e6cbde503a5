#include "videosession.h"
#include "ui_videosession.h"

#include "broadcastarguments.h"
#include "logprefix.h"
#include "platform/captureinputs.h"
#include "platform/encoderprogram.h"
#include "qtavplaywidget2.h"

#include <QMessageBox>
#include <QUrl>

VideoSession::VideoSession(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::VideoSession)
{
    ui->setupUi(this);
    m_master.view = ui->masterPlayer;
    m_master.url = &m_masterPull;
    m_slave1.view = ui->player1;
    m_slave1.url = &m_slave1Pull;
    m_slave2.view = ui->player2;
    m_slave2.url = &m_slave2Pull;
    for (Pull* pull : {&m_master, &m_slave1, &m_slave2})
        pull->timer.setSingleShot(true);
    connect(&m_master.timer, &QTimer::timeout, this, &VideoSession::replayMaster);
    connect(&m_slave1.timer, &QTimer::timeout, this, &VideoSession::replaySlave1);
    connect(&m_slave2.timer, &QTimer::timeout, this, &VideoSession::replaySlave2);

    connect(ui->masterPlayer, SIGNAL(loadMediaError()), this, SLOT(handleMasterError()));
    connect(ui->player1, SIGNAL(loadMediaError()), this, SLOT(handleSlave1Error()));
    connect(ui->player2, SIGNAL(loadMediaError()), this, SLOT(handleSlave2Error()));

    m_process = new QProcess(this);
    connect(m_process, SIGNAL(readyReadStandardOutput()), this, SLOT(processReadyReadStandardOutput()));
    connect(m_process, SIGNAL(readyReadStandardError()), this, SLOT(processReadyReadStandradError()));
    connect(m_process, SIGNAL(started()), this, SLOT(processStarted()));
    connect(m_process, SIGNAL(finished(int,QProcess::ExitStatus)), this,
            SLOT(processFinished(int,QProcess::ExitStatus)));
    connect(m_process, SIGNAL(errorOccurred(QProcess::ProcessError)), this,
            SLOT(processErrorOccurred(QProcess::ProcessError)));
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &VideoSession::againConnectRtmpVideo);
}

VideoSession::~VideoSession()
{
    handleCancelRtmp();
    closeVideoSessionWidget();
    delete ui;
}

void VideoSession::startSession(const QString& pushUrl, const QString& masterPull, const QString& slave1Pull,
                                const QString& slave2Pull, const QString& micName, const QString& cameraName)
{
    m_isSessionActive = true;
    m_pushUrl = pushUrl;
    m_masterPull = masterPull;
    m_slave1Pull = slave1Pull;
    m_slave2Pull = slave2Pull;
    m_micName = micName;
    m_cameraName = cameraName;
    handleRtmpAll();
    for (Pull* pull : {&m_master, &m_slave1, &m_slave2}) {
        pull->backoff.reset();
        pull->timer.start(RestartBackoff::kFirstDelayMs);
    }
}

// ---- the push ----

void VideoSession::handleRtmpAll()
{
    if (m_isPushing)
        return;
    // The address comes from a server reply: anything but an RTMP URL would make the
    // encoder write wherever it points.
    if (!BroadcastArguments::isPushAddress(m_pushUrl)) {
        LOG_DEBUG << "not an RTMP push address, length" << m_pushUrl.size();
        return;
    }
    m_arguments = BroadcastArguments::buildCamera(m_cameraName, m_micName, m_pushUrl,
                                                  platform::CaptureInputs::current());
    if (m_arguments.isEmpty()) {
        LOG_DEBUG << "no camera described as" << m_cameraName;
        return;
    }
    m_backoff.reset();
    m_runClock.invalidate();
    m_isPushing = true;
    startEncoder();
    LOG_DEBUG << BroadcastArguments::withoutAddress(m_arguments);
}

void VideoSession::startEncoder()
{
    const QString program = platform::encoderProgram();
    if (program.isEmpty()) {
        LOG_DEBUG << "no encoder program found";
        scheduleRestart();
        return;
    }
    m_process->start(program, m_arguments, QIODevice::ReadWrite);
}

void VideoSession::scheduleRestart()
{
    const qint64 ran = m_runClock.isValid() ? m_runClock.elapsed() : 0;
    m_runClock.invalidate();
    const RestartBackoff::Step step = m_backoff.failed(ran);
    LOG_DEBUG << "restart in ms" << step.delayMs << "quick failures" << m_backoff.quickFailures();
    m_restartTimer.start(step.delayMs);
    if (step.warn) {
        // Told without stopping the session: the restarts go on behind the box.
        auto* box = new QMessageBox(QMessageBox::Information, tr("提示"), tr("网络异常"), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void VideoSession::againConnectRtmpVideo()
{
    LOG_DEBUG << BroadcastArguments::withoutAddress(m_arguments);
    if (m_process->state() == QProcess::NotRunning && m_isPushing)
        startEncoder();
}

void VideoSession::logOutput(QByteArray* buffer, const QByteArray& bytes, bool flush)
{
    const QStringList lines = BroadcastArguments::takeLines(buffer, bytes, flush);
    for (const QString& line : lines)
        LOG_DEBUG << BroadcastArguments::redact(line, m_pushUrl);
}

void VideoSession::processReadyReadStandardOutput()
{
    logOutput(&m_stdoutLine, m_process->readAllStandardOutput(), false);
}

void VideoSession::processReadyReadStandradError()
{
    logOutput(&m_stderrLine, m_process->readAllStandardError(), false);
}

void VideoSession::processStarted()
{
    m_restartCount = 0;
    m_runClock.start();
}

void VideoSession::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    logOutput(&m_stdoutLine, m_process->readAllStandardOutput(), true);
    logOutput(&m_stderrLine, m_process->readAllStandardError(), true);
    LOG_DEBUG << "processFinished()" << exitCode << exitStatus;
    if (m_isPushing) {
        ++m_restartCount;
        scheduleRestart();
    }
}

void VideoSession::processErrorOccurred(QProcess::ProcessError error)
{
    LOG_DEBUG << error;
    // A failed start has no finished() of its own.
    if (error == QProcess::FailedToStart && m_isPushing)
        scheduleRestart();
}

void VideoSession::handleCancelRtmp()
{
    if (!m_isPushing)
        return;
    m_isPushing = false;
    m_restartCount = 0;
    m_restartTimer.stop();
    m_process->waitForStarted(30000);
    if (m_process->state() != QProcess::Running)
        return;
    const QString text = QStringLiteral("q");
    const qint64 written = m_process->write(text.toLocal8Bit());
    LOG_DEBUG << "send: " << text << written;
    if (!m_process->waitForFinished(10)) {
        LOG_DEBUG << "the encoder did not end, closing it";
        m_process->close();
    }
}

// ---- the pulls ----

void VideoSession::replay(Pull& pull, const char* name)
{
    LOG_DEBUG << name;
    if (pull.view->isPlaying())
        pull.view->stopUnload();
    if (pull.url->isEmpty())
        return;
    pull.since.start();
    pull.view->play(QUrl(*pull.url, QUrl::TolerantMode));
}

void VideoSession::replayMaster()
{
    LOG_DEBUG << ui->masterPlayer->geometry();
    replay(m_master, "master");
}

void VideoSession::replaySlave1()
{
    replay(m_slave1, "slave 1");
}

void VideoSession::replaySlave2()
{
    replay(m_slave2, "slave 2");
}

void VideoSession::pullFailed(Pull& pull)
{
    if (!m_isSessionActive)
        return;
    const RestartBackoff::Step step = pull.backoff.failed(pull.since.isValid() ? pull.since.elapsed() : 0);
    pull.since.invalidate();
    LOG_DEBUG << "replay in ms" << step.delayMs;
    pull.timer.start(step.delayMs);
}

void VideoSession::handleMasterError()
{
    pullFailed(m_master);
}

void VideoSession::handleSlave1Error()
{
    pullFailed(m_slave1);
}

void VideoSession::handleSlave2Error()
{
    pullFailed(m_slave2);
}

void VideoSession::closeVideoSessionWidget()
{
    m_isSessionActive = false;
    const std::pair<Pull*, const char*> pulls[] = {{&m_slave1, "slave 1"}, {&m_slave2, "slave 2"}, {&m_master, "master"}};
    for (const auto& [pull, name] : pulls) {
        pull->timer.stop();
        // Also a stream that is still opening, so that none starts after the session.
        if (pull->view->isPlaying())
            LOG_DEBUG << "stopped" << name;
        pull->view->stopUnload();
    }
}
