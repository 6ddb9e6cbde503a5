/*
 * Checks the widget kit on screen: pictures in the resources, the style sheet a background widget
 * writes for its width, the icon a button shows per state, a combo box's announcement before its
 * popup, scroll bars with no menu, Chinese text, and web views with private profiles and alert
 * boxes. Tests that draw first show their widget and wait until it is exposed before resizing,
 * grabbing or clicking. Font substitutions are installed once, before any widget is made.
 */
#include "absFiles/basebackgroundwidget.h"
#include "absFiles/cabscombobox.h"
#include "absFiles/cscrollarea.h"
#include "absFiles/familyedubtn.h"
#include "absFiles/mypushbutton.h"
#include "absFiles/mywebpage.h"
#include "absFiles/mywebview.h"
#include "platform/fontsetup.h"
#include "testsupport.h"
#include "widgetsupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <QSignalSpy>
#include <QWebEngineProfile>

class tst_WidgetKit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void resources_data();
    void resources();

    void backgroundBorder_data();
    void backgroundBorder();

    void familyEduBtnStates_data();
    void familyEduBtnStates();

    void comboAnnouncesPopupFirst();

    void scrollBarsOpenNoMenu_data();
    void scrollBarsOpenNoMenu();

    void chineseTextInCjkFace();

    void privateProfiles_data();
    void privateProfiles();

    void javaScriptAlertShowsBox();
};

void tst_WidgetKit::initTestCase()
{
    orvanto::test::installGuard();
    platform::installFontSubstitutions();
}

void tst_WidgetKit::resources_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::newRow("background") << ":/images/img/bg1.png" << QSize(1200, 530);
    QTest::newRow("pager left arrow") << ":/images/img/分页左箭头ico.png" << QSize(40, 40);
    QTest::newRow("pager right arrow") << ":/images/img/分页右箭头ico.png" << QSize(40, 40);
}

void tst_WidgetKit::resources()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QPixmap picture(path);
    QVERIFY2(!picture.isNull(), qPrintable(path));
    QCOMPARE(picture.size(), size);
}

void tst_WidgetKit::backgroundBorder_data()
{
    // The band's height keeps the picture's 1200:530 ratio, truncated: 1300 × 530 / 1200 = 574.17
    // gives 574, and 600 gives 265.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("top");
    QTest::newRow("picture width") << 1200 << 530;
    QTest::newRow("truncated 574.1") << 1300 << 574;
    QTest::newRow("narrow 600") << 600 << 265;
    QTest::newRow("zero") << 0 << 0;
}

void tst_WidgetKit::backgroundBorder()
{
    QFETCH(int, width);
    QFETCH(int, top);
    BaseBackgroundWidget widget;
    widget.resize(1, 700); // a first size, so that the width below is a change
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    // The spy is made after the first size, so only the resize below counts, and exactly one
    // signal is expected.
    QSignalSpy resized(&widget, &BaseBackgroundWidget::windowSizeChanged);

    widget.resize(width, 700);
    QTRY_COMPARE_WITH_TIMEOUT(resized.count(), 1, 10000);
    QCOMPARE(widget.styleSheet(),
             QStringLiteral("BaseBackgroundWidget{background-color:transparent;"
                            "border-image:url(:/images/img/bg1.png) 530 0 0;"
                            "border-top:%1px solid transparent;}")
                 .arg(top));

    // A zero band has nothing to sample.
    if (top > 0) {
        // The picture fills the band; below it the widget stays transparent.
        const QImage shot = widget.grab().toImage();
        // The point sampled lies in the middle of the band's top quarter, which must be opaque and
        // bluer than it is red.
        const QRgb sky = shot.pixel(width / 2, top / 4);
        QCOMPARE(qAlpha(sky), 255);
        QVERIFY(qBlue(sky) > qRed(sky));
    }
}

void tst_WidgetKit::familyEduBtnStates_data()
{
    // States are applied in order: 1 shows the selected icon, 0 the normal one, and 2 or -1 leave
    // the icon as it was.
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("shown");
    QTest::newRow("icons set, no state") << QList<int>{} << "normal";
    QTest::newRow("selected") << QList<int>{1} << "selected";
    QTest::newRow("back to normal") << QList<int>{1, 0} << "normal";
    QTest::newRow("2 keeps selected") << QList<int>{1, 2} << "selected";
    QTest::newRow("-1 keeps normal") << QList<int>{0, -1} << "normal";
}

