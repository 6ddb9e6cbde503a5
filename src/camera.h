#pragma once
// Small frameless window that stays on top: a 4:3 preview of the local camera above the
// course's chat room. Moved by dragging its body, resized by dragging its corners; the
// preview keeps 4:3 by fitting the window around it.

#include "widgets/localcamera.h"

#include <QCamera>
#include <QCameraInfo>
#include <QPoint>
#include <QRect>
#include <QUrl>
#include <QWidget>

class MyWebPage;
class MyWebView;

namespace Ui {
class Camera;
}

class Camera : public QWidget
{
    Q_OBJECT
public:
    explicit Camera(QWidget* parent = nullptr);
    ~Camera() override;

    void startCamera();
    void stopCamera();
    void openChat(const QString& roomId);
    void closeChat();

    // The chat room's page on the service host, room id and token percent-encoded.
    static QUrl chatRoomUrl(const QString& roomId, const QString& token);
    // The file in the home folder that records every camera opened.
    static QString commandFilePath();

signals:
    void clickedClosed();

private slots:
    void setCamera(const QCameraInfo& cameraInfo);
    void displayCameraError();
    void updateCameraState(QCamera::State state);
    void updateCaptureMode();
    void setExposureCompensation(int index);
    void updateLockStatus(QCamera::LockStatus status, QCamera::LockChangeReason reason);
    void handleChatSizeChanged(const QSizeF& size);

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void resetWindowSize();
    // globalPos: where the cursor is now, in screen coordinates.
    void handleResize(const QPoint& globalPos);
    int cornerAt(const QPoint& pos) const;
    void reportCameraUnusable();
    void onCameraStatus(QCamera::Status status);
    static void appendToCommandFile(const QString& description);

    Ui::Camera* ui;
    LocalCamera m_device;
    bool m_leftPressed = false;
    QPoint m_pressPoint;
    QPoint m_globalPressPoint;
    QRect m_pressRect;
    int m_corner = 0; // 0 none, 1 top-right, 2 bottom-right, 3 bottom-left, 4 top-left
    bool m_moving = false;
    bool m_resizing = false;
    bool m_failureShown = false; // one box per camera start
    MyWebView* m_chatView = nullptr;
    MyWebPage* m_chatPage = nullptr;
};
