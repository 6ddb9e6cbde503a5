/*
 * Draws decoded video frames with OpenGL. It uploads a frame's planes into up to three textures,
 * then runs a shader that gathers them into YUV or RGB, multiplies by one colour matrix, and draws
 * a textured quad into a target rectangle. Shader programs are cached per layout and rebuilt when
 * the user VideoShader or its revision changes; if the user code fails to build, the built-in
 * fragment code is used instead. Picture settings and the user shader are set from any thread
 * under a mutex. Every GL path needs initializeGL() to have run with a current context. prepare()
 * draws a tiny black frame so the program and textures exist before real frames arrive.
 */
#include <QtAV/OpenGLVideo.h>
#include <QtAV/VideoFrame.h>
#include <QtAV/VideoShader.h>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QtMath>
#include <map>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif
#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_LUMINANCE
#define GL_LUMINANCE 0x1909
#endif
#ifndef GL_LUMINANCE_ALPHA
#define GL_LUMINANCE_ALPHA 0x190A
#endif

namespace QtAV {

namespace {
// Texture arrangements: three single-channel planes, luma plus one two-channel chroma texture, a
// single BGRA texture, or luma alone. Layouts are also the keys of the program cache.
enum Layout { LayoutPlanar = 0, LayoutNV12 = 1, LayoutRGB = 2, LayoutGray = 3 };

struct FormatInfo
{
    AVPixelFormat format;
    Layout layout;
    // Set for formats whose samples always span the full 0..255 range. For the others, render()
    // also asks the frame.
    bool fullRange;
};

const FormatInfo kFormats[] = {
    {AV_PIX_FMT_YUV420P, LayoutPlanar, false}, {AV_PIX_FMT_YUVJ420P, LayoutPlanar, true},
    {AV_PIX_FMT_YUV422P, LayoutPlanar, false}, {AV_PIX_FMT_YUVJ422P, LayoutPlanar, true},
    {AV_PIX_FMT_YUV444P, LayoutPlanar, false}, {AV_PIX_FMT_YUVJ444P, LayoutPlanar, true},
    {AV_PIX_FMT_NV12, LayoutNV12, false},      {AV_PIX_FMT_BGR0, LayoutRGB, true},
    {AV_PIX_FMT_BGRA, LayoutRGB, true},        {AV_PIX_FMT_GRAY8, LayoutGray, true},
};

// Linear search over kFormats. A null result means the format cannot be drawn.
const FormatInfo* formatInfo(int f)
{
    for (const FormatInfo& i : kFormats)
        if (i.format == f)
            return &i;
    return nullptr;
}

// a_Position and a_TexCoords are bound to locations 0 and 1 in program() and fed from arrays in
// render().
const char* kVertexShader =
    "attribute vec4 a_Position;\n"
    "attribute vec2 a_TexCoords;\n"
    "varying vec2 v_TexCoords;\n"
    "void main() { gl_Position = a_Position; v_TexCoords = a_TexCoords; }\n";

// YUV (0..1 each, chroma centred on 0.5) to RGB, for limited-range BT.601/BT.709 and full range.
QMatrix4x4 yuvToRgb(bool bt709, bool fullRange)
{
    // Limited range keeps luma in 16..235 and chroma in 16..240, so the scales stretch 219 and 224
    // steps back to 255. Full range stretches nothing. Example for limited BT.601: rv = 2 * 0.701
    // * 255/224 ≈ 1.596 and bu ≈ 2.017, which give gu ≈ -0.392 and gv ≈ -0.813.
    const float ys = fullRange ? 1.0f : 255.0f / 219.0f;
    const float cs = fullRange ? 1.0f : 255.0f / 224.0f;
    const float kr = bt709 ? 0.2126f : 0.299f;
    const float kb = bt709 ? 0.0722f : 0.114f;
    const float kg = 1.0f - kr - kb;
    const float rv = 2.0f * (1.0f - kr) * cs;
    const float bu = 2.0f * (1.0f - kb) * cs;
    const float gu = -bu * kb / kg;
    const float gv = -rv * kr / kg;
    // The rows give R = ys*Y + rv*V, G = ys*Y + gu*U + gv*V and B = ys*Y + bu*U, applied after the
    // offset.
    QMatrix4x4 m(ys, 0, rv, 0,
                 ys, gu, gv, 0,
                 ys, bu, 0, 0,
                 0, 0, 0, 1);
    QMatrix4x4 offset;
    offset.translate(fullRange ? 0.0f : -16.0f / 255.0f, -0.5f, -0.5f);
    // m * offset applies the offset first. Luma loses 16/255 (limited range only), and both chroma
    // values are moved down by 0.5. Example, limited range: Y = 235/255 with U = V = 0.5 gives R =
    // G = B = (219/255) * (255/219) = 1.
    return m * offset;
}

// Picture adjustment on centred YUV: contrast and brightness on luma, saturation and hue on chroma.
QMatrix4x4 adjustment(qreal brightness, qreal contrast, qreal hue, qreal saturation)
{
    // All-zero settings give the identity matrix. Each setting is added to 1 for its scale, so -1
    // for contrast or saturation removes luma or colour entirely. hue is in half turns: 1 rotates
    // chroma by pi.
    const float c = float(1.0 + contrast);
    const float s = float(1.0 + saturation);
    const float a = float(hue * M_PI);
    // Brightness sits in the last column, so it is added to luma through the constant 1 in the
    // colour vector. The middle rows rotate (U, V) by the hue angle and scale them by s.
    QMatrix4x4 m(c, 0, 0, float(brightness),
                 0, s * qCos(a), -s * qSin(a), 0,
                 0, s * qSin(a), s * qCos(a), 0,
                 0, 0, 0, 1);
    return m;
}
} // namespace

class OpenGLVideoPrivate
{
public:
    // A cached program remembers the shader pointer and revision it was built from, so program()
    // can tell when it is stale. Revision -1 stands for no user shader.
    struct Program
    {
        QOpenGLShaderProgram* program = nullptr;
        int revision = -1;
        VideoShader* shader = nullptr;
    };

