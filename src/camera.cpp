/*
 * A frameless, always-on-top window holding a camera preview and a chat page. startCamera opens
 * the chosen camera through LocalCamera, wires its signals to this window and adds its description
 * to a file in the home folder. A failure shows at most one message box per start. openChat loads
 * the room's page with the session token below the preview. The mouse handlers move the window, or
 * resize it from a corner, and every resize ends in resetWindowSize, which gives the preview 4:3
 * and fits the window around it.
 */
#include "camera.h"
#include "ui_camera.h"

#include "absFiles/mywebpage.h"
#include "absFiles/mywebview.h"
#include "constants.h"
#include "logprefix.h"
#include "mediaWidget/userdata.h"
#include "platform/servicehost.h"
#include "protocol/platformpaths.h"

#include <QCameraViewfinder>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSettings>
#include <QUrlQuery>

namespace {

// Width in pixels of the border band in which a press near a corner resizes instead of moving.
const int kCornerSize = 10;

} // namespace

Camera::Camera(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Camera)
{
    // Mouse tracking delivers move events with no button held, so the cursor can change over a
    // corner before a press.
    ui->setupUi(this);
    setMouseTracking(true);
    ui->viewfinder->setMouseTracking(true);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowStaysOnTopHint);
    // Both panes start hidden; startCamera shows the preview and openChat shows the chat.
    ui->viewfinder->hide();
    ui->scrollArea->hide();

    auto* chatLayout = new QGridLayout(ui->chat);
    chatLayout->setContentsMargins(0, 0, 0, 0);
    chatLayout->setSpacing(0);
    m_chatView = new MyWebView(ui->chat);
    chatLayout->addWidget(m_chatView);
    // The page's off-the-record profile belongs to the window and goes after the view.
    m_chatPage = m_chatView->usePrivatePage(this, WEB_USER_AGENT);
    connect(m_chatPage, &QWebEnginePage::contentsSizeChanged, this, &Camera::handleChatSizeChanged);
}

Camera::~Camera()
{
    // The camera draws into ui's viewfinder, so it is let go before ui is deleted.
    m_device.release();
    delete ui;
}

QString Camera::commandFilePath()
{
    return QDir::homePath() + QStringLiteral("/tessaroCmd.txt");
}

void Camera::appendToCommandFile(const QString& description)
{
    QFile file(commandFilePath());
    // When the file cannot be opened, nothing is recorded and no error is reported. Each call adds
    // one line ending in "\r\n".
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(description.toLocal8Bit() + "\r\n");
}

void Camera::startCamera()
{
    if (isHidden())
        show();

    // A null info means there is no camera to choose.
    const QCameraInfo chosen = LocalCamera::chosen();
    if (!chosen.isNull()) {
        setCamera(chosen);
        appendToCommandFile(chosen.description());
    } else {
        // No camera at all: nothing to open, and nothing to record.
        m_device.release();
    }

    // Cleared here so that each start can show one message box again.
    m_failureShown = false;
    if (QCamera* camera = m_device.camera()) {
        camera->start();
        // Starting is asynchronous: only a status or error that Qt Multimedia reports
        // counts as a failure, not a camera that is still loading.
        if (camera->status() == QCamera::UnavailableStatus || camera->error() != QCamera::NoError)
            reportCameraUnusable();
    } else {
        LOG_DEBUG << "no camera present";
        reportCameraUnusable();
    }

    ui->viewfinder->show();
    // The preview starts at 4:3 of the window's width, so a window 400 wide gives 400x300 before
    // resetWindowSize fits it.
    ui->viewfinder->setFixedSize(width(), width() * 3 / 4);
    resetWindowSize();
}

void Camera::reportCameraUnusable()
{
    // displayCameraError also sets the flag, so an error box is not followed by this one for the
    // same start.
    if (m_failureShown)
        return;
    m_failureShown = true;
    if (m_device.camera())
        LOG_DEBUG << m_device.camera()->status();
    QMessageBox::warning(this, QStringLiteral("Camera warring"),
                         QStringLiteral("比设备有问题或者已经被占用"), QMessageBox::Ok);
}

void Camera::onCameraStatus(QCamera::Status status)
{
    if (status == QCamera::UnavailableStatus)
        reportCameraUnusable();
}

