// The X11 renderer under Xvfb (a frame on the window, black bars, the X11 filter context)
// and the XV renderer, which Xvfb cannot offer (no Xv adaptor).

#include <QtAV/AVPlayer.h>
#include <QtAV/Filter.h>
#include <QtAV/VideoRenderer.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <memory>

#include "internal/x11renderer.h"
#include "brightpixels.h"
#include "testclip.h"
#include "testsupport.h"

using namespace QtAV;

namespace {

// Draws, through the context, either a white square in the middle of the video or a line
// of large white text, as the on-screen display does.
class MarkFilter : public VideoFilter
{
public:
    MarkFilter(VideoFilterContext::Type accepted, bool text) : m_accepted(accepted), m_text(text) {}
    bool isSupported(VideoFilterContext::Type type) const override { return type == m_accepted; }
    std::atomic<int> runs{0};
    std::atomic<int> seenType{-1};

protected:
    void process(Statistics*, VideoFrame*) override
    {
        VideoFilterContext* ctx = context();
        seenType = int(ctx->type());
        if (m_text) {
            ctx->font.setPixelSize(40);
            ctx->pen = QPen(Qt::white);
            ctx->drawPlainText(ctx->rect, Qt::AlignCenter, QStringLiteral("00:00:01"));
        } else {
            QImage white(8, 8, QImage::Format_ARGB32);
            white.fill(Qt::white);
            const QPointF c = ctx->rect.center();
            ctx->drawImage(QRectF(c.x() - 20, c.y() - 20, 40, 40), white);
        }
        ++runs;
    }

private:
    VideoFilterContext::Type m_accepted;
    bool m_text;
};

// What the window shows on the screen: the X11 renderer draws there, not into a Qt
// backing store, so the screen is read back. The suite has an X server of its own
// (tests/support/run-suite): no other window can cover this one.
void showInCorner(QWidget* w)
{
    w->move(1500, 700);
    w->show();
    w->raise();
}

QImage grabWindow(QWidget* w)
{
    return QGuiApplication::primaryScreen()->grabWindow(w->winId()).toImage();
}

bool isRed(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) < 70 && qBlue(p) < 70;
}

bool isBlue(QRgb p)
{
    return qBlue(p) > 180 && qRed(p) < 70 && qGreen(p) < 70;
}

bool isBlack(QRgb p)
{
    return qGray(p) < 10;
}

QPolygon points(std::initializer_list<QPoint> list)
{
    return QPolygon(QVector<QPoint>(list));
}

// Every point of `points` passes `test` in `image`; names the first that does not.
QString check(const QImage& image, const QPolygon& points, bool (*test)(QRgb))
{
    for (const QPoint& p : points) {
        if (!test(image.pixel(p)))
            return QStringLiteral("(%1,%2) is %3").arg(p.x()).arg(p.y()).arg(QColor(image.pixel(p)).name());
    }
    return QString();
}

} // namespace

class tst_X11Renderer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registry_data();
    void registry();
    void showsFrame_data();
    void showsFrame();
    void filterContext_data();
    void filterContext();

private:
    // Plays the clip into a new X11 renderer of the given size.
    void start(const QSize& size, int orientation = 0, const QRectF& roi = QRectF());

    QTemporaryDir m_dir;
    QString m_clip;
    std::unique_ptr<AVPlayer> m_player;
    std::unique_ptr<VideoRenderer> m_renderer;
};

void tst_X11Renderer::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    // Left half red, right half blue, so that turning and cropping show.
    m_clip = m_dir.filePath("redblue.mp4");
    orvanto::test::TestClip redBlue;
    redBlue.graph =
        QStringLiteral("color=c=red:s=160x240:r=25:d=10[l];color=c=blue:s=160x240:r=25:d=10[r];[l][r]hstack");
    QVERIFY(redBlue.make(m_clip));
}

void tst_X11Renderer::registry_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("available");
    QTest::newRow("x11") << int(VideoRendererId_X11) << "X11" << true;
    QTest::newRow("xv without adaptor") << int(VideoRendererId_XV) << "XV" << false;
}

void tst_X11Renderer::registry()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    QFETCH(bool, available);
    bool listed = false;
    for (VideoRendererId* i = VideoRenderer::next(nullptr); i; i = VideoRenderer::next(i))
        listed = listed || *i == id;
    QVERIFY(listed);
    QCOMPARE(QString::fromLatin1(VideoRenderer::name(id)), name);
    std::unique_ptr<VideoRenderer> r(VideoRenderer::create(id));
    QVERIFY(r);
    QCOMPARE(r->id(), id);
    QCOMPARE(r->isAvailable(), available);
    QVERIFY(r->widget());
    QVERIFY(!r->opengl());
    QCOMPARE(r->widget()->focusPolicy(), Qt::StrongFocus);
    QVERIFY(r->widget()->acceptDrops());
}

