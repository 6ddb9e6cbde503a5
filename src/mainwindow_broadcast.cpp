// The main window's desktop broadcast: choosing the capture area, the frame that shows it,
// starting and stopping the encoder, and the camera push process.

#include "mainwindow.h"

#include "broadcast/broadcastarguments.h"
#include "broadcast/broadcaststart.h"
#include "broadcast/encoderrunner.h"
#include "camera.h"
#include "constants.h"
#include "logprefix.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/allinfowidget.h"
#include "platform/captureinputs.h"
#include "platform/registry.h"
#include "screenshoot.h"
#include "screensizesetting.h"
#include "settingdata.h"

#include <QMessageBox>

void MainWindow::handleRtmpAll(QString deskUrl, QString cameraUrl)
{
    Q_UNUSED(cameraUrl)
    const BroadcastStart::Scope scope;
    // A nested call made while the area dialog below runs its own event loop ends here, so only
    // one area is chosen at a time.
    if (m_isSelectingArea) {
        LOG_DEBUG << "a broadcast start is already choosing its area";
        return;
    }
    // The address comes from a server reply: anything but an RTMP URL would make the
    // encoder write wherever it points.
    if (!BroadcastArguments::isPushAddress(deskUrl)) {
        LOG_DEBUG << "not an RTMP push address, length" << deskUrl.size();
        QMessageBox::about(this, tr("提示"), tr("直播地址无效，无法开始直播"));
        return;
    }
    // The window is minimized and a missing audio input is only warned about; the start goes on
    // either way.
    showMinimized();

    const QString micName = m_allInfoWid->getMicName();
    const bool systemSound = m_allInfoWid->isVirMicChecked();
    const bool microphone = m_allInfoWid->isMicChecked();
    if (!systemSound && !microphone)
        QMessageBox::about(this, tr("提示"), tr("请设置音频输入"));
    LOG_DEBUG << "broadcast asked for";
    // With a broadcast already on, the call ends after the minimize and the audio check, leaving
    // the encoder as it is.
    if (m_isRtmp)
        return;

    delete m_screenSizeSetting;
    m_screenSizeSetting = nullptr;

    const QSettings capture = platform::registry(REG_CAPTURE_PATH);
    const BroadcastArguments::CaptureChoice choice = BroadcastArguments::captureArea(
        platform::registry(REG_PATH).value(REG_SCREEN_SIZE).toString(),
        QPoint(capture.value(QStringLiteral("start_x")).toInt(), capture.value(QStringLiteral("start_y")).toInt()),
        platform::CaptureInputs::screenArea());
    // By hand, the selection dialog sets m_selectedRect through handleSelectedRect; a rejected
    // dialog, or a kept area under 10 pixels on either side, say 8 by 400, starts nothing.
    if (choice.byHand) {
        m_isSelectingArea = true;
        auto* selection = new ScreenShoot();
        connect(selection, SIGNAL(sendSelectedRect(QRect)), this, SLOT(handleSelectedRect(QRect)));
        const int result = selection->exec();
        m_isSelectingArea = false;
        delete selection;
        if (result != QDialog::Accepted || m_selectedRect.width() < 10 || m_selectedRect.height() < 10)
            return;
    } else {
        handleSelectedRect(choice.area);
    }

    m_screenSizeSetting = new ScreenSizeSetting();
    // The frame is drawn in logical pixels, 2 wider on each side: a 640 by 360 logical area gets a
    // 644 by 364 frame starting 2 left of and 2 above its corner.
    m_screenSizeSetting->setCaptureRect(platform::CaptureInputs::toLogical(m_selectedRect).adjusted(-2, -2, 2, 2), 2);
    m_screenSizeSetting->show();

    m_broadcast = BroadcastArguments::Settings();
    m_broadcast.area = m_selectedRect;
    m_broadcast.scale = SettingData::getInstance().getScaleScreenSize();
    m_broadcast.microphone = microphone;
    m_broadcast.systemSound = systemSound;
    m_broadcast.microphoneName = micName;
    m_broadcast.pushAddress = deskUrl;

    // The encoder gets a function, not a list, so each start it makes builds the arguments again
    // from the area as it is then.
    m_encoder->start([this] { return encoderArguments(); });
    // Without the push address, which carries the stream's key.
    LOG_DEBUG << BroadcastArguments::withoutAddress(m_encoder->arguments());
}

void MainWindow::handleSelectedRect(QRect rect)
{
    // The kept area is written to the capture settings only when it has a size, but m_selectedRect
    // takes it either way, so an empty result fails the 10 pixel check in handleRtmpAll.
    const QRect kept = BroadcastArguments::keptArea(rect, platform::CaptureInputs::screenArea());
    if (kept.width() > 0 && kept.height() > 0) {
        LOG_DEBUG << kept;
        ScreenSizeSetting::writeCaptureArea(kept);
    }
    m_selectedRect = kept;
}

void MainWindow::handleRtmp() {}

void MainWindow::handleRtmpCamera() {}

QStringList MainWindow::encoderArguments()
{
    const QRect moved = ScreenSizeSetting::readCaptureArea();
    // An invalid stored area leaves the last one in m_broadcast; a valid one is clamped to the
    // screen first.
    if (moved.isValid())
        m_broadcast.area = BroadcastArguments::clampToScreen(moved, platform::CaptureInputs::screenArea());
    return BroadcastArguments::build(m_broadcast, platform::CaptureInputs::current());
}

void MainWindow::againConnectRtmpVideo()
{
    m_encoder->againConnectRtmpVideo();
}

void MainWindow::handleCancelRtmp()
{
    LOG_DEBUG << "handleCancelRtmp";
    if (!m_isRtmp)
        return;
    // The frame goes before the encoder is stopped.
    delete m_screenSizeSetting;
    m_screenSizeSetting = nullptr;
    m_encoder->stop();
}

void MainWindow::handleCancelRtmpCamera()
{
    LOG_DEBUG << "handleCancelRtmpCamera";
    if (!m_isRtmpCamera)
        return;
    // The flag is cleared before the process is stopped, so cameraProcessFinished shows no network
    // notice for a stop asked for here.
    m_isRtmpCamera = false;
    EncoderRunner::stopProcess(m_cameraProcess);
}

void MainWindow::handleCancelRtmpAll()
{
    LOG_DEBUG << "handleCancelRtmpAll";
    // The details page and its player close, both push processes stop and the camera window goes,
    // then the page shown before the details comes back.
    m_allDetilsWid->leaveMainWid();
    m_allDetilsWid->closedPlayer();
    handleCancelRtmpCamera();
    handleCancelRtmp();
    delete m_camera;
    m_camera = nullptr;
    m_isCameraOpen = false;
    m_isChatOpen = false;
    delete m_screenSizeSetting;
    m_screenSizeSetting = nullptr;
    showPreviousMainWid();
}

void MainWindow::cameraProcessReadyReadStandardOutput() {}

void MainWindow::cameraProcessReadyReadStandardError() {}

void MainWindow::cameraProcessFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    LOG_DEBUG << "processFinished()" << exitCode << exitStatus;
    if (m_isRtmpCamera) {
        QMessageBox::about(this, tr("提示"), tr("网络异常"));
        m_isRtmpCamera = false;
    }
}
