#pragma once
// The capture frame: a frameless, always-on-top window that draws a blue border around
// the capture area while a broadcast runs. Dragging the border moves the area and writes
// it to the capture settings; the encoder reads them when it starts.

#include <QDialog>
#include <QRect>

namespace Ui {
class ScreenSizeSetting;
}

class ScreenSizeSetting : public QDialog
{
    Q_OBJECT
public:
    explicit ScreenSizeSetting(QWidget* parent = nullptr);
    ~ScreenSizeSetting() override;

    // Places the border (frame rectangle, in this window's coordinates) and its width.
    void setCaptureRect(QRect frame, uint borderWidth);
    QRect frameRect() const;

    // Writes a capture area (physical pixels) to the capture settings, and reads it back
    // (an invalid rectangle when the settings hold no area with a positive size).
    static void writeCaptureArea(const QRect& area);
    static QRect readCaptureArea();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void updateShape();

    Ui::ScreenSizeSetting* ui;
    bool m_dragging = false;
    int m_lastMouseX = 0;
    int m_lastMouseY = 0;
    int m_borderWidth = 0;
};
