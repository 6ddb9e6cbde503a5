// The renderer registry and the QPainter and OpenGL renderers showing testsrc2 under X11,
// with the picture adjustment done in GLSL or in software.

#include "testclip.h"
#include "testsupport.h"
#include "widgetsupport.h"
#include <QtAV/AVPlayer.h>
#include <QtAV/OpenGLVideo.h>
#include <QtAV/VideoRenderer.h>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>
#include <memory>

using namespace QtAV;

class tst_VideoRenderer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registry();
    void createUnavailable_data();
    void createUnavailable();
    void showsTheFrame_data();
    void showsTheFrame();
    void glWorkOnlyForFrames_data();
    void glWorkOnlyForFrames();
    void movesBetweenWindows_data();
    void movesBetweenWindows();
    void brightness_data();
    void brightness();
    void aspectRatio_data();
    void aspectRatio();
    void regionAndOrientation_data();
    void regionAndOrientation();

private:
    // Plays the clip into the renderer, pauses at the first frame; the grabbed picture.
    QImage showFirstFrame(AVPlayer& player, VideoRenderer* renderer, const QSize& size = QSize(320, 240));
    static QImage picture(QWidget* w);
    QTemporaryDir m_dir;
    QString m_clip;
};

static double meanLuma(const QImage& img)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4) {
            sum += qGray(img.pixel(x, y));
            ++n;
        }
    return n ? sum / n : 0;
}

// Sample points all over the picture (48 of them) whose colour is far from the decoded frame's.
static int differingPoints(const QImage& shown, const QImage& decoded)
{
    int bad = 0;
    for (int y = 20; y < 240; y += 40)
        for (int x = 20; x < 320; x += 40) {
            const QRgb a = shown.pixel(x, y), b = decoded.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) > 48 || qAbs(qGreen(a) - qGreen(b)) > 48 || qAbs(qBlue(a) - qBlue(b)) > 48)
                ++bad;
        }
    return bad;
}

void tst_VideoRenderer::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    m_clip = m_dir.filePath("testsrc2.mp4");
    orvanto::test::TestClip clip;
    clip.seconds = 2;
    QVERIFY(clip.make(m_clip));
}

void tst_VideoRenderer::registry()
{
    QList<VideoRendererId> ids;
    for (VideoRendererId* id = VideoRenderer::next(nullptr); id; id = VideoRenderer::next(id))
        ids << *id;
    QVERIFY(ids.size() >= 4);
    QCOMPARE(ids.mid(0, 4), (QList<VideoRendererId>{VideoRendererId_OpenGLWidget, VideoRendererId_GLWidget2,
                                                     VideoRendererId_GLWidget, VideoRendererId_Widget}));
    QCOMPARE(QByteArray(VideoRenderer::name(VideoRendererId_Widget)), QByteArray("Widget"));
    QCOMPARE(QByteArray(VideoRenderer::name(VideoRendererId_OpenGLWidget)), QByteArray("OpenGLWidget"));
    QVERIFY(!ids.contains(VideoRendererId_GDI));
    QVERIFY(!ids.contains(VideoRendererId_OpenGLWindow));
}

void tst_VideoRenderer::createUnavailable_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("GDI") << VideoRendererId_GDI;
    QTest::newRow("Direct2D") << VideoRendererId_Direct2D;
    QTest::newRow("GraphicsItem") << VideoRendererId_GraphicsItem;
    QTest::newRow("unknown") << 12345;
}

void tst_VideoRenderer::createUnavailable()
{
    QFETCH(int, id);
    QVERIFY(!VideoRenderer::create(id));
}

QImage tst_VideoRenderer::showFirstFrame(AVPlayer& player, VideoRenderer* renderer, const QSize& size)
{
    QWidget* w = renderer->widget();
    w->resize(size);
    w->show();
    if (!QTest::qWaitForWindowExposed(w))
        return QImage();
    player.setRenderer(renderer);
    QSignalSpy started(&player, &AVPlayer::started);
    player.play(m_clip);
    if (!started.wait(10000))
        return QImage();
    player.pause(true);
    // once the renderer holds a frame, grabbing paints it
    if (!QTest::qWaitFor([renderer] { return renderer->currentFrame().isValid(); }, 20000))
        return QImage();
    return picture(w);
}

QImage tst_VideoRenderer::picture(QWidget* w)
{
    return orvanto::test::shownPicture(w);
}

void tst_VideoRenderer::showsTheFrame_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("QPainter") << VideoRendererId_Widget;
    QTest::newRow("OpenGLWidget") << VideoRendererId_OpenGLWidget;
    QTest::newRow("GLWidget2") << VideoRendererId_GLWidget2;
}

