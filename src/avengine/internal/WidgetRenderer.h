#pragma once
// The QPainter renderer: RGB32 frames, scaled by the decode thread to the size they are
// shown at, painted with QPainter.

#include <QtAV/VideoRenderer.h>
#include <QWidget>
#include <atomic>

namespace QtAV {

class WidgetRenderer : public QWidget, public VideoRenderer
{
public:
    explicit WidgetRenderer(QWidget* parent = nullptr);
    ~WidgetRenderer() override;

    VideoRendererId id() const override { return VideoRendererId_Widget; }
    QWidget* widget() override { return this; }
    bool isSupported(int avPixelFormat) const override;
    QSize preferredFrameSize() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tells the decode thread the size frames are shown at (call after painting).
    void updateTargetSize();

private:
    std::atomic<int> m_targetW{0};  // read by the decode thread
    std::atomic<int> m_targetH{0};
};

} // namespace QtAV
