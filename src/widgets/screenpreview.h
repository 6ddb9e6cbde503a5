#pragma once
// Stands for opening the screen-capture-recorder DirectShow device as a camera, which
// showed a live picture of the captured desktop.
//
// Grabs an area of the primary screen five times a second and paints it, scaled to the
// widget with its proportions kept. Grabbing runs only while the widget is shown.

#include <QPixmap>
#include <QRect>
#include <QTimer>
#include <QWidget>

namespace platform {

class ScreenPreview : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFramesPerSecond = 5;

    explicit ScreenPreview(QWidget* parent = nullptr);
    ~ScreenPreview() override;

    // The area to show, in physical screen pixels; an empty area shows the whole screen.
    void setArea(const QRect& area);
    QRect area() const { return m_area; }
    // The picture grabbed last (null before the first).
    QPixmap lastFrame() const { return m_frame; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void grabFrame();

private:
    QTimer m_timer;
    QRect m_area;
    QPixmap m_frame;
};

} // namespace platform