void tst_VideoRenderer::showsTheFrame()
{
    QFETCH(int, id);
    std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(id));
    QVERIFY(renderer);
    QCOMPARE(renderer->id(), id);
    QCOMPARE(renderer->opengl() != nullptr, id != VideoRendererId_Widget);
    AVPlayer player;
    const QImage shown = showFirstFrame(player, renderer.get());
    QVERIFY(!shown.isNull());
    const QImage decoded = player.currentVideoFrame().toImage(shown.size());
    QVERIFY(!decoded.isNull());
    const int bad = differingPoints(shown, decoded);
    QVERIFY2(bad <= 3, qPrintable(QString("%1 of 48 points differ").arg(bad)));
    player.stop();
    player.setRenderer(nullptr);
}

namespace {
// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
} // namespace

void tst_VideoRenderer::glWorkOnlyForFrames_data()
{
    QTest::addColumn<QString>("player");
    QTest::newRow("no player") << "none";
    QTest::newRow("a player with nothing to play") << "idle";
    QTest::newRow("a player that plays") << "plays";
    // as the player widget leaves it with the picture adjusted in GLSL
    QTest::newRow("a player that plays, RGB preferred, not forced") << "plays rgb";
}

// The OpenGL renderer makes its context and builds its video program (costly on a software
// rasteriser) only once frames are coming: shown without them it is black, no context of it
// has been made current and it has built no program (its programs are among the children of
// its OpenGLVideo, as the played rows show); with a player that plays it shows the first
// frame as decoded, having built one program only: the one the frames are drawn with.
void tst_VideoRenderer::glWorkOnlyForFrames()
{
    QFETCH(QString, player);
    std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(VideoRendererId_OpenGLWidget));
    QVERIFY(renderer && renderer->opengl());
    QWidget* w = renderer->widget();
    PaintCounter counter(w);
    AVPlayer av;
    const auto programs = [&renderer] { return renderer->opengl()->findChildren<QOpenGLShaderProgram*>().size(); };
    if (player.startsWith(QLatin1String("plays"))) {
        if (player.endsWith(QLatin1String("rgb"))) {
            renderer->setPreferredPixelFormat(VideoFormat::Format_RGB32);
            renderer->forcePreferredPixelFormat(false);
        }
        const QImage shown = showFirstFrame(av, renderer.get());
        QVERIFY(!shown.isNull());
        const int bad = differingPoints(shown, av.currentVideoFrame().toImage(shown.size()));
        QVERIFY2(bad <= 3, qPrintable(QString("%1 of 48 points differ").arg(bad)));
        QCOMPARE(programs(), 1);
        av.stop();
        av.setRenderer(nullptr);
        return;
    }
    // none is left by an earlier renderer (each leaves it as it goes)
    QVERIFY(!QOpenGLContext::currentContext());
    if (player == QLatin1String("idle"))
        av.setRenderer(renderer.get());
    w->resize(320, 240);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(QTest::qWaitFor([&counter] { return counter.paints > 0; }, 10000));
    // what a paint leaves for the turns after it runs before these
    for (int turn = 0; turn < 2; ++turn) {
        bool ran = false;
        QMetaObject::invokeMethod(this, [&ran] { ran = true; }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&ran] { return ran; }, 10000));
    }
    QVERIFY(!QOpenGLContext::currentContext());
    QCOMPARE(programs(), 0);
    const QImage shown = picture(w);
    QVERIFY(!shown.isNull());
    QVERIFY2(meanLuma(shown) < 2, qPrintable(QString("mean luma %1").arg(meanLuma(shown))));
    av.setRenderer(nullptr);
}

void tst_VideoRenderer::movesBetweenWindows_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("OpenGLWidget") << VideoRendererId_OpenGLWidget;
    QTest::newRow("QPainter") << VideoRendererId_Widget;
}

// Into a layout of another window, as the player widget puts its renderer, then out as a
// window of its own, as when the player goes full screen: the picture is drawn each time.
void tst_VideoRenderer::movesBetweenWindows()
{
    QFETCH(int, id);
    std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(id));
    AVPlayer player;
    QVERIFY(!showFirstFrame(player, renderer.get()).isNull());
    const QImage decoded = player.currentVideoFrame().toImage(QSize(320, 240));
    QWidget* w = renderer->widget();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(w);
    host.resize(320, 240);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTRY_VERIFY_WITH_TIMEOUT(differingPoints(picture(w), decoded) <= 3, 10000);
    layout->removeWidget(w);
    w->setParent(nullptr);
    w->resize(320, 240);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY_WITH_TIMEOUT(differingPoints(picture(w), decoded) <= 3, 10000);
    player.stop();
    player.setRenderer(nullptr);
}