void tst_X11Renderer::start(const QSize& size, int orientation, const QRectF& roi)
{
    m_player.reset();
    m_renderer.reset(VideoRenderer::create(VideoRendererId_X11));
    QVERIFY(m_renderer && m_renderer->isAvailable());
    m_renderer->setOrientation(orientation);
    m_renderer->setRegionOfInterest(roi);
    m_renderer->widget()->resize(size);
    showInCorner(m_renderer->widget());
    QVERIFY(QTest::qWaitForWindowExposed(m_renderer->widget()));
    m_player.reset(new AVPlayer);
    m_player->setRenderer(m_renderer.get());
    QSignalSpy started(m_player.get(), &AVPlayer::started);
    m_player->play(m_clip);
    QVERIFY(started.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(m_renderer->currentFrame().isValid(), 10000);
}

void tst_X11Renderer::showsFrame_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QRectF>("roi");
    QTest::addColumn<QPolygon>("red");
    QTest::addColumn<QPolygon>("blue");
    QTest::addColumn<QPolygon>("black");

    QTest::newRow("as it is") << QSize(320, 240) << 0 << QRectF() << points({{40, 120}, {150, 5}})
                              << points({{280, 120}, {170, 235}}) << points({});
    // 4:3 in 2:1: bars left and right.
    QTest::newRow("wide window") << QSize(400, 200) << 0 << QRectF() << points({{120, 100}})
                                 << points({{280, 100}}) << points({{5, 100}, {394, 100}});
    // Turned clockwise: the left (red) half goes to the top.
    QTest::newRow("turned 90") << QSize(240, 320) << 90 << QRectF() << points({{120, 40}})
                               << points({{120, 280}}) << points({});
    QTest::newRow("turned 180") << QSize(320, 240) << 180 << QRectF() << points({{280, 120}})
                                << points({{40, 120}}) << points({});
    // The right half alone is 2:3, shown in the middle of a 4:3 window.
    QTest::newRow("region of interest") << QSize(320, 240) << 0 << QRectF(160, 0, 160, 240) << points({})
                                        << points({{160, 120}, {110, 120}, {210, 120}})
                                        << points({{20, 120}, {300, 120}});
}

void tst_X11Renderer::showsFrame()
{
    QFETCH(QSize, size);
    QFETCH(int, orientation);
    QFETCH(QRectF, roi);
    QFETCH(QPolygon, red);
    QFETCH(QPolygon, blue);
    QFETCH(QPolygon, black);
    start(size, orientation, roi);
    const auto shot = [this] { return grabWindow(m_renderer->widget()); };
    QCOMPARE(shot().size(), size);
    QTRY_COMPARE_WITH_TIMEOUT(check(shot(), red, isRed), QString(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(check(shot(), blue, isBlue), QString(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(check(shot(), black, isBlack), QString(), 10000);
    // Xvfb offers MIT-SHM: the pictures go through shared memory.
    auto* x11 = dynamic_cast<X11Renderer*>(m_renderer.get());
    QVERIFY(x11 && x11->usesSharedMemory());
    m_player->stop();
}

void tst_X11Renderer::filterContext_data()
{
    QTest::addColumn<int>("accepted");
    QTest::addColumn<bool>("text");
    QTest::newRow("picture") << int(VideoFilterContext::X11) << false;
    QTest::newRow("text") << int(VideoFilterContext::X11) << true;
    QTest::newRow("filter refusing x11") << int(VideoFilterContext::QtPainter) << true;
}

void tst_X11Renderer::filterContext()
{
    QFETCH(int, accepted);
    QFETCH(bool, text);
    const bool runs = accepted == VideoFilterContext::X11;
    MarkFilter filter{VideoFilterContext::Type(accepted), text};
    start(QSize(320, 240));
    QVERIFY(m_renderer->installFilter(&filter));
    // The middle of the picture, where both marks go; the clip is red and blue there.
    const QRect middle(100, 100, 120, 40);
    if (runs) {
        QTRY_VERIFY_WITH_TIMEOUT(filter.runs > 0, 10000);
        QCOMPARE(filter.seenType.load(), int(VideoFilterContext::X11));
        QTRY_VERIFY_WITH_TIMEOUT(brightPixels(grabWindow(m_renderer->widget()), middle) > 300, 10000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(isRed(grabWindow(m_renderer->widget()).pixel(40, 120)), 10000);
        // a few more frames of the clip go by without the filter
        const qint64 shownAt = m_renderer->currentFrame().timestamp();
        QTRY_VERIFY_WITH_TIMEOUT(m_renderer->currentFrame().timestamp() >= shownAt + 300, 10000);
        QCOMPARE(filter.runs.load(), 0);
        QCOMPARE(brightPixels(grabWindow(m_renderer->widget()), middle), 0);
    }
    m_player->stop();
    QVERIFY(m_renderer->uninstallFilter(&filter));
}

ORVANTO_TEST_MAIN(tst_X11Renderer)
#include "tst_x11renderer.moc"
