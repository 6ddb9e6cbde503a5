#pragma once
// The OpenGL core shared by the OpenGL renderers: YUV or RGB planes as textures, colour
// conversion and picture adjustment in GLSL, region of interest, orientation and an
// optional user shader. Lives on the GUI thread; all calls need the renderer's GL context
// current except setUserShader() and the adjustments.

#include <QObject>
#include <QRectF>
#include <memory>

namespace QtAV {

class VideoFrame;
class VideoShader;
class OpenGLVideoPrivate;

class OpenGLVideo : public QObject
{
    Q_OBJECT
public:
    explicit OpenGLVideo(QObject* parent = nullptr);
    ~OpenGLVideo() override;

    // Null = the built-in shader. The shader is not owned.
    void setUserShader(VideoShader* shader);
    VideoShader* userShader() const;

    void setBrightness(qreal v);   // -1..1
    void setContrast(qreal v);
    void setHue(qreal v);
    void setSaturation(qreal v);

    // GL context current:
    void initializeGL();
    // Draws the part source (frame pixels) of the frame into target (viewport pixels of a
    // viewport of size viewport), rotated clockwise by orientation degrees.
    void render(const VideoFrame& frame, const QRectF& source, const QRectF& target,
                const QSizeF& viewport, int orientation);
    // Builds the program frames of this AVPixelFormat are drawn with (compiled and linked).
    void buildProgram(int avPixelFormat);
    // Builds the program frames of this AVPixelFormat are drawn with, and draws a small black
    // frame of it into the bottom-left pixel (viewport left at that pixel): a software GL
    // compiles a program at its first draw, which is then not left for the first frame.
    void prepare(int avPixelFormat);
    void releaseGL();
    // Whether this AVPixelFormat can be drawn directly.
    static bool isSupported(int avPixelFormat);

private:
    std::unique_ptr<OpenGLVideoPrivate> d;
};

} // namespace QtAV