void tst_VideoRenderer::brightness_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("byRenderer");
    QTest::newRow("GLSL") << VideoRendererId_OpenGLWidget << true;
    QTest::newRow("software") << VideoRendererId_Widget << false;
}

void tst_VideoRenderer::brightness()
{
    QFETCH(int, id);
    QFETCH(bool, byRenderer);
    double plain, bright;
    {
        std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(id));
        AVPlayer player;
        plain = meanLuma(showFirstFrame(player, renderer.get()));
        player.stop();
    }
    {
        std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(id));
        AVPlayer player;
        QCOMPARE(renderer->setBrightness(0.4), byRenderer);
        if (!byRenderer)
            player.setBrightness(40);
        bright = meanLuma(showFirstFrame(player, renderer.get()));
        player.stop();
    }
    QVERIFY2(bright > plain + 30, qPrintable(QString("%1 -> %2").arg(plain).arg(bright)));
}

void tst_VideoRenderer::aspectRatio_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("QPainter") << VideoRendererId_Widget;
    QTest::newRow("OpenGLWidget") << VideoRendererId_OpenGLWidget;
}

void tst_VideoRenderer::aspectRatio()
{
    QFETCH(int, id);
    std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(id));
    AVPlayer player;
    // a frame over the whole widget first: the bars must not keep what was drawn there
    renderer->setOutAspectRatioMode(RendererAspectRatio);
    QImage shown = showFirstFrame(player, renderer.get(), QSize(400, 200));
    QVERIFY(!shown.isNull());
    QVERIFY(QColor(shown.pixel(5, 100)) != QColor(Qt::black));
    renderer->setOutAspectRatioMode(VideoAspectRatio);
    // the first frames are scaled for a widget whose video rectangle is not known yet
    const qint64 first = renderer->currentFrame().timestamp();
    player.pause(false);
    QTRY_VERIFY_WITH_TIMEOUT(renderer->currentFrame().timestamp() >= first + 200, 10000);
    player.pause(true);
    shown = picture(renderer->widget());
    // 4:3 inside 400x200: 267x200, centred, black bars left and right
    const QRectF r = renderer->videoRect(QSizeF(400, 200));
    QCOMPARE(r.size().toSize(), QSize(267, 200));
    QCOMPARE(qRound(r.left()), 67);
    QCOMPARE(QColor(shown.pixel(5, 100)), QColor(Qt::black));
    QVERIFY(QColor(shown.pixel(200, 100)) != QColor(Qt::black));
    renderer->setOutAspectRatioMode(RendererAspectRatio);
    QCOMPARE(renderer->videoRect(QSizeF(400, 200)), QRectF(0, 0, 400, 200));
    player.stop();
}

void tst_VideoRenderer::regionAndOrientation_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QRectF>("roi");
    QTest::addColumn<int>("orientation");
    for (int id : {int(VideoRendererId_Widget), int(VideoRendererId_OpenGLWidget)}) {
        const QByteArray name = VideoRenderer::name(id);
        QTest::newRow(name + " top-left quarter") << id << QRectF(0, 0, 0.5, 0.5) << 0;
        QTest::newRow(name + " in frame pixels") << id << QRectF(160, 120, 160, 120) << 0;
        QTest::newRow(name + " upside down") << id << QRectF() << 180;
    }
}

void tst_VideoRenderer::regionAndOrientation()
{
    QFETCH(int, id);
    QFETCH(QRectF, roi);
    QFETCH(int, orientation);
    std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(id));
    renderer->setOutAspectRatioMode(RendererAspectRatio);
    renderer->setRegionOfInterest(roi);
    renderer->setOrientation(orientation);
    AVPlayer player;
    const QImage shown = showFirstFrame(player, renderer.get());
    QVERIFY(!shown.isNull());
    const QImage decoded = player.currentVideoFrame().toImage();
    const QRectF src = renderer->sourceRect();
    int bad = 0;
    for (int y = 20; y < 240; y += 40)
        for (int x = 20; x < 320; x += 40) {
            qreal u = x / 320.0, v = y / 240.0;
            if (orientation == 180) {
                u = 1 - u;
                v = 1 - v;
            }
            const QRgb a = shown.pixel(x, y);
            const QRgb b = decoded.pixel(int(src.x() + u * src.width()), int(src.y() + v * src.height()));
            if (qAbs(qRed(a) - qRed(b)) > 60 || qAbs(qGreen(a) - qGreen(b)) > 60 || qAbs(qBlue(a) - qBlue(b)) > 60)
                ++bad;
        }
    QVERIFY2(bad <= 4, qPrintable(QString("%1 of 48 points differ").arg(bad)));
    player.stop();
}

ORVANTO_TEST_MAIN(tst_VideoRenderer)
#include "tst_videorenderer.moc"
