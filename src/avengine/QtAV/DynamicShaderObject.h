#pragma once
// A user shader whose GLSL parts are set at run time (see QtAV/VideoShader.h for where each
// part goes). Hand it to OpenGLVideo::setUserShader(); changes apply from the next frame.

#include <QObject>
#include <QtAV/VideoShader.h>

namespace QtAV {

class DynamicShaderObject : public QObject, public VideoShader
{
    Q_OBJECT
    Q_PROPERTY(QString header READ header WRITE setHeader NOTIFY headerChanged)
    Q_PROPERTY(QString sample READ sample WRITE setSample NOTIFY sampleChanged)
    Q_PROPERTY(QString postProcess READ postProcess WRITE setPostProcess NOTIFY postProcessChanged)
public:
    explicit DynamicShaderObject(QObject* parent = nullptr);

    // Declarations placed before the sample function (uniforms, helpers).
    QString header() const { return userShaderHeader(); }
    void setHeader(const QString& text);
    // Defines vec4 sample2d(sampler2D tex, vec2 pos, int p), the texel fetch of plane p;
    // empty = the built-in fetch.
    QString sample() const { return userSample(); }
    void setSample(const QString& text);
    // Statements run last in main(); they may change gl_FragColor.rgb.
    QString postProcess() const { return userPostProcess(); }
    void setPostProcess(const QString& text);

signals:
    void headerChanged();
    void sampleChanged();
    void postProcessChanged();

private:
    bool change(const QString& old, const QString& text, void (VideoShader::*set)(const QString&));
};

} // namespace QtAV
