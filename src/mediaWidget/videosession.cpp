/*
 * Runs a video session: one encoder process pushes the local camera and microphone to an RTMP
 * address while three players pull the master and two slave streams. Each Pull ties a player, its
 * address, a single-shot retry timer, a RestartBackoff and the time its last play began. A
 * player's load error starts the timer with a delay taken from the backoff, and the timer then
 * replays the stream. startSession stores the addresses, starts the push and schedules the first
 * plays; closeVideoSessionWidget marks the session inactive so later errors schedule nothing.
 */
#include "videosession.h"
#include "ui_videosession.h"

#include "broadcast/broadcastarguments.h"
#include "broadcast/encoderrunner.h"
#include "logprefix.h"
#include "net/replyguard.h"
#include "platform/captureinputs.h"
#include "player/qtavplaywidget2.h"

#include <QMessageBox>
#include <QUrl>

VideoSession::VideoSession(QWidget* parent)
    : QWidget(parent)
    , m_encoder(new EncoderRunner(this))
    , ui(new Ui::VideoSession)
{
    ui->setupUi(this);
    // Each Pull points at its address member, so replay reads the address stored by the latest
    // startSession.
    m_master.view = ui->masterPlayer;
    m_master.url = &m_masterPull;
    m_slave1.view = ui->player1;
    m_slave1.url = &m_slave1Pull;
    m_slave2.view = ui->player2;
    m_slave2.url = &m_slave2Pull;
    // Single-shot: a retry fires once and is rearmed only by the next failure or session start.
    for (Pull* pull : {&m_master, &m_slave1, &m_slave2})
        pull->timer.setSingleShot(true);
    connect(&m_master.timer, &QTimer::timeout, this, &VideoSession::replayMaster);
    connect(&m_slave1.timer, &QTimer::timeout, this, &VideoSession::replaySlave1);
    connect(&m_slave2.timer, &QTimer::timeout, this, &VideoSession::replaySlave2);

    connect(ui->masterPlayer, SIGNAL(loadMediaError()), this, SLOT(handleMasterError()));
    connect(ui->player1, SIGNAL(loadMediaError()), this, SLOT(handleSlave1Error()));
    connect(ui->player2, SIGNAL(loadMediaError()), this, SLOT(handleSlave2Error()));

    // The box is modeless and deletes itself when closed, so a failure report never blocks the
    // event loop.
    connect(m_encoder, &EncoderRunner::repeatedFailures, this, [this] {
        // Told without stopping the session: the restarts go on behind the box.
        auto* box = new QMessageBox(QMessageBox::Information, tr("提示"), tr("网络异常"), QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

VideoSession::~VideoSession()
{
    // The push is stopped before the players, and the players before the form that holds them is
    // deleted.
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
    // The push starts at once, while each pull waits for the first backoff delay.
    handleRtmpAll();
    for (Pull* pull : {&m_master, &m_slave1, &m_slave2}) {
        // A new session forgets earlier failures of each pull.
        pull->backoff.reset();
        pull->timer.start(RestartBackoff::kFirstDelayMs);
    }
}

// ---- the push ----

bool VideoSession::isPushing() const
{
    return m_encoder->isActive();
}

QStringList VideoSession::arguments() const
{
    return m_encoder->arguments();
}

QProcess* VideoSession::encoder() const
{
    return m_encoder->process();
}

int VideoSession::encoderFailures() const
{
    return m_encoder->backoff().quickFailures();
}

void VideoSession::handleRtmpAll()
{
    // A running encoder is left alone, so a second call never starts a second push.
    if (m_encoder->isActive())
        return;
    // The address comes from a server reply: anything but an RTMP URL would make the
    // encoder write wherever it points.
    if (!BroadcastArguments::isPushAddress(m_pushUrl)) {
        LOG_DEBUG << "not an RTMP push address, length" << m_pushUrl.size();
        return;
    }
    const QStringList arguments = BroadcastArguments::buildCamera(m_cameraName, m_micName, m_pushUrl,
                                                                  platform::CaptureInputs::current());
    // Empty arguments mean no capture input matched the camera name, so nothing starts.
    if (arguments.isEmpty()) {
        LOG_DEBUG << "no camera described as" << m_cameraName;
        return;
    }
    // The arguments are captured by value in the function handed to the encoder.
    m_encoder->start([arguments] { return arguments; });
    // Without the push address, which carries the stream's key.
    LOG_DEBUG << BroadcastArguments::withoutAddress(arguments);
}

void VideoSession::processReadyReadStandardOutput()
{
    m_encoder->processReadyReadStandardOutput();
}

void VideoSession::processReadyReadStandradError()
{
    m_encoder->processReadyReadStandradError();
}

void VideoSession::processStarted()
{
    m_encoder->processStarted();
}

void VideoSession::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    m_encoder->processFinished(exitCode, exitStatus);
}

void VideoSession::againConnectRtmpVideo()
{
    m_encoder->againConnectRtmpVideo();
}

void VideoSession::handleCancelRtmp()
{
    m_encoder->stop();
}

// ---- the pulls ----

void VideoSession::replay(Pull& pull, const char* name)
{
    LOG_DEBUG << name;
    // A playing stream is stopped first, so a replay never leaves two loads on one view.
    if (pull.view->isPlaying())
        pull.view->stopUnload();
    // An empty address leaves the view stopped and schedules nothing.
    if (pull.url->isEmpty())
        return;
    const QUrl url(*pull.url, QUrl::TolerantMode);
    // A pull address from the platform that is no network address is never opened.
    if (!ReplyGuard::isPlayable(url)) {
        LOG_DEBUG << name << "not a network address, scheme" << url.scheme();
        // The view's window title carries the invalid-media note.
        pull.view->setWindowTitle(QtAVPlayWidget2::tr("Invalid media"));
        return;
    }
    // The start time lets pullFailed tell the backoff how long this play lasted.
    pull.since.start();
    pull.view->play(url);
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
    // After the session is closed, player errors schedule no replay.
    if (!m_isSessionActive)
        return;
    // A failure with no recorded start counts as 0 ms; a stream that played for 90 s before
    // failing passes 90000.
    const RestartBackoff::Step step = pull.backoff.failed(pull.since.isValid() ? pull.since.elapsed() : 0);
    // Invalidated so that a second error for the same play counts as 0 ms.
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
    // The slaves are stopped before the master.
    const std::pair<Pull*, const char*> pulls[] = {{&m_slave1, "slave 1"}, {&m_slave2, "slave 2"}, {&m_master, "master"}};
    for (const auto& [pull, name] : pulls) {
        // The timer stops first, so no pending retry replays a stream after the close.
        pull->timer.stop();
        // Also a stream that is still opening, so that none starts after the session.
        if (pull->view->isPlaying())
            LOG_DEBUG << "stopped" << name;
        pull->view->stopUnload();
    }
}
