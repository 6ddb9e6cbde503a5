// User shaders on the OpenGL renderer under Xvfb: header, sample function and
// post-processing change the pixels shown; no shader shows the picture as it is.

#include <QtAV/AVPlayer.h>
#include <QtAV/DynamicShaderObject.h>
#include <QtAV/OpenGLVideo.h>
#include <QtAV/VideoRenderer.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <memory>

#include "testclip.h"
#include "testsupport.h"
#include "widgetsupport.h"

using namespace QtAV;

namespace {

QRgb centre(QWidget* w)
{
    // The clip is one solid colour, so its middle pixel stands for the whole picture.
    const QImage image = orvanto::test::shownPicture(w);
    return image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

class tst_UserShader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void properties();
    void changesPixels_data();
    void changesPixels();

private:
    QTemporaryDir m_dir;
    // The renderer and player last for the whole suite, so each row only swaps the shader on a
    // running player.
    std::unique_ptr<VideoRenderer> m_renderer;
    std::unique_ptr<AVPlayer> m_player;
};

void tst_UserShader::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    const QString clip = m_dir.filePath("colour.mp4");
    orvanto::test::TestClip colour;
    colour.video = QStringLiteral("color=c=0xc83214");
    colour.size = QSize(160, 120);
    // 20 s of frames, so the picture is still being redrawn while later rows change the shader.
    colour.seconds = 20;
    QVERIFY(colour.make(clip));
    m_renderer.reset(VideoRenderer::create(VideoRendererId_OpenGLWidget));
    QVERIFY(m_renderer && m_renderer->isAvailable() && m_renderer->opengl());
    m_renderer->widget()->resize(160, 120);
    m_renderer->widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_renderer->widget()));
    m_player.reset(new AVPlayer);
    m_player->setRenderer(m_renderer.get());
    QSignalSpy started(m_player.get(), &AVPlayer::started);
    m_player->play(clip);
    QVERIFY(started.wait(10000));
    // The source red channel is 0xc8, which is 200. Passing this threshold shows the clip is
    // displayed before any shader is set.
    QTRY_VERIFY_WITH_TIMEOUT(qRed(centre(m_renderer->widget())) > 170, 10000);
}

void tst_UserShader::cleanupTestCase()
{
    // Stops only if initTestCase got as far as creating the player.
    if (m_player)
        m_player->stop();
}

void tst_UserShader::properties()
{
    DynamicShaderObject shader;
    QSignalSpy header(&shader, &DynamicShaderObject::headerChanged);
    const int revision = shader.revision();
    shader.setHeader("uniform float x;");
    // Setting the same header again emits nothing and leaves the revision unchanged, so the
    // revision counts only real changes.
    shader.setHeader("uniform float x;");
    QCOMPARE(header.count(), 1);
    QCOMPARE(shader.userShaderHeader(), QStringLiteral("uniform float x;"));
    QCOMPARE(shader.revision(), revision + 1);
    // A change made through the Qt property system also raises the revision.
    shader.setProperty("postProcess", "gl_FragColor.rgb *= 0.5;");
    QCOMPARE(shader.userPostProcess(), QStringLiteral("gl_FragColor.rgb *= 0.5;"));
    QCOMPARE(shader.revision(), revision + 2);
}

void tst_UserShader::changesPixels_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("postProcess");
    QTest::addColumn<QColor>("expected");

    const QColor source(0xc8, 0x32, 0x14);
    // 255 minus each channel of the source: 0x37, 0xcd, 0xeb.
    const QColor inverted(0xff - 0xc8, 0xff - 0x32, 0xff - 0x14);
    QTest::newRow("post-process inverts") << "" << "" << "gl_FragColor.rgb = vec3(1.0) - gl_FragColor.rgb;"
                                          << inverted;
    // A function declared in the header can be called from the post-processing code.
    QTest::newRow("header helper") << "vec3 invert(vec3 c) { return vec3(1.0) - c; }" << ""
                                   << "gl_FragColor.rgb = invert(gl_FragColor.rgb);" << inverted;
    // A sample function that only fetches the texture leaves the picture as it is.
    QTest::newRow("sample fetch") << ""
                                  << "vec4 sample2d(sampler2D tex, vec2 pos, int p) { return texture2D(tex, pos); }"
                                  << "" << source;
    QTest::newRow("swap red and blue") << "" << "" << "gl_FragColor.rgb = gl_FragColor.bgr;"
                                       << QColor(0x14, 0x32, 0xc8);
}

void tst_UserShader::changesPixels()
{
    QFETCH(QString, header);
    QFETCH(QString, sample);
    QFETCH(QString, postProcess);
    QFETCH(QColor, expected);
    DynamicShaderObject shader;
    shader.setHeader(header);
    shader.setSample(sample);
    shader.setPostProcess(postProcess);
    OpenGLVideo* gl = m_renderer->opengl();
    // The renderer's OpenGLVideo draws with this local shader until it is cleared below; clearing
    // happens before the shader goes out of scope.
    gl->setUserShader(&shader);
    QCOMPARE(gl->userShader(), &shader);
    // Each channel has to be within 24 of the expected value.
    const auto near = [&](QRgb p) {
        return qAbs(qRed(p) - expected.red()) < 25 && qAbs(qGreen(p) - expected.green()) < 25
            && qAbs(qBlue(p) - expected.blue()) < 25;
    };
    // On failure, the message names the colour actually shown.
    QTRY_VERIFY2_WITH_TIMEOUT(near(centre(m_renderer->widget())), qPrintable(QColor(centre(m_renderer->widget())).name()),
                              10000);
    gl->setUserShader(nullptr);
    // Without a user shader, the picture returns to the source colour.
    QTRY_VERIFY_WITH_TIMEOUT(qRed(centre(m_renderer->widget())) > 170, 10000);
}

ORVANTO_TEST_MAIN(tst_UserShader)
#include "tst_usershader.moc"
