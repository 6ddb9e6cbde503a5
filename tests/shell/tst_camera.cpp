#include "camera.h"
#include "constants.h"
#include "mediaWidget/userdata.h"
#include "platform/registry.h"
#include "testsupport.h"
#include "widgetsupport.h"

#include <QApplication>
#include <QCameraInfo>
#include <QCameraViewfinder>
#include <QFile>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSignalSpy>
#include <QUrlQuery>

namespace {

const QString kToken = QStringLiteral("tok-3f9a&x=1+2%41");

// Hover at `from`, press there, move by `delta` in steps of a few pixels as a hand does,
// release; `from` is in window coordinates at the press, the rest in screen coordinates.
void drag(QWidget* w, const QPoint& from, const QPoint& delta)
{
    const int steps = qMax(1, delta.manhattanLength() / 3);
    const QPoint globalFrom = w->mapToGlobal(from);
    auto send = [w](QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    };
    send(QEvent::MouseMove, globalFrom, Qt::NoButton);
    send(QEvent::MouseButtonPress, globalFrom, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, globalFrom + delta * i / steps, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, globalFrom + delta, Qt::NoButton);
}

} // namespace

class tst_Camera : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void chatRoomUrl_data();
    void chatRoomUrl();
    void startWithoutCamera();
    void chatAlone();
    void chatBelowCamera();
    void cornerResize_data();
    void cornerResize();
    void dragMoves_data();
    void dragMoves();
    void closeSignals();

private:
    QWidget* viewfinder() const { return m_camera->findChild<QWidget*>("viewfinder"); }
    QWidget* chatPane() const { return m_camera->findChild<QWidget*>("scrollArea"); }
    void startCameraExpectingWarning();

    Camera* m_camera = nullptr;
    bool m_noCamera = true;
};

void tst_Camera::initTestCase()
{
    orvanto::test::installGuard();
    m_noCamera = QCameraInfo::availableCameras().isEmpty();
    UserData::getInstance()->m_token = kToken;
    orvanto::test::addSecret(kToken);
    orvanto::test::addSecret(QString::fromLatin1(QUrl::toPercentEncoding(kToken)));
    // The chat pages are not loaded from anywhere real.
    platform::registry(REG_PATH).setValue(QStringLiteral("ServiceHost"), QStringLiteral("http://127.0.0.1:9"));
}

void tst_Camera::init()
{
    m_camera = new Camera(nullptr);
    m_camera->move(300, 200);
}

void tst_Camera::cleanup()
{
    delete m_camera;
    m_camera = nullptr;
}

void tst_Camera::startCameraExpectingWarning()
{
    orvanto::test::closeNextModal(true);
    m_camera->startCamera();
    QCOMPARE(orvanto::test::lastModalTitle(), QStringLiteral("Camera warring"));
    QCOMPARE(orvanto::test::lastModalText(), QStringLiteral("比设备有问题或者已经被占用"));
    QVERIFY(QTest::qWaitForWindowExposed(m_camera));
}

void tst_Camera::chatRoomUrl_data()
{
    QTest::addColumn<QString>("roomId");
    QTest::newRow("plain") << QStringLiteral("1024");
    QTest::newRow("ampersand and equals") << QStringLiteral("7&token=stolen");
    QTest::newRow("plus and blank") << QStringLiteral("a+b c");
    QTest::newRow("percent") << QStringLiteral("50%41");
    QTest::newRow("hash") << QStringLiteral("9#top");
    QTest::newRow("chinese") << QStringLiteral("数学课");
    QTest::newRow("empty") << QString();
}

void tst_Camera::chatRoomUrl()
{
    QFETCH(QString, roomId);
    const QUrl url = Camera::chatRoomUrl(roomId, kToken);
    QCOMPARE(url.scheme() + "://" + url.authority(), QStringLiteral("http://127.0.0.1:9"));
    QCOMPARE(url.path(), QStringLiteral("/chat/room/chat"));
    QVERIFY(url.fragment().isNull());

    // What a server reads from the address as it goes out on the wire.
    const QUrl wire = QUrl::fromEncoded(url.toEncoded());
    const QUrlQuery query(wire.query(QUrl::FullyEncoded));
    QCOMPARE(query.queryItems().size(), 2);
    QCOMPARE(query.queryItemValue("room_id", QUrl::FullyDecoded), roomId);
    QCOMPARE(query.queryItemValue("token", QUrl::FullyDecoded), kToken);
}