    QString fragmentSource(Layout layout, VideoShader* shader) const;
    QOpenGLShaderProgram* program(Layout layout, VideoShader* shader);
    // The program frames of this format are drawn with (and the layout they are drawn in).
    QOpenGLShaderProgram* programFor(const FormatInfo* info, Layout* layout);
    void interleaveChroma(const VideoFrame& frame);
    void upload(const VideoFrame& frame, Layout layout);

    std::mutex mutex;
    // guarded by mutex (set from any thread, read while rendering):
    VideoShader* userShader = nullptr;
    qreal brightness = 0, contrast = 0, hue = 0, saturation = 0;

    // GUI thread with the context current:
    QOpenGLFunctions* gl = nullptr;
    // children of the OpenGLVideo: what it has built is found among them
    QObject* owner = nullptr;
    // Keyed by Layout, with at most one program per layout. A program is replaced when a different
    // shader or revision is asked for.
    std::map<int, Program> programs;
    // Texture ids for units 0 to 2. Zero means not yet created.
    GLuint textures[3] = {0, 0, 0};
    QSize textureSizes[3];
    // The size and GL format each texture was last allocated with. A change allocates again with
    // glTexImage2D; otherwise glTexSubImage2D updates the existing storage.
    int textureFormat[3] = {0, 0, 0};
    // U and V of a planar frame side by side: one texture fetch for both in the shader,
    // which is what a software GL spends most of its time on
    std::vector<uchar> chroma;
    bool failed = false;
};

// Builds the fragment shader in this order: fixed uniforms, the user header, a sample2d function,
// and a main(). main() gathers (Y, U, V) or RGB into c for the layout, applies u_colorMatrix,
// clamps, sets opacity, and then runs the user post-process code, which can still change
// gl_FragColor.
QString OpenGLVideoPrivate::fragmentSource(Layout layout, VideoShader* shader) const
{
    QString s = QStringLiteral(
        "#ifdef GL_ES\nprecision mediump float;\n#endif\n"
        "uniform sampler2D u_Texture0;\nuniform sampler2D u_Texture1;\nuniform sampler2D u_Texture2;\n"
        "uniform mat4 u_colorMatrix;\nuniform float u_opacity;\nvarying vec2 v_TexCoords;\n");
    const QString header = shader ? shader->userShaderHeader() : QString();
    const QString sample = shader ? shader->userSample() : QString();
    const QString post = shader ? shader->userPostProcess() : QString();
    s += header + QLatin1Char('\n');
    // main() calls sample2d in every layout, so a blank user sample is replaced by a default that
    // reads the texture as is.
    if (sample.trimmed().isEmpty())
        s += QStringLiteral("vec4 sample2d(sampler2D tex, vec2 pos, int p) { return texture2D(tex, pos); }\n");
    else
        s += sample + QLatin1Char('\n');
    s += QStringLiteral("void main() {\n");
    switch (layout) {
    case LayoutPlanar:
        s += QStringLiteral("    vec4 c = vec4(sample2d(u_Texture0, v_TexCoords, 0).r, sample2d(u_Texture1, v_TexCoords, 1).r,"
                            " sample2d(u_Texture2, v_TexCoords, 2).r, 1.0);\n");
        break;
    case LayoutNV12:
        // U comes from red and V from alpha. This matches the GL_LUMINANCE_ALPHA upload, where the
        // first byte fills r, g and b and the second byte fills a.
        s += QStringLiteral("    vec4 uv = sample2d(u_Texture1, v_TexCoords, 1);\n"
                            "    vec4 c = vec4(sample2d(u_Texture0, v_TexCoords, 0).r, uv.r, uv.a, 1.0);\n");
        break;
    case LayoutRGB:
        s += QStringLiteral("    vec4 c = vec4(sample2d(u_Texture0, v_TexCoords, 0).rgb, 1.0);\n");
        break;
    case LayoutGray:
        // Gray frames get neutral chroma of 0.5, which the colour matrix turns into no colour.
        s += QStringLiteral("    vec4 c = vec4(sample2d(u_Texture0, v_TexCoords, 0).r, 0.5, 0.5, 1.0);\n");
        break;
    }
    s += QStringLiteral("    gl_FragColor = clamp(u_colorMatrix * c, 0.0, 1.0);\n    gl_FragColor.a = u_opacity;\n");
    s += post + QLatin1Char('\n');
    s += QStringLiteral("}\n");
    return s;
}

// Returns the cached program for the layout while its shader pointer and revision match. When the
// shader's revision() changes, the next call deletes the old program and compiles again.
QOpenGLShaderProgram* OpenGLVideoPrivate::program(Layout layout, VideoShader* shader)
{
    const int revision = shader ? shader->revision() : -1;
    Program& p = programs[layout];
    if (p.program && p.shader == shader && p.revision == revision)
        return p.program;
    delete p.program;
    p.program = new QOpenGLShaderProgram(owner);
    p.shader = shader;
    p.revision = revision;
    bool ok = p.program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)
              && p.program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource(layout, shader));
    // Locations are bound before link() so the binding takes effect. render() addresses the
    // attributes only by these numbers.
    p.program->bindAttributeLocation("a_Position", 0);
    p.program->bindAttributeLocation("a_TexCoords", 1);
    ok = ok && p.program->link();
    // A failing user shader falls back to the built-in code. The entry still records the user
    // shader and revision, so the failing code is not compiled again until the revision or shader
    // changes.
    if (!ok && shader) {
        qWarning("OpenGLVideo: the user shader does not compile; using the built-in shader: %s",
                 qPrintable(p.program->log()));
        p.program->removeAllShaders();
        ok = p.program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader)
             && p.program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragmentSource(layout, nullptr))
             && p.program->link();
    }
    // If even the built-in code fails, the entry holds null. Every later call sees no program,
    // tries again, and render() draws nothing while it stays null.
    if (!ok) {
        qWarning("OpenGLVideo: cannot build the shader: %s", qPrintable(p.program->log()));
        delete p.program;
        p.program = nullptr;
    }
    return p.program;
}

