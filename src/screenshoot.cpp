#include "screenshoot.h"

#include "logprefix.h"
#include "platform/captureinputs.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QRubberBand>
#include <QScreen>

#include <cstdlib>

namespace {

// The screen's picture at 60 per cent brightness.
QImage darkened(const QImage& source)
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgb(int(qRed(p) * 0.6), int(qGreen(p) * 0.6), int(qBlue(p) * 0.6));
        }
    }
    return image;
}

} // namespace

ScreenShoot::ScreenShoot()
    : QDialog(nullptr)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen ? screen->geometry() : QRect(0, 0, 640, 480);
    m_screenWidth = geometry.width();
    m_screenHeight = geometry.height();
    // Local coordinates are screen coordinates: the dialog covers the screen from its origin.
    setGeometry(geometry);

    if (screen) {
        QPixmap shot = screen->grabWindow(0);
        QPixmap background = QPixmap::fromImage(darkened(shot.toImage()));
        background.setDevicePixelRatio(shot.devicePixelRatio());
        QPalette pal = palette();
        pal.setBrush(QPalette::All, QPalette::Window, QBrush(background));
        setPalette(pal);
        setAutoFillBackground(true);
    }

    // A window of its own that never takes the pointer or the focus: a top-level window that
    // does would end the modal drag's stream of mouse events at its first move.
    m_coordinateLabel = new QLabel(QString(), nullptr);
    m_coordinateLabel->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                      | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    m_coordinateLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_coordinateLabel->setAttribute(Qt::WA_ShowWithoutActivating);

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    LOG_DEBUG << "ScreenShoot";
}

ScreenShoot::~ScreenShoot()
{
    delete m_coordinateLabel;
    LOG_DEBUG << "~ScreenShoot";
}

QRect ScreenShoot::bandRect(const QPoint& origin, const QPoint& end)
{
    const int w = std::abs(end.x() - origin.x());
    return QRect(std::min(origin.x(), end.x()), std::min(origin.y(), end.y()), w, int(w * 0.0625 * 9.0));
}

QRect ScreenShoot::dragRect(const QPoint& origin, const QPoint& end)
{
    return QRect(std::min(origin.x(), end.x()), std::min(origin.y(), end.y()), std::abs(end.x() - origin.x()),
                 std::abs(end.y() - origin.y()));
}

void ScreenShoot::finish(bool accepted)
{
    m_coordinateLabel->close();
    // accept() and reject() hide the dialog and end its exec().
    if (accepted)
        accept();
    else
        reject();
}

void ScreenShoot::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        finish(false);
}

void ScreenShoot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (!m_band)
        m_band = new QRubberBand(QRubberBand::Rectangle, this);
    m_band->show();
    m_band->setGeometry(QRect(event->pos(), QSize(0, 0)));
    m_originX = event->pos().x();
    m_originY = event->pos().y();
}

void ScreenShoot::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_band)
        return;
    m_endX = event->pos().x();
    m_endY = event->pos().y();
    const QRect band = bandRect(QPoint(m_originX, m_originY), QPoint(m_endX, m_endY));
    m_band->setGeometry(band);
    // The label shows the drag's own extent, which is what will be captured, in the encoder's pixels.
    const QRect area = platform::CaptureInputs::toPhysical(dragRect(QPoint(m_originX, m_originY), QPoint(m_endX, m_endY)));
    m_coordinateLabel->setText(
        QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()));
    m_coordinateLabel->adjustSize();
    m_coordinateLabel->move(mapToGlobal(QPoint(band.x(), band.y() - m_coordinateLabel->contentsRect().height())));
    m_coordinateLabel->show();
}

void ScreenShoot::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        finish(false);
        return;
    }
    if (!m_band)
        return;
    m_endX = event->pos().x();
    m_endY = event->pos().y();
    m_band->hide();
    // The drag's real extent: the band only shows its width in the broadcast's shape.
    emit sendSelectedRect(
        platform::CaptureInputs::toPhysical(dragRect(QPoint(m_originX, m_originY), QPoint(m_endX, m_endY))));
    finish(true);
}