void Camera::stopCamera()
{
    // The window hides only when the chat is not showing too.
    if (isVisible() && !ui->scrollArea->isVisible())
        hide();
    // Without a camera the pane still goes, so that the window can close with the chat.
    if (!m_device.camera() || m_device.camera()->status() != QCamera::StoppingStatus) {
        // A camera already in StoppingStatus is left alone, and its preview stays.
        m_device.release();
        ui->viewfinder->hide();
    }
}

void Camera::setCamera(const QCameraInfo& cameraInfo)
{
    // The callback connects the new QCamera's error, state, status and lock signals to this
    // window.
    m_device.open(cameraInfo, ui->viewfinder, [this](QCamera* camera) {
        connect(camera, &QCamera::errorOccurred, this, &Camera::displayCameraError);
        connect(camera, &QCamera::stateChanged, this, &Camera::updateCameraState);
        connect(camera, &QCamera::statusChanged, this, &Camera::onCameraStatus);
        connect(camera, QOverload<QCamera::LockStatus, QCamera::LockChangeReason>::of(&QCamera::lockStatusChanged),
                this, &Camera::updateLockStatus);
    });
}

void Camera::displayCameraError()
{
    if (!m_device.camera())
        return;
    // Set so that the UnavailableStatus which may follow adds no second box.
    m_failureShown = true;
    QMessageBox::warning(this, QStringLiteral("Camera error"), m_device.camera()->errorString(), QMessageBox::Ok);
}

void Camera::updateCameraState(QCamera::State state)
{
    Q_UNUSED(state)
}

void Camera::updateCaptureMode()
{
    m_device.updateCaptureMode();
}

void Camera::setExposureCompensation(int index)
{
    m_device.setExposureCompensation(index);
}

void Camera::updateLockStatus(QCamera::LockStatus status, QCamera::LockChangeReason reason)
{
    Q_UNUSED(status)
    Q_UNUSED(reason)
}

void Camera::handleChatSizeChanged(const QSizeF& size)
{
    Q_UNUSED(size)
}

QUrl Camera::chatRoomUrl(const QString& roomId, const QString& token)
{
    QUrl url(platform::serviceHost() + PlatformPaths::kChatPage);
    // Encoded here, so that '&', '=', '+', '#' and '%' in a value stay part of that value.
    QUrlQuery query;
    // For example, a room id of "a&b=c" goes out as "a%26b%3Dc" and is not split into two items.
    query.addQueryItem(QStringLiteral("room_id"), QString::fromLatin1(QUrl::toPercentEncoding(roomId)));
    query.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    url.setQuery(query);
    return url;
}

void Camera::openChat(const QString& roomId)
{
    if (isHidden())
        show();
    m_chatView->load(chatRoomUrl(roomId, UserData::getInstance()->m_token));
    LOG_DEBUG << roomId;
    ui->scrollArea->show();
    // With the preview showing, the window grows to hold both panes, 10 pixels wider than the
    // preview and 17 taller than the two panes together.
    if (ui->viewfinder->isVisible())
        resize(ui->viewfinder->width() + 10,
               ui->scrollArea->height() + ui->viewfinder->height() + 17);
}

void Camera::closeChat()
{
    if (isVisible() && !ui->viewfinder->isVisible())
        hide();
    ui->scrollArea->hide();
    resetWindowSize();
}

void Camera::resetWindowSize()
{
    // Only the preview sets the shape: with no preview the window keeps the size it has.
    if (!ui->viewfinder->isVisible())
        return;
    const int w = width();
    const int h = height();
    // The smaller of the two bounds decides, and m/3 by m/4 is 4:3. For a 400x320 window:
    // 3*400-30=1170 and 4*320-40=1240, so m=1170, the preview is 390x292 and the window becomes
    // 400x302. That leaves 5 pixels on each side.
    const int m = qMin(3 * w - 30, 4 * h - 40);
    ui->viewfinder->setFixedSize(m / 3, int(m * 0.25));
    const int viewHeight = ui->viewfinder->height();
    if (ui->scrollArea->isVisible()) {
        // The chat goes 12 pixels below the top of the preview's height and takes the rest of the
        // window's height.
        ui->scrollArea->setGeometry(5, viewHeight + 12, ui->scrollArea->width(), h - viewHeight - 17);
        resize(ui->viewfinder->width() + 10, viewHeight + ui->scrollArea->height() + 17);
    } else {
        resize(ui->viewfinder->width() + 10, viewHeight + 10);
    }
}