QOpenGLShaderProgram* OpenGLVideoPrivate::programFor(const FormatInfo* info, Layout* layout)
{
    VideoShader* shader;
    {
        std::lock_guard<std::mutex> lock(mutex);
        shader = userShader;
    }
    // a user sample function sees the planes as the frame has them
    const bool ownSample = shader && !shader->userSample().trimmed().isEmpty();
    *layout = info->layout == LayoutPlanar && !ownSample ? LayoutNV12 : info->layout;
    return program(*layout, shader);
}

// Packs U and V row by row as U0 V0 U1 V1 with no row padding, so output row y starts at y * w *
// 2. Source rows are stepped by bytesPerLine. Example: a 1920x1080 YUV420P frame has 960x540
// chroma planes and fills 960 * 540 * 2 = 1036800 bytes.
void OpenGLVideoPrivate::interleaveChroma(const VideoFrame& frame)
{
    const QSize size = frame.planeSize(1);
    const int w = size.width();
    chroma.resize(size_t(w) * size.height() * 2);
    for (int y = 0; y < size.height(); ++y) {
        const uchar* u = frame.constBits(1) + qptrdiff(y) * frame.bytesPerLine(1);
        const uchar* v = frame.constBits(2) + qptrdiff(y) * frame.bytesPerLine(2);
        uchar* out = chroma.data() + size_t(y) * w * 2;
        for (int x = 0; x < w; ++x) {
            out[2 * x] = u[x];
            out[2 * x + 1] = v[x];
        }
    }
}

