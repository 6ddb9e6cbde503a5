#pragma once
// A local preview of the camera chosen in the personal centre ("rtmpCamera"), or of the
// system's default camera when none has that description.

#include <QAction>
#include <QCamera>
#include <QCameraInfo>
#include <QWidget>

class QCameraImageCapture;
class QMediaRecorder;
namespace Ui {
class VideoCamera;
}

class VideoCamera : public QWidget
{
    Q_OBJECT
public:
    explicit VideoCamera(QWidget* parent = nullptr);
    ~VideoCamera() override;

    QCamera* camera() const { return m_camera; }

signals:
    void clickedClosed();

public slots:
    void startVideoCamera();
    void stopVideoCamera();
    void setVideoCamera(const QCameraInfo& cameraInfo);
    void displayVideoCameraError();
    void updateVideoCameraDevice(QAction* action);
    void updateCaptureMode();
    void setExposureCompensation(int index);
    void updateLockStatus(QCamera::LockStatus status, QCamera::LockChangeReason reason);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void release();

    Ui::VideoCamera* ui;
    QCamera* m_camera = nullptr;
    QCameraImageCapture* m_imageCapture = nullptr;
    QMediaRecorder* m_mediaRecorder = nullptr;
    bool m_errorShown = false; // one box per camera: a camera that cannot work repeats its error
};
