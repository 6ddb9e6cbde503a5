#pragma once
// The OpenGL renderers (OpenGLWidget, GLWidget2, GLWidget): one QOpenGLWidget class over the
// shared OpenGLVideo core; the id tells which registry entry created it.

#include <QtAV/OpenGLVideo.h>
#include <QtAV/VideoRenderer.h>
#include <QOpenGLWidget>

namespace QtAV {

class GLWidgetRenderer : public QOpenGLWidget, public VideoRenderer
{
public:
    explicit GLWidgetRenderer(VideoRendererId id, QWidget* parent = nullptr);
    ~GLWidgetRenderer() override;

    VideoRendererId id() const override { return m_id; }
    QWidget* widget() override { return this; }
    OpenGLVideo* opengl() const override { return m_gl; }
    bool isSupported(int avPixelFormat) const override;

protected:
    void initializeGL() override;
    void paintGL() override;
    bool onSetBrightness(qreal v) override;
    bool onSetContrast(qreal v) override;
    bool onSetHue(qreal v) override;
    bool onSetSaturation(qreal v) override;

private:
    const VideoRendererId m_id;
    OpenGLVideo* m_gl;
};

} // namespace QtAV