// Planar frames drawn with the two-plane layout have their chroma interleaved first.
void OpenGLVideoPrivate::upload(const VideoFrame& frame, Layout layout)
{
    const int planes = layout == LayoutPlanar ? 3 : layout == LayoutNV12 ? 2 : 1;
    // True only for three-plane frames drawn in the two-plane layout. An NV12 frame already has U
    // and V together in plane 1.
    const bool interleaved = layout == LayoutNV12 && frame.planeCount() == 3;
    if (interleaved)
        interleaveChroma(frame);
    for (int i = 0; i < planes; ++i) {
        GLenum format = GL_LUMINANCE;
        int bpp = 1;
        if (layout == LayoutRGB) {
            format = GL_BGRA;
            bpp = 4;
        } else if (layout == LayoutNV12 && i == 1) {
            format = GL_LUMINANCE_ALPHA;
            bpp = 2;
        }
        // BGRA bytes are stored in an RGBA texture. GL reorders the channels on upload, so the
        // shader reads .rgb in R, G, B order.
        const GLenum internal = format == GL_BGRA ? GL_RGBA : format;
        const QSize size = frame.planeSize(i);
        const bool packed = interleaved && i == 1;
        const uchar* bits = packed ? chroma.data() : frame.constBits(i);
        if (!textures[i])
            gl->glGenTextures(1, &textures[i]);
        gl->glActiveTexture(GL_TEXTURE0 + i);
        gl->glBindTexture(GL_TEXTURE_2D, textures[i]);
        // Alignment 1 lets rows of one-byte planes have any width, such as odd chroma widths.
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Row length is in pixels. bytesPerLine divided by bytes per pixel skips the frame's row
        // padding, while the packed chroma buffer has none. Example: a BGRA plane with 7680 bytes
        // per line gives 1920.
        gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, packed ? size.width() : frame.bytesPerLine(i) / bpp);
        if (textureSizes[i] != size || textureFormat[i] != int(format)) {
            // Filtering and wrapping belong to the texture object, so they are set only when its
            // storage is allocated.
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, internal, size.width(), size.height(), 0, format,
                             GL_UNSIGNED_BYTE, bits);
            textureSizes[i] = size;
            textureFormat[i] = int(format);
        } else {
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), format,
                                GL_UNSIGNED_BYTE, bits);
        }
        // Reset so later uploads in this context read tightly packed rows again.
        gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    // Unit 0 is left active for the code that runs after upload.
    gl->glActiveTexture(GL_TEXTURE0);
}