void tst_WidgetKit::familyEduBtnStates()
{
    QFETCH(QList<int>, states);
    QFETCH(QString, shown);
    QPixmap red(8, 8);
    red.fill(Qt::red);
    QPixmap blue(8, 8);
    blue.fill(Qt::blue);
    const QIcon normal(red);
    const QIcon selected(blue);

    FamilyEduBtn button;
    // Before any icon is set, the button is flat, shows a pointing cursor, carries the transparent
    // style and has no icon.
    QVERIFY(button.isFlat());
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(button.styleSheet(), myPushButton::transparentStyle());
    QVERIFY(button.icon().isNull());

    button.resize(120, 60);
    button.setIcons(normal, selected);
    for (int state : states) {
        button.resize(button.width() + 10, 60); // the icon follows the size at each change
        button.setState(state);
    }
    // Icons are compared by cacheKey, so the button must show the very icon that was passed, not
    // an equal-looking one.
    const QIcon& expected = shown == QLatin1String("normal") ? normal : selected;
    QCOMPARE(button.icon().cacheKey(), expected.cacheKey());
    // The icon is sized to the button only after a 0 or 1, or with no state at all; after 2 or -1
    // the size is not checked.
    if (states.isEmpty() || states.constLast() == 0 || states.constLast() == 1)
        QCOMPARE(button.iconSize(), button.size());
    // state() reports the last value set, even 2 or -1.
    if (!states.isEmpty())
        QCOMPARE(button.state(), states.constLast());
}

void tst_WidgetKit::comboAnnouncesPopupFirst()
{
    CAbsComboBox combo;
    combo.addItem(QStringLiteral("摄像头一"));
    combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&combo));

    // Starts true so that the check fails if the handler never runs.
    bool popupWasShownAtSignal = true;
    // Runs inside the emission: it records whether the list was already visible and adds an item,
    // which the shown popup must then list as a second row.
    connect(&combo, &CAbsComboBox::signalShowPopup, this, [&]() {
        popupWasShownAtSignal = combo.view()->isVisible();
        combo.addItem(QStringLiteral("新插入的摄像头"));
    });
    QSignalSpy announced(&combo, &CAbsComboBox::signalShowPopup);
    combo.showPopup();
    QCOMPARE(announced.count(), 1);
    QVERIFY(!popupWasShownAtSignal);
    QTRY_VERIFY_WITH_TIMEOUT(combo.view()->isVisible(), 10000);
    QCOMPARE(combo.view()->model()->rowCount(), 2);
    combo.hidePopup();
}

void tst_WidgetKit::scrollBarsOpenNoMenu_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::newRow("horizontal") << Qt::Horizontal;
    QTest::newRow("vertical") << Qt::Vertical;
}

void tst_WidgetKit::scrollBarsOpenNoMenu()
{
    QFETCH(Qt::Orientation, orientation);
    CScrollArea area;
    auto* contents = new QWidget;
    contents->resize(2000, 2000);
    area.setWidget(contents);
    area.resize(300, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QScrollBar* bar = orientation == Qt::Horizontal ? area.horizontalScrollBar() : area.verticalScrollBar();
    QVERIFY(bar->isVisible());

    // A plain scroll bar would run its menu here; close it so that the test goes on.
    QWidget* opened = nullptr;
    // The zero-time shot runs as soon as events are processed, including inside a menu's own event
    // loop; it records any open popup and closes it so the test goes on.
    QTimer::singleShot(0, this, [&opened]() {
        opened = QApplication::activePopupWidget();
        if (opened)
            opened->close();
    });
    const QPoint at = bar->rect().center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &rightClick);
    // The wait lets the queued shot run even when no menu opened.
    QTest::qWait(50);
    QVERIFY2(!opened, "a context menu opened");
}

