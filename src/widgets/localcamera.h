#pragma once
// The local camera as the previews open it: the camera the personal centre chose (by its
// description, the "rtmpCamera" setting) or the system's default, shown in a video widget,
// with the recorder and the still-image capture bound to it.

#include <QCameraInfo>

#include <functional>

class QCamera;
class QCameraImageCapture;
class QMediaRecorder;
class QVideoWidget;

class LocalCamera
{
public:
    LocalCamera() = default;
    LocalCamera(const LocalCamera&) = delete;
    LocalCamera& operator=(const LocalCamera&) = delete;
    ~LocalCamera();

    // The camera with the chosen description, else the system's default; null when there is none.
    static QCameraInfo chosen();

    // Replaces the open camera by info shown in view, in still-image mode where it has one.
    // connect is called with the new camera before anything is bound to it, so that none of
    // its errors goes unseen. The camera is not started.
    QCamera* open(const QCameraInfo& info, QVideoWidget* view, const std::function<void(QCamera*)>& connect);
    // Closes the camera; the capture objects go before the camera they are bound to.
    void release();
    QCamera* camera() const { return m_camera; }
    // Still-image mode where the open camera has one.
    void updateCaptureMode();
    // Exposure compensation in half stops; nothing without a camera.
    void setExposureCompensation(int index);

private:
    QCamera* m_camera = nullptr;
    QCameraImageCapture* m_imageCapture = nullptr;
    QMediaRecorder* m_mediaRecorder = nullptr;
};