void Camera::closeEvent(QCloseEvent* event)
{
    // The owner hears of the close before the window goes.
    emit clickedClosed();
    event->accept();
}

// The numbers match m_corner. A point counts only when it lies within kCornerSize of two edges;
// along an edge away from a corner the result is 0.
int Camera::cornerAt(const QPoint& pos) const
{
    const int x = pos.x();
    const int y = pos.y();
    if (y <= kCornerSize) {
        if (x <= kCornerSize)
            return 4;
        if (x >= width() - kCornerSize)
            return 1;
    } else if (y >= height() - kCornerSize) {
        if (x <= kCornerSize)
            return 3;
        if (x >= width() - kCornerSize)
            return 2;
    }
    return 0;
}

void Camera::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_leftPressed = true;
        // The press point in the window keeps it under the cursor while moving. The screen point
        // and size at the press are what handleResize measures from.
        m_pressPoint = event->pos();
        m_globalPressPoint = event->globalPos();
        m_pressRect = rect();
    }
    QWidget::mousePressEvent(event);
}

void Camera::mouseMoveEvent(QMouseEvent* event)
{
    // A drag needs a press recorded here and the left button still held.
    const bool dragging = m_leftPressed && (event->buttons() & Qt::LeftButton);
    // The border band is the window's rect minus this inner one.
    const QRect inner(kCornerSize, kCornerSize, width() - 2 * kCornerSize, height() - 2 * kCornerSize);
    if (m_moving) {
        move(event->globalPos() - m_pressPoint);
    } else if (m_resizing && m_corner != 0) {
        handleResize(event->globalPos());
    } else if ((rect().contains(event->pos()) && !inner.contains(event->pos())) || m_corner != 0) {
        m_corner = cornerAt(event->pos());
        if (m_corner == 2 || m_corner == 4)
            setCursor(Qt::SizeFDiagCursor);
        else if (m_corner == 1 || m_corner == 3)
            setCursor(Qt::SizeBDiagCursor);
        if (m_corner != 0 && dragging) {
            m_resizing = true;
            handleResize(event->globalPos());
        }
    } else {
        setCursor(Qt::ArrowCursor);
        if (dragging) {
            m_moving = true;
            move(event->globalPos() - m_pressPoint);
        }
    }
    QWidget::mouseMoveEvent(event);
}

void Camera::mouseReleaseEvent(QMouseEvent* event)
{
    // The last move or resize is done at the release point, then the corner and cursor go back to
    // rest.
    m_leftPressed = false;
    if (m_moving) {
        m_moving = false;
        move(event->globalPos() - m_pressPoint);
    }
    if (m_resizing) {
        m_resizing = false;
        handleResize(event->globalPos());
    }
    m_corner = 0;
    setCursor(Qt::ArrowCursor);
    QWidget::mouseReleaseEvent(event);
}

// The new size is the size at the press plus the cursor's travel since the press. Corners on the
// top or left also move that edge to follow the cursor.
void Camera::handleResize(const QPoint& globalPos)
{
    const QPoint delta = globalPos - m_globalPressPoint;
    const int dx = delta.x();
    const int dy = delta.y();
    const int w = m_pressRect.width();
    const int h = m_pressRect.height();
    switch (m_corner) {
    case 1:
        resize(w + dx, h - dy);
        // The top edge goes to the cursor's screen y. The press lay within kCornerSize of the top,
        // so the edge stays close to the cursor.
        move(x(), m_globalPressPoint.y() + dy);
        break;
    case 2:
        resize(w + dx, h + dy);
        break;
    case 3:
        resize(w - dx, h + dy);
        move(m_globalPressPoint.x() + dx, y());
        break;
    case 4:
        resize(w - dx, h - dy);
        move(m_globalPressPoint.x() + dx, m_globalPressPoint.y() + dy);
        break;
    default:
        break;
    }
    // Fits the dragged size back to 4:3. For corner 2 from 400x302 with a travel of (40,30):
    // 440x332 gives m=1288, a 429x322 preview and a 439x332 window.
    resetWindowSize();
}