void tst_WidgetKit::chineseTextInCjkFace()
{
    const QString text = QStringLiteral("首页 家庭教育 更多");
    myPushButton button(text);
    button.setStyleSheet(QStringLiteral("QPushButton{color:black;font-size:15px;font-family:宋体;}"));
    button.resize(200, 40);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    // QFontInfo gives the face actually matched, which must be a CJK one for the 宋体 style.
    const QFontInfo face(button.font());
    QVERIFY2(face.family().contains(QLatin1String("CJK")), qPrintable(face.family()));
    const QFontMetrics metrics(button.font());
    // Every character, spaces included, must have a glyph in that font.
    for (const QChar c : text)
        QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));

    const QImage shot = button.grab().toImage();
    // Pixels darker than grey 100 count as ink; more than 50 shows the black text was drawn.
    int inked = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            inked += qGray(shot.pixel(x, y)) < 100;
    }
    QVERIFY(inked > 50);
}

void tst_WidgetKit::privateProfiles_data()
{
    // True makes each view the owner of its own profile; false hands one shared widget to both
    // views.
    QTest::addColumn<bool>("ownerIsView");
    QTest::addColumn<QString>("userAgent");
    QTest::newRow("owner holds the view, own agent") << false << "Mozilla/5.0 (Linux; Android 10) Mobile";
    QTest::newRow("view owns it, default agent") << true << "";
}

void tst_WidgetKit::privateProfiles()
{
    QFETCH(bool, ownerIsView);
    QFETCH(QString, userAgent);
    auto* owner = new QWidget;
    auto* first = new MyWebView(owner);
    auto* second = new MyWebView(owner);
    QCOMPARE(first->contextMenuPolicy(), Qt::NoContextMenu);
    // Each view gets its own private page, so two views under one owner still get distinct
    // profiles.
    MyWebPage* firstPage = first->usePrivatePage(ownerIsView ? first : owner, userAgent);
    MyWebPage* secondPage = second->usePrivatePage(ownerIsView ? second : owner, userAgent);

    QCOMPARE(first->page(), firstPage);
    QCOMPARE(firstPage->parent(), first);
    QWebEngineProfile* profile = firstPage->profile();
    QVERIFY(profile != secondPage->profile());
    QVERIFY(profile != QWebEngineProfile::defaultProfile());
    QVERIFY(profile->isOffTheRecord());
    QCOMPARE(profile->parent(), ownerIsView ? static_cast<QObject*>(first) : owner);
    // An empty agent leaves the profile's default, which is not checked.
    if (!userAgent.isEmpty())
        QCOMPARE(profile->httpUserAgent(), userAgent);

    // Freed with its owner, and the page goes before its profile.
    bool pageGone = false;
    bool pageGoneBeforeProfile = false;
    connect(firstPage, &QObject::destroyed, this, [&]() { pageGone = true; });
    // Copies pageGone when the profile dies, so it holds true only if the page was destroyed
    // first.
    connect(profile, &QObject::destroyed, this, [&]() { pageGoneBeforeProfile = pageGone; });
    QSignalSpy profileGone(profile, &QObject::destroyed);
    // Drains earlier messages so that only those caused by the delete are checked; any that
    // mentions a profile fails the test.
    orvanto::test::takeMessages();
    delete owner;
    QCOMPARE(profileGone.count(), 1);
    QVERIFY(pageGoneBeforeProfile);
    for (const QString& line : orvanto::test::takeMessages())
        QVERIFY2(!line.contains(QLatin1String("profile"), Qt::CaseInsensitive), qPrintable(line));
}

void tst_WidgetKit::javaScriptAlertShowsBox()
{
    QWidget owner;
    auto* view = new MyWebView(&owner);
    view->usePrivatePage(&owner);
    owner.resize(400, 300);
    view->resize(400, 300);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    QSignalSpy titleChanged(view, &QWebEngineView::titleChanged);
    // Armed before the page loads: alert() blocks its script until the box closes, so the title
    // becomes "after" only once the box was shown and closed.
    orvanto::test::closeNextModal(true, 20000);
    view->setHtml(QStringLiteral("<html><head><title>before</title></head><body><script>"
                                 "setTimeout(function() { alert('课程已更新'); document.title = 'after'; }, 0);"
                                 "</script></body></html>"));
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("after"), 30000);
    QCOMPARE(orvanto::test::lastModalTitle(), QStringLiteral("Alert"));
    // The alert's text must come through with its Chinese characters unchanged.
    QCOMPARE(orvanto::test::lastModalText(), QStringLiteral("课程已更新"));
}

ORVANTO_TEST_MAIN(tst_WidgetKit)
#include "tst_widgetkit.moc"