OpenGLVideo::OpenGLVideo(QObject* parent) : QObject(parent), d(new OpenGLVideoPrivate)
{
    d->owner = this;
}

OpenGLVideo::~OpenGLVideo()
{
    for (auto& p : d->programs)
        delete p.second.program;
}

void OpenGLVideo::setUserShader(VideoShader* shader)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->userShader = shader;
}

VideoShader* OpenGLVideo::userShader() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->userShader;
}

void OpenGLVideo::setBrightness(qreal v)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->brightness = v;
}

void OpenGLVideo::setContrast(qreal v)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->contrast = v;
}

void OpenGLVideo::setHue(qreal v)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->hue = v;
}

void OpenGLVideo::setSaturation(qreal v)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->saturation = v;
}

bool OpenGLVideo::isSupported(int avPixelFormat)
{
    return formatInfo(avPixelFormat) != nullptr;
}

void OpenGLVideo::initializeGL()
{
    // gl stays null without a current context, and every GL path checks it and then does nothing.
    d->gl = QOpenGLContext::currentContext() ? QOpenGLContext::currentContext()->functions() : nullptr;
    if (d->gl)
        d->gl->initializeOpenGLFunctions();
}

// Programs are deleted with or without a current context, but textures only with one. Sizes are
// cleared either way, so the next upload allocates fresh storage.
void OpenGLVideo::releaseGL()
{
    for (auto& p : d->programs)
        delete p.second.program;
    d->programs.clear();
    if (d->gl && QOpenGLContext::currentContext()) {
        for (GLuint& t : d->textures)
            if (t) {
                d->gl->glDeleteTextures(1, &t);
                t = 0;
            }
    }
    for (QSize& s : d->textureSizes)
        s = QSize();
}

void OpenGLVideo::buildProgram(int avPixelFormat)
{
    const FormatInfo* info = formatInfo(avPixelFormat);
    // programFor also reports the layout, which is not needed when only building.
    Layout layout;
    if (d->gl && info)
        d->programFor(info, &layout);
}

void OpenGLVideo::prepare(int avPixelFormat)
{
    if (!d->gl || !formatInfo(avPixelFormat))
        return;
    // not a power of two either way, as video sizes mostly are (the driver compiles for that)
    const int side = 6;
    AVFrame* f = av_frame_alloc();
    if (!f)
        return;
    f->format = avPixelFormat;
    f->width = side;
    f->height = side;
    if (av_frame_get_buffer(f, 0) == 0) {
        ptrdiff_t lines[4];
        for (int i = 0; i < 4; ++i)
            lines[i] = f->linesize[i];
        // Black in limited (MPEG) range. With a 1x1 viewport and target, render() draws into one
        // pixel; this builds the program and allocates the textures for this format.
        av_image_fill_black(f->data, lines, AVPixelFormat(avPixelFormat), AVCOL_RANGE_MPEG, side, side);
        d->gl->glViewport(0, 0, 1, 1);
        render(VideoFrame(f), QRectF(0, 0, side, side), QRectF(0, 0, 1, 1), QSizeF(1, 1), 0);
    }
    av_frame_free(&f);
}

