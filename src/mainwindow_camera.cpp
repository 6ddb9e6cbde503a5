// The main window's toggles of the camera-and-chat window, which it creates on demand
// and forgets when that window closes itself.

#include "mainwindow.h"

#include "camera.h"
#include "mainWidget/alldetailswidget.h"

Camera* MainWindow::getCameraWid()
{
    if (!m_camera) {
        m_camera = new Camera();
        connect(m_camera, SIGNAL(clickedClosed()), this, SLOT(deleteCameraWid()));
    }
    return m_camera;
}

void MainWindow::handleClickedCamera()
{
    if (!m_isCameraOpen) {
        getCameraWid()->startCamera();
    } else if (m_camera) {
        m_camera->stopCamera();
        if (m_camera->isHidden()) {
            delete m_camera;
            m_camera = nullptr;
        }
    }
    m_isCameraOpen = !m_isCameraOpen;
}

void MainWindow::handleClickedIChat()
{
    if (m_isChatOpen) {
        if (m_camera) {
            m_camera->closeChat();
            if (m_camera->isHidden()) {
                delete m_camera;
                m_camera = nullptr;
            }
        }
    } else {
        Camera* camera = getCameraWid();
        const QString id = m_allDetilsWid->getCourseId();
        if (!id.isEmpty())
            camera->openChat(id);
    }
    m_isChatOpen = !m_isChatOpen;
}

void MainWindow::deleteCameraWid()
{
    if (!m_camera)
        return;
    m_camera->deleteLater();
    m_camera = nullptr;
    // The window's own close ends both panes: the next click opens it again.
    m_isCameraOpen = false;
    m_isChatOpen = false;
}
