/*
 * A frameless, translucent window over the primary screen that shows the capture area as a blue
 * border the user can drag. The window's mask holds only the border ring, so only the ring is
 * drawn and takes the mouse. A press starts a drag; each move shifts the frame, clamps it,
 * reshapes the mask and writes the area inside the border, converted with toPhysical, to the
 * capture settings that readCaptureArea reads back.
 */
#include "screensizesetting.h"
#include "ui_screensizesetting.h"

#include "constants.h"
#include "logprefix.h"
#include "platform/captureinputs.h"
#include "platform/registry.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QRegion>
#include <QScreen>

ScreenSizeSetting::ScreenSizeSetting(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::ScreenSizeSetting)
{
    ui->setupUi(this);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    setModal(false);
    // Qt::Tool keeps the frame off the task bar and out of the window switcher.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowCloseButtonHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    updateShape();
}

ScreenSizeSetting::~ScreenSizeSetting()
{
    delete ui;
}

void ScreenSizeSetting::setCaptureRect(QRect frame, uint borderWidth)
{
    m_borderWidth = int(borderWidth);
    ui->label->setStyleSheet(QStringLiteral("QFrame{border:%1px solid blue;}").arg(borderWidth));
    ui->label->setGeometry(frame);
    // The mask must follow the label's new geometry and border, or the old ring stays the window's
    // shape.
    updateShape();
}

QRect ScreenSizeSetting::frameRect() const
{
    return ui->label->geometry();
}

void ScreenSizeSetting::updateShape()
{
    // Only the border belongs to the window: the rest is neither drawn nor captured nor in
    // the way of the mouse, also without a compositing window manager.
    const QRect frame = ui->label->geometry();
    const int b = m_borderWidth;
    // Example: a 200 x 100 frame with b = 4 leaves a 4-pixel ring around a 192 x 92 hole.
    QRegion shape(frame);
    shape -= QRegion(frame.adjusted(b, b, -b, -b));
    // An empty region would unmask the whole window, so a 1 x 1 region is used instead.
    setMask(shape.isEmpty() ? QRegion(0, 0, 1, 1) : shape);
}

void ScreenSizeSetting::writeCaptureArea(const QRect& area)
{
    QSettings reg = platform::registry(REG_CAPTURE_PATH);
    reg.setValue(QStringLiteral("start_x"), area.x());
    reg.setValue(QStringLiteral("start_y"), area.y());
    reg.setValue(QStringLiteral("capture_width"), area.width());
    reg.setValue(QStringLiteral("capture_height"), area.height());
    reg.setValue(QStringLiteral("track_new_x_y_coords_each_frame_if_1"), 1);
}

QRect ScreenSizeSetting::readCaptureArea()
{
    QSettings reg = platform::registry(REG_CAPTURE_PATH);
    bool ok[4] = {};
    const QRect area(reg.value(QStringLiteral("start_x")).toInt(&ok[0]), reg.value(QStringLiteral("start_y")).toInt(&ok[1]),
                     reg.value(QStringLiteral("capture_width")).toInt(&ok[2]),
                     reg.value(QStringLiteral("capture_height")).toInt(&ok[3]));
    // Any key missing or not an integer, or a width or height of zero or less, gives a null
    // rectangle.
    if (!(ok[0] && ok[1] && ok[2] && ok[3]) || area.width() <= 0 || area.height() <= 0)
        return QRect();
    return area;
}

void ScreenSizeSetting::focusInEvent(QFocusEvent* event)
{
    LOG_DEBUG << "focusInEvent";
    QDialog::focusInEvent(event);
}

void ScreenSizeSetting::mousePressEvent(QMouseEvent* event)
{
    LOG_DEBUG << "mousePressEvent" << event->pos();
    m_dragging = true;
    m_lastMouseX = event->pos().x();
    m_lastMouseY = event->pos().y();
}

void ScreenSizeSetting::mouseReleaseEvent(QMouseEvent* event)
{
    LOG_DEBUG << "mouseReleaseEvent" << event->pos();
    m_dragging = false;
}

void ScreenSizeSetting::mouseMoveEvent(QMouseEvent* event)
{
    const QRect frame = ui->label->geometry();
    // Grown by one border width on each side, so for a window at the origin the ring may hang past
    // the edge while the area inside it stays on the screen.
    const QRect bounds = geometry().adjusted(-m_borderWidth, -m_borderWidth, m_borderWidth, m_borderWidth);
    LOG_DEBUG << "bounds" << bounds << "frame" << frame << "mouse" << event->pos();
    if (!m_dragging)
        return;

    // Moves by the pointer's motion since the previous event.
    int x = frame.x() + event->pos().x() - m_lastMouseX;
    int y = frame.y() + event->pos().y() - m_lastMouseY;
    // Example: a window 1920 wide at x 0 and b = 4 give bounds from -4, 1928 wide; a frame 808
    // wide then keeps x between -4 and 1116.
    if (x <= bounds.left())
        x = bounds.left();
    else if (x >= bounds.left() + bounds.width() - frame.width())
        x = bounds.left() + bounds.width() - frame.width();
    if (y <= bounds.top())
        y = bounds.top();
    else if (y >= bounds.top() + bounds.height() - frame.height())
        y = bounds.top() + bounds.height() - frame.height();
    LOG_DEBUG << "clamped" << x << y;

    ui->label->move(x, y);
    m_lastMouseX = event->pos().x();
    m_lastMouseY = event->pos().y();
    updateShape();

    const QRect moved = ui->label->geometry();
    writeCaptureArea(platform::CaptureInputs::toPhysical(
        moved.adjusted(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth)));
    LOG_DEBUG << "frame" << moved;
}