void tst_Camera::startWithoutCamera()
{
    if (!m_noCamera)
        QSKIP("needs a machine without a camera");
    QFile::remove(Camera::commandFilePath());
    startCameraExpectingWarning();

    // The pane is shown all the same, 4:3 inside the form's 400 wide window.
    QVERIFY(m_camera->isVisible());
    QVERIFY(viewfinder()->isVisible());
    QCOMPARE(viewfinder()->size(), QSize(390, 292));
    QCOMPARE(m_camera->size(), QSize(400, 302));
    QVERIFY(m_camera->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(m_camera->windowFlags() & Qt::WindowStaysOnTopHint);
    // No camera was opened, so none is recorded.
    QVERIFY(!QFile::exists(Camera::commandFilePath()));

    // Stopping with the chat pane hidden hides the window; a second stop is harmless.
    m_camera->stopCamera();
    QVERIFY(!m_camera->isVisible());
    m_camera->stopCamera();

    // A second start gives the warning again.
    startCameraExpectingWarning();
}

void tst_Camera::chatAlone()
{
    const QSize before = m_camera->size();
    orvanto::test::takeMessages();
    m_camera->openChat(QStringLiteral("room&42"));
    QVERIFY(m_camera->isVisible());
    QVERIFY(chatPane()->isVisible());
    QVERIFY(!viewfinder()->isVisible());
    QCOMPARE(m_camera->size(), before);
    const QStringList log = orvanto::test::takeMessages();
    QVERIFY(!log.filter(QStringLiteral("room&42")).isEmpty());

    m_camera->closeChat();
    QVERIFY(!m_camera->isVisible());
    QVERIFY(!chatPane()->isVisible());
}

void tst_Camera::chatBelowCamera()
{
    if (!m_noCamera)
        QSKIP("needs a machine without a camera");
    startCameraExpectingWarning();
    const QRect cameraOnly = m_camera->geometry();
    m_camera->openChat(QStringLiteral("42"));
    // The window grows downwards by the chat pane and a gap.
    QCOMPARE(m_camera->pos(), cameraOnly.topLeft());
    QCOMPARE(m_camera->width(), cameraOnly.width());
    QVERIFY(m_camera->height() > cameraOnly.height() + 7);
    QVERIFY(chatPane()->isVisible());

    // Stopping the camera with the chat open keeps the window.
    m_camera->stopCamera();
    QVERIFY(m_camera->isVisible());
    m_camera->closeChat();
    QVERIFY(!m_camera->isVisible());
}

void tst_Camera::cornerResize_data()
{
    QTest::addColumn<int>("corner");
    QTest::addColumn<QPoint>("delta");
    QTest::newRow("bottom-right grows") << 2 << QPoint(120, 60);
    QTest::newRow("bottom-right shrinks") << 2 << QPoint(-150, -100);
    QTest::newRow("top-left grows") << 4 << QPoint(-80, -80);
    QTest::newRow("top-right") << 1 << QPoint(60, -30);
    QTest::newRow("bottom-left") << 3 << QPoint(-40, 90);
}

void tst_Camera::cornerResize()
{
    if (!m_noCamera)
        QSKIP("needs a machine without a camera");
    QFETCH(int, corner);
    QFETCH(QPoint, delta);
    startCameraExpectingWarning();
    const QRect before = m_camera->geometry();
    const int w = m_camera->width();
    const int h = m_camera->height();
    const QPoint press[] = {{}, {w - 3, 3}, {w - 3, h - 3}, {3, h - 3}, {3, 3}};
    drag(m_camera, press[corner], delta);

    // The window snaps around a 4:3 preview after the drag.
    const QSize view = viewfinder()->size();
    QVERIFY2(qAbs(view.width() * 3 - view.height() * 4) <= 4, qPrintable(QStringLiteral("%1x%2").arg(view.width()).arg(view.height())));
    QCOMPARE(m_camera->size(), view + QSize(10, 10));
    QVERIFY(m_camera->size() != before.size());
    // Corners on the right or bottom leave the opposite edge where it was.
    if (corner == 2)
        QCOMPARE(m_camera->pos(), before.topLeft());
    if (corner == 1)
        QCOMPARE(m_camera->x(), before.x());
    if (corner == 3)
        QCOMPARE(m_camera->y(), before.y());
}

void tst_Camera::dragMoves_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QPoint>("moved");
    // A drag in the inner area moves the window with the mouse.
    QTest::newRow("inner") << QPoint(200, 150) << QPoint(70, 40) << QPoint(70, 40);
    // A drag that starts on an edge outside the corners does nothing until it reaches the
    // inner area; from there on the window follows, keeping the press offset.
    QTest::newRow("edge, stays on the edge") << QPoint(200, 4) << QPoint(50, 0) << QPoint(0, 0);
    QTest::newRow("edge, then inside") << QPoint(200, 4) << QPoint(0, 60) << QPoint(0, 60);
}

void tst_Camera::dragMoves()
{
    if (!m_noCamera)
        QSKIP("needs a machine without a camera");
    QFETCH(QPoint, from);
    QFETCH(QPoint, delta);
    QFETCH(QPoint, moved);
    startCameraExpectingWarning();
    const QPoint before = m_camera->pos();
    const QSize size = m_camera->size();
    drag(m_camera, from, delta);
    QCOMPARE(m_camera->pos(), before + moved);
    QCOMPARE(m_camera->size(), size);
}

void tst_Camera::closeSignals()
{
    QSignalSpy spy(m_camera, &Camera::clickedClosed);
    m_camera->show();
    QVERIFY(m_camera->close());
    QCOMPARE(spy.count(), 1);
}

ORVANTO_TEST_MAIN(tst_Camera)
#include "tst_camera.moc"
