/*
 * Tests the player's Slider and ClickableMenu as shown widgets. A left click away from the handle
 * must jump the value so that the handle's centre sits under the click, emitting sliderPressed and
 * exactly one sliderMoved; a right click changes nothing. A press on the handle only starts a
 * drag. Moving the mouse over the slider emits onHover with the x position and the value under it.
 * handleRect rebuilds the slider's style option to ask the style where the handle is drawn.
 * Finally, triggering a checkable menu action must check it and leave the ClickableMenu open.
 */
#include "player/clickablemenu.h"
#include "player/slider.h"
#include "testsupport.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

// Fills the style option by hand because QSlider::initStyleOption is protected; the style then
// yields the handle rectangle for the current position and range.
QRect handleRect(Slider& slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.minimum();
    option.maximum = slider.maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.value();
    option.upsideDown = slider.invertedAppearance();
    option.subControls = QStyle::SC_All;
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
}

} // namespace

class tst_Slider : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }

    void clickJumps_data();
    void clickJumps();

    void clickOnHandleDrags();
    void hoverReportsValue();
    void menuStaysOpen();
};

void tst_Slider::clickJumps_data()
{
    QTest::addColumn<double>("fraction"); // where along the slider the click lands
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("jumps");
    QTest::newRow("three quarters") << 0.75 << int(Qt::LeftButton) << true;
    QTest::newRow("near the end") << 0.98 << int(Qt::LeftButton) << true;
    QTest::newRow("right button") << 0.75 << int(Qt::RightButton) << false;
}

void tst_Slider::clickJumps()
{
    QFETCH(double, fraction);
    QFETCH(int, button);
    QFETCH(bool, jumps);
    Slider slider;
    QCOMPARE(slider.orientation(), Qt::Horizontal);
    QVERIFY(slider.hasMouseTracking());
    slider.setRange(0, 100000);
    slider.resize(400, 24);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy moved(&slider, &QSlider::sliderMoved);
    QSignalSpy pressed(&slider, &QSlider::sliderPressed);

    // Example: at 0.75 on the 400x24 slider the click lands at (300, 12).
    const QPoint at(int(slider.width() * fraction), slider.height() / 2);
    QTest::mousePress(&slider, Qt::MouseButton(button), Qt::NoModifier, at);
    if (!jumps) {
        QCOMPARE(moved.count(), 0);
        QCOMPARE(slider.value(), 0);
        return;
    }
    QCOMPARE(moved.count(), 1);
    QCOMPARE(pressed.count(), 1);
    // The value carried by the single sliderMoved signal must be the value the slider now holds.
    const int value = moved.first().first().toInt();
    QCOMPARE(slider.value(), value);
    // The handle's centre now sits under the click.
    QVERIFY2(qAbs(handleRect(slider).center().x() - at.x()) <= 2, qPrintable(QString::number(value)));
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, at);
}

void tst_Slider::clickOnHandleDrags()
{
    Slider slider;
    slider.setRange(0, 1000);
    slider.setValue(500);
    slider.resize(400, 24);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy moved(&slider, &QSlider::sliderMoved);
    QSignalSpy pressed(&slider, &QSlider::sliderPressed);

    // A press on the handle's centre starts a drag at 500 without a jump.
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, handleRect(slider).center());
    QCOMPARE(moved.count(), 0);
    QCOMPARE(pressed.count(), 1);
    QVERIFY(slider.isSliderDown());
    QCOMPARE(slider.value(), 500);
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, handleRect(slider).center());
}

void tst_Slider::hoverReportsValue()
{
    Slider slider;
    slider.setRange(0, 1000);
    slider.resize(400, 24);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy hovered(&slider, &Slider::onHover);
    QTest::mouseMove(&slider, QPoint(200, 12));
    QTRY_VERIFY_WITH_TIMEOUT(!hovered.isEmpty(), 10000);
    // The first argument is the raw x position and the second is the value under it.
    QCOMPARE(hovered.last().at(0).toInt(), 200);
    const int handle = slider.style()->pixelMetric(QStyle::PM_SliderLength);
    QCOMPARE(hovered.last().at(1).toInt(),
             QStyle::sliderValueFromPosition(0, 1000, 200 - (handle - 1) / 2, 400 - handle + 1));
    // Whatever the style's handle length, the middle of the track reads close to half of 1000.
    QVERIFY(qAbs(hovered.last().at(1).toInt() - 500) < 30);
}

void tst_Slider::menuStaysOpen()
{
    ClickableMenu menu(QStringLiteral("Flags"));
    QAction* first = menu.addAction(QStringLiteral("first"));
    first->setCheckable(true);
    menu.popup(QPoint(100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QSignalSpy triggered(&menu, &QMenu::triggered);

    // The release on the action triggers it; the menu must stay visible afterwards.
    QTest::mouseRelease(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(first).center());
    QCOMPARE(triggered.count(), 1);
    QVERIFY(first->isChecked());
    QVERIFY(menu.isVisible());
    menu.close();
}

ORVANTO_TEST_MAIN(tst_Slider)
#include "tst_slider.moc"
