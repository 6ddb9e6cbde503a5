/*
 * Shows a camera preview window. startVideoCamera opens the camera LocalCamera reports as chosen
 * onto the viewfinder and wires its error and lock signals to this widget. Closing the window
 * stops the camera and emits clickedClosed. Errors show at most one message box per opened camera.
 */
#include "videocamera.h"
#include "ui_videocamera.h"

#include <QCloseEvent>
#include <QMessageBox>

VideoCamera::VideoCamera(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::VideoCamera)
{
    ui->setupUi(this);
}

VideoCamera::~VideoCamera()
{
    // The device is released before the form, which holds the viewfinder it draws on, is deleted.
    m_device.release();
    delete ui;
}

void VideoCamera::startVideoCamera()
{
    setVideoCamera(LocalCamera::chosen());
}

void VideoCamera::stopVideoCamera()
{
    // Does nothing when no camera has been opened.
    if (camera())
        camera()->stop();
}

void VideoCamera::setVideoCamera(const QCameraInfo& cameraInfo)
{
    // Each newly opened camera may show its own error box again.
    m_errorShown = false;
    QCamera* opened = m_device.open(cameraInfo, ui->viewfinder, [this](QCamera* camera) {
        connect(camera, SIGNAL(error(QCamera::Error)), this, SLOT(displayVideoCameraError()));
        connect(camera, SIGNAL(lockStatusChanged(QCamera::LockStatus,QCamera::LockChangeReason)), this,
                SLOT(updateLockStatus(QCamera::LockStatus,QCamera::LockChangeReason)));
    });
    opened->start();
}

void VideoCamera::displayVideoCameraError()
{
    if (!camera() || m_errorShown)
        return;
    m_errorShown = true;
    QMessageBox::warning(this, tr("VideoCamera error"), camera()->errorString());
}

void VideoCamera::updateVideoCameraDevice(QAction*) {}

void VideoCamera::updateCaptureMode()
{
    m_device.updateCaptureMode();
}

void VideoCamera::setExposureCompensation(int index)
{
    m_device.setExposureCompensation(index);
}

void VideoCamera::updateLockStatus(QCamera::LockStatus, QCamera::LockChangeReason) {}

void VideoCamera::closeEvent(QCloseEvent* event)
{
    stopVideoCamera();
    emit clickedClosed();
    // The camera is stopped and clickedClosed emitted before the close event is handled.
    QWidget::closeEvent(event);
}
