#pragma once
// The capture-area selection: a modal full-screen dialog over a darkened picture of the
// primary screen, on which the teacher drags out the area to broadcast.

#include <QDialog>
#include <QRect>

class QLabel;
class QRubberBand;

class ScreenShoot : public QDialog
{
    Q_OBJECT
public:
    ScreenShoot();
    ~ScreenShoot() override;

    // The band's shape for a drag from origin to end: as wide as the drag, 16:9.
    static QRect bandRect(const QPoint& origin, const QPoint& end);
    // The area a drag from origin to end selects: its real extent on both axes.
    static QRect dragRect(const QPoint& origin, const QPoint& end);

signals:
    // The selected area in physical screen pixels, emitted on the accepting release.
    void sendSelectedRect(QRect rect);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void finish(bool accepted);

    QRubberBand* m_band = nullptr;
    int m_originX = 0;
    int m_originY = 0;
    int m_endX = 0;
    int m_endY = 0;
    QLabel* m_coordinateLabel = nullptr; // a top-level label; deleted with the dialog
    int m_screenWidth = 0;
    int m_screenHeight = 0;
};