void OpenGLVideo::render(const VideoFrame& frame, const QRectF& source, const QRectF& target,
                         const QSizeF& viewport, int orientation)
{
    // Nothing is drawn without GL, a valid frame, a non-empty viewport, a known format and a built
    // program.
    if (!d->gl || !frame.isValid() || viewport.isEmpty())
        return;
    const FormatInfo* info = formatInfo(frame.pixelFormatFFmpeg());
    if (!info)
        return;
    Layout layout;
    QOpenGLShaderProgram* program = d->programFor(info, &layout);
    if (!program)
        return;
    d->upload(frame, layout);

    QMatrix4x4 color;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        const QMatrix4x4 adjust = adjustment(d->brightness, d->contrast, d->hue, d->saturation);
        // RGB frames are turned into YUV by the inverse of the full-range BT.601 matrix, adjusted,
        // and turned back, so the same settings work on both kinds of frame. At all-zero settings
        // the product is the identity.
        if (info->layout == LayoutRGB) {
            const QMatrix4x4 toRgb = yuvToRgb(false, true);
            color = toRgb * adjust * toRgb.inverted();
        } else {
            // BT.709 coefficients are used only when the frame reports BT.709; every other colour
            // space uses BT.601. Full range comes from either the format table or the frame.
            color = yuvToRgb(frame.colorSpace() == AVCOL_SPC_BT709, info->fullRange || frame.isFullRange()) * adjust;
        }
    }

    // target in viewport pixels (y down) to normalised device coordinates (y up)
    const float l = float(target.left() / viewport.width() * 2 - 1);
    const float r = float(target.right() / viewport.width() * 2 - 1);
    const float t = float(1 - target.top() / viewport.height() * 2);
    const float b = float(1 - target.bottom() / viewport.height() * 2);
    const GLfloat positions[] = {l, t, r, t, l, b, r, b};
    const float w = frame.width(), h = frame.height();
    // Source coordinates become fractions of the frame size, so a source covering the whole frame
    // gives 0..1.
    const float sl = float(source.left()) / w, sr = float(source.right()) / w;
    const float st = float(source.top()) / h, sb = float(source.bottom()) / h;
    // texture corners for the screen corners top-left, top-right, bottom-left, bottom-right,
    // turned clockwise by the orientation
    GLfloat corners[4][2] = {{sl, st}, {sr, st}, {sl, sb}, {sr, sb}};
    GLfloat tex[8];
    const int order0[4] = {0, 1, 2, 3};
    // With 90, screen top-left shows texture corner 2 (bottom-left) and screen top-right shows
    // corner 0 (top-left), so the picture turns clockwise. Any value other than 90, 180 or 270
    // draws unrotated.
    const int order90[4] = {2, 0, 3, 1};
    const int order180[4] = {3, 2, 1, 0};
    const int order270[4] = {1, 3, 0, 2};
    const int* order = orientation == 90 ? order90 : orientation == 180 ? order180 : orientation == 270 ? order270 : order0;
    for (int i = 0; i < 4; ++i) {
        tex[2 * i] = corners[order[i]][0];
        tex[2 * i + 1] = corners[order[i]][1];
    }

    program->bind();
    program->setUniformValue("u_Texture0", 0);
    program->setUniformValue("u_Texture1", 1);
    program->setUniformValue("u_Texture2", 2);
    program->setUniformValue("u_colorMatrix", color);
    program->setUniformValue("u_opacity", 1.0f);
    program->enableAttributeArray(0);
    program->enableAttributeArray(1);
    program->setAttributeArray(0, GL_FLOAT, positions, 2);
    program->setAttributeArray(1, GL_FLOAT, tex, 2);
    // Four vertices in strip order (top-left, top-right, bottom-left, bottom-right) make two
    // triangles covering the target.
    d->gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    program->disableAttributeArray(0);
    program->disableAttributeArray(1);
    program->release();
}

} // namespace QtAV
