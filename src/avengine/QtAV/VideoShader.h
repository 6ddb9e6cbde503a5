#pragma once
// The user part of the OpenGL renderer's fragment shader. The renderer composes:
//
//   uniform sampler2D u_Texture0;   // plane 0 (Y, or RGB), u_Texture1/u_Texture2 the others
//   uniform mat4 u_colorMatrix;     // YUV -> RGB incl. the picture adjustment
//   uniform float u_opacity;
//   varying vec2 v_TexCoords;
//   <userShaderHeader()>
//   vec4 sample2d(sampler2D tex, vec2 pos, int p)    // <userSample()> replaces this whole
//   { return texture2D(tex, pos); }                 // function when not empty
//   void main() {
//       ... one sample2d() per plane, colour conversion into gl_FragColor ...
//       <userPostProcess()>                         // may edit gl_FragColor.rgb
//   }
//
// Change the texts through the setters of a subclass and call markChanged(); the renderer
// rebuilds its program before the next frame. Thread-safe.

#include <QString>
#include <atomic>
#include <mutex>

namespace QtAV {

class VideoShader
{
public:
    VideoShader() = default;
    virtual ~VideoShader();

    QString userShaderHeader() const;
    QString userSample() const;
    QString userPostProcess() const;
    // Increases at every change.
    int revision() const { return m_revision.load(); }

protected:
    void setUserShaderHeader(const QString& text);
    void setUserSample(const QString& text);
    void setUserPostProcess(const QString& text);
    void markChanged() { ++m_revision; }

private:
    mutable std::mutex m_mutex;
    // guarded by m_mutex:
    QString m_header;
    QString m_sample;
    QString m_postProcess;
    std::atomic<int> m_revision{0};
};

} // namespace QtAV
