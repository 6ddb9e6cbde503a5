#pragma once
// A local preview of the camera chosen in the personal centre ("rtmpCamera"), or of the
// system's default camera when none has that description.

#include "widgets/localcamera.h"

#include <QAction>
#include <QCamera>
#include <QCameraInfo>
#include <QWidget>

namespace Ui {
class VideoCamera;
}

class VideoCamera : public QWidget
{
    Q_OBJECT
public:
    explicit VideoCamera(QWidget* parent = nullptr);
    ~VideoCamera() override;

    QCamera* camera() const { return m_device.camera(); }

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
    Ui::VideoCamera* ui;
    LocalCamera m_device;
    bool m_errorShown = false; // one box per camera: a camera that cannot work repeats its error
};
