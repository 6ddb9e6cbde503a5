// The live picture of the broadcast desktop: it shows what is on the screen in the chosen
// area, follows it while shown, and stops grabbing when hidden.

#include "testsupport.h"
#include "widgets/screenpreview.h"

#include <QGuiApplication>
#include <QScreen>

class tst_BroadcastPreview : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void showsTheArea_data();
    void showsTheArea();
};

void tst_BroadcastPreview::initTestCase()
{
    orvanto::test::installGuard();
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("grabbing the screen needs the test X server");
}

void tst_BroadcastPreview::showsTheArea_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("frameSize");
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QTest::newRow("an area") << QRect(200, 150, 160, 90) << QSize(160, 90);
    QTest::newRow("no area is the whole screen") << QRect() << screen;
}

void tst_BroadcastPreview::showsTheArea()
{
    QFETCH(QRect, area);
    QFETCH(QSize, frameSize);

    // something known on the screen where the area lies
    QWidget marker;
    marker.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    marker.setStyleSheet(QStringLiteral("background-color: rgb(255, 0, 0);"));
    marker.setGeometry(200, 150, 160, 90);
    marker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&marker));

    platform::ScreenPreview preview;
    preview.setArea(area);
    preview.setGeometry(600, 600, 320, 180);
    QVERIFY(preview.lastFrame().isNull());
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(preview.lastFrame().size(), frameSize);
    const QPoint inside = area.isEmpty() ? QPoint(280, 195) : QPoint(80, 45);
    // the colour the preview grabbed where the marker lies
    auto seen = [&] {
        marker.raise();
        return preview.lastFrame().toImage().pixelColor(inside);
    };
    QTRY_COMPARE_WITH_TIMEOUT(seen(), QColor(255, 0, 0), 10000);

    // the picture follows the screen
    marker.setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 255);"));
    QTRY_COMPARE_WITH_TIMEOUT(seen(), QColor(0, 0, 255), 10000);

    // hidden, it grabs nothing more
    preview.hide();
    const qint64 last = preview.lastFrame().cacheKey();
    QTest::qWait(600);
    QCOMPARE(preview.lastFrame().cacheKey(), last);
}

ORVANTO_TEST_MAIN(tst_BroadcastPreview)
#include "tst_broadcastpreview.moc"
