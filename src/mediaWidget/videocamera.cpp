#include "videocamera.h"
#include "ui_videocamera.h"

#include "constants.h"
#include "platform/registry.h"

#include <QCameraExposure>
#include <QCameraImageCapture>
#include <QCloseEvent>
#include <QMediaMetaData>
#include <QMediaRecorder>
#include <QMessageBox>

VideoCamera::VideoCamera(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::VideoCamera)
{
    ui->setupUi(this);
}

VideoCamera::~VideoCamera()
{
    release();
    delete ui;
}

void VideoCamera::release()
{
    delete m_imageCapture;
    m_imageCapture = nullptr;
    delete m_mediaRecorder;
    m_mediaRecorder = nullptr;
    delete m_camera;
    m_camera = nullptr;
}

void VideoCamera::startVideoCamera()
{
    const QString wanted = platform::registry(REG_PATH).value(REG_RTMP_CAMERA).toString();
    QCameraInfo chosen = QCameraInfo::defaultCamera();
    const auto cameras = QCameraInfo::availableCameras();
    for (const QCameraInfo& info : cameras) {
        if (info.description() == wanted) {
            chosen = info;
            break;
        }
    }
    setVideoCamera(chosen);
}

void VideoCamera::stopVideoCamera()
{
    if (m_camera)
        m_camera->stop();
}

void VideoCamera::setVideoCamera(const QCameraInfo& cameraInfo)
{
    release();
    m_errorShown = false;
    m_camera = new QCamera(cameraInfo);
    connect(m_camera, SIGNAL(error(QCamera::Error)), this, SLOT(displayVideoCameraError()));
    m_mediaRecorder = new QMediaRecorder(m_camera);
    m_imageCapture = new QCameraImageCapture(m_camera);
    m_mediaRecorder->setMetaData(QMediaMetaData::Title, QVariant(QStringLiteral("Test Title")));
    m_camera->setViewfinder(ui->viewfinder);
    connect(m_camera, SIGNAL(lockStatusChanged(QCamera::LockStatus,QCamera::LockChangeReason)), this,
            SLOT(updateLockStatus(QCamera::LockStatus,QCamera::LockChangeReason)));
    updateCaptureMode();
    m_camera->start();
}

void VideoCamera::displayVideoCameraError()
{
    if (!m_camera || m_errorShown)
        return;
    m_errorShown = true;
    QMessageBox::warning(this, tr("VideoCamera error"), m_camera->errorString());
}

void VideoCamera::updateVideoCameraDevice(QAction*) {}

void VideoCamera::updateCaptureMode()
{
    if (m_camera && m_camera->isCaptureModeSupported(QCamera::CaptureStillImage))
        m_camera->setCaptureMode(QCamera::CaptureStillImage);
}

void VideoCamera::setExposureCompensation(int index)
{
    if (m_camera)
        m_camera->exposure()->setExposureCompensation(index * 0.5);
}

void VideoCamera::updateLockStatus(QCamera::LockStatus, QCamera::LockChangeReason) {}

void VideoCamera::closeEvent(QCloseEvent* event)
{
    stopVideoCamera();
    emit clickedClosed();
    QWidget::closeEvent(event);
}
