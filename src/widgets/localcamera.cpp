/*
 * Opens the chosen camera into a video widget with a recorder and a still-image capture bound to
 * it, and tears all three down again. open releases first, so one LocalCamera holds at most one
 * camera at a time. The destructor releases too, so the owned objects go with it.
 */
#include "localcamera.h"

#include "constants.h"
#include "platform/registry.h"

#include <QCamera>
#include <QCameraExposure>
#include <QCameraImageCapture>
#include <QMediaMetaData>
#include <QMediaRecorder>
#include <QVideoWidget>

LocalCamera::~LocalCamera()
{
    release();
}

QCameraInfo LocalCamera::chosen()
{
    const QString wanted = platform::registry(REG_PATH).value(REG_RTMP_CAMERA).toString();
    const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
    for (const QCameraInfo& info : cameras) {
        // Matches on the description text alone. When no camera matches, the loop ends and the
        // system's default is used.
        if (info.description() == wanted)
            return info;
    }
    return QCameraInfo::defaultCamera();
}

QCamera* LocalCamera::open(const QCameraInfo& info, QVideoWidget* view,
                           const std::function<void(QCamera*)>& connect)
{
    release();
    m_camera = new QCamera(info);
    // The caller's hook runs before the recorder and the capture are created, so errors raised
    // while binding them reach its slots.
    connect(m_camera);
    m_mediaRecorder = new QMediaRecorder(m_camera);
    m_imageCapture = new QCameraImageCapture(m_camera);
    m_mediaRecorder->setMetaData(QMediaMetaData::Title, QVariant(QStringLiteral("Test Title")));
    m_camera->setViewfinder(view);
    updateCaptureMode();
    return m_camera;
}

void LocalCamera::updateCaptureMode()
{
    if (m_camera && m_camera->isCaptureModeSupported(QCamera::CaptureStillImage))
        m_camera->setCaptureMode(QCamera::CaptureStillImage);
}

void LocalCamera::setExposureCompensation(int index)
{
    if (m_camera)
        m_camera->exposure()->setExposureCompensation(index * 0.5);
}

void LocalCamera::release()
{
    delete m_imageCapture;
    m_imageCapture = nullptr;
    delete m_mediaRecorder;
    m_mediaRecorder = nullptr;
    delete m_camera;
    m_camera = nullptr;
}
