// The list pages as a signed-in user sees them in the main window under X: each page's own
// widgets are on screen with their sizes and colours (not covered by a parent's style), the
// advert strip on the first page, twelve cards and the pager, and the page height rule (the
// grid's bottom + 50, at least the main window's height - 66).
// Screenshots land in <build>/screenshots/ for a look.

#include "absFiles/familyedubtn.h"
#include "absFiles/mypushbutton.h"
#include "listpagefixture.h"
#include "livelogin.h"
#include "mainWidget/basegridwidget.h"
#include "mainWidget/familyeduwidget.h"
#include "mainWidget/livewidget.h"
#include "mainWidget/microlessonwidget.h"
#include "mainWidget/playwidget.h"
#include "mainWidget/searchwidget.h"
#include "mainWidget/teachertrainwidget.h"
#include "mainwindow.h"
#include "mediaWidget/basetrunswid.h"
#include "topbar/topwidgets.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Upper bound in milliseconds for every wait in this file; each QTRY wait polls until its
// condition holds or this time runs out, and filled.wait returns as soon as one signal arrives.
constexpr int kSettleMs = 15000;

// The widget's on-screen picture: scrolled into view, the window grabbed from the screen and
// cut to the widget.
QImage onScreen(QWidget* window, QWidget* widget)
{
    // Only the nearest enclosing scroll area scrolls, with zero margins, so the widget's rectangle
    // lies inside the viewport before the grab; a widget outside any scroll area is grabbed where
    // it stands.
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            area->ensureWidgetVisible(widget, 0, 0);
            break;
        }
    }
    // Lets the scroll and repaint take effect before the screen is read; otherwise the grab can
    // still show the old scroll position.
    QCoreApplication::processEvents();
    // grabWindow reads what the screen really shows, so a parent stylesheet painting over the
    // widget shows up in the picture, unlike a grab of the widget itself.
    const QImage whole = window->screen()->grabWindow(window->winId()).toImage();
    // The widget's origin in window coordinates picks the crop; pixels of the rectangle that fall
    // outside the grabbed image come back as 0 from QImage::copy.
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return whole.copy(QRect(at, widget->size()));
}

// Beside the text of a button: inside its rounded border, left of its centred text.
QColor besideText(QWidget* window, QWidget* widget)
{
    // x = 8 lies inside the border and left of the text; y is the vertical middle, e.g. 15 for a
    // 30-high filter button or 20 for the 40-high pager button.
    return onScreen(window, widget).pixelColor(8, widget->height() / 2);
}

bool hasPicture(QLabel* label)
{
    // A null label counts as no picture, so a findChild that finds nothing yet keeps the QTRY wait
    // polling instead of failing outright.
    return label && !label->pixmap(Qt::ReturnByValue).isNull();
}

bool near(const QColor& a, const QColor& b)
{
    // Each channel may differ by at most 23, which absorbs antialiasing; alpha is ignored. E.g.
    // (70,80,230) against (63,77,237) differs by 7, 3 and 7, so it passes.
    return qAbs(a.red() - b.red()) < 24 && qAbs(a.green() - b.green()) < 24 && qAbs(a.blue() - b.blue()) < 24;
}

QString describe(const QColor& c)
{
    return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

// One MainWindow serves every row: initTestCase logs in once, each page row switches pages in it,
// and heightRule relies on the 1300x900 size set at login.
class tst_PagesOnScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void page_data();
    void page();
    void heightRule_data();
    void heightRule();

private:
    // Switches the main window to a page by an action string from page_data.
    void showPage(const QString& action);
    // Saves a screenshot of the whole main window under the build directory.
    void save(const QString& name);

    DemoPlatformFixture m_demo;
    std::unique_ptr<MainWindow> m_window;
};

void tst_PagesOnScreen::initTestCase()
{
    // The platform must run before the MainWindow exists, since the login talks to it.
    QVERIFY2(pages::startPlatform(m_demo), qPrintable(m_demo.errorString()));
    m_window = std::make_unique<MainWindow>();
    m_window->showLogin();
    QWidget* login = m_window->m_liveLogin;
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), kSettleMs);
    // The login fields and button are found by object name.
    login->findChild<QLineEdit*>(QStringLiteral("user"))->setText(m_demo.student().userName);
    login->findChild<QLineEdit*>(QStringLiteral("password"))->setText(m_demo.student().password);
    login->findChild<QPushButton*>(QStringLiteral("Login"))->click();
    // The main window becomes visible only after the login succeeds.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), kSettleMs);
    // This size fixes the numbers the page rules are checked against: a 900-high window gives the
    // 834 minimum in heightRule.
    m_window->resize(1300, 900);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The override cursor stands for loading in progress; its disappearance marks that the first
    // page has finished loading.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), kSettleMs);
}

void tst_PagesOnScreen::cleanupTestCase()
{
    // Waits for outstanding loads to end before the window is destroyed.
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), kSettleMs);
    m_window.reset();
    // Deletes objects queued with deleteLater now, while the application still runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_PagesOnScreen::save(const QString& name)
{
    // ORVANTO_BINARY_DIR is a string literal joined to the suffix at compile time; mkpath creates
    // missing parents and succeeds when the folder already exists.
    const QString dir = QStringLiteral(ORVANTO_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    // Names follow the data tag, e.g. page-live.png and page-live-end.png, and are overwritten on
    // every run.
    m_window->screen()->grabWindow(m_window->winId()).save(dir + QStringLiteral("/page-%1.png").arg(name));
}

void tst_PagesOnScreen::showPage(const QString& action)
{
    TopWidgets* top = m_window->findChild<TopWidgets*>(QStringLiteral("m_topwid"));
    // "search:" has seven characters, so mid(7) leaves the keyword: "search:年级" passes "年级" to
    // clickedBtnSearch. Actions other than family and training are top-bar slot names invoked by
    // name, and an unknown name makes invokeMethod return false.
    if (action.startsWith(QLatin1String("search:")))
        QVERIFY(QMetaObject::invokeMethod(top, "clickedBtnSearch", Q_ARG(QString, action.mid(7))));
    else if (action == QLatin1String("family"))
        m_window->onClickedBtnFamilyEdu();
    else if (action == QLatin1String("training"))
        m_window->onClickedBtnTeacherTrain();
    else
        QVERIFY(QMetaObject::invokeMethod(top, action.toLatin1().constData()));
}

void tst_PagesOnScreen::page_data()
{
    // index is the scroll area of the page in the main window, cards the number of cards expected
    // to be visible, strip whether the advert strip is shown.
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<bool>("subjects"); // the subject filter row

    QTest::newRow("live") << "clickedBtnLiveMedia" << 1 << 12 << true << true;
    QTest::newRow("on demand") << "clickedBtnPlayMedia" << 2 << 12 << true << true;
    QTest::newRow("micro-lessons") << "clickedBtnMicroLsnMedia" << 3 << 12 << true << true;
    QTest::newRow("search") << "search:年级" << 7 << 12 << false << false;
    QTest::newRow("family") << "family" << 4 << 12 << true << false;
    // Teacher training expects five cards and neither an advert strip nor a subject row.
    QTest::newRow("teacher training") << "training" << 10 << 5 << false << false;
}

void tst_PagesOnScreen::page()
{
    QFETCH(QString, action);
    QFETCH(int, index);
    QFETCH(int, cards);
    QFETCH(bool, strip);
    QFETCH(bool, subjects);
    QScrollArea* area = m_window->scrollAreaOf(index);
    auto* page = qobject_cast<ListPageBase*>(area->widget()->findChild<baseMainWid*>());
    QVERIFY(page);
    // The spy is attached before the action so the grid's fixHeightChanged, emitted once its cards
    // are laid out, cannot be missed.
    QSignalSpy filled(page->cardGrid(), SIGNAL(fixHeightChanged()));
    showPage(action);
    QVERIFY(filled.wait(kSettleMs));
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), kSettleMs);
    // On pages with a filter row, more expands it so every subject button is on screen for the
    // checks below.
    if (page->moreButton())
        page->moreButton()->click();
    // Adverts and card pictures arrive on their own.
    QTRY_VERIFY_WITH_TIMEOUT(hasPicture(page->cardGrid()->card(cards - 1)->findChild<QLabel*>()), kSettleMs);
    if (strip) {
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(page->advertStrip()->findChild<QLabel*>(QStringLiteral("img1")))
                                     && hasPicture(page->advertStrip()->findChild<QLabel*>(QStringLiteral("img2"))),
                                 kSettleMs);
    }
    // One screenshot at the bottom, then one at the top; scrolling back to 0 leaves the filter row
    // and strip in view for the colour checks, and onScreen scrolls again where needed.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    save(QTest::currentDataTag() + QStringLiteral("-end"));
    area->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    save(QTest::currentDataTag());
    QWidget* window = m_window.get();
    QVERIFY(page->isVisible());

    // The filter row: its buttons at their sizes, the one in force marked.
    QCOMPARE(!page->subjectButtons().isEmpty(), subjects);
    if (subjects) {
        QVERIFY(page->filterBox()->isVisible());
        QCOMPARE(page->moreButton()->size(), QSize(40, 25));
        for (myPushButton* button : page->subjectButtons()) {
            QVERIFY2(button->isVisible(), qPrintable(button->text()));
            QCOMPARE(button->height(), 30);
        }
        // The fifth subject button, index 4, is expected at 94 wide.
        QCOMPARE(page->subjectButtons().at(4)->size(), QSize(94, 30));
        // The first subject button is the one in force after opening, filled blue (63,77,237); the
        // second is unselected and white at (8,15), the middle of a 30-high button.
        const QColor selected = besideText(window, page->subjectButtons().first());
        QVERIFY2(near(selected, QColor(63, 77, 237)), qPrintable(describe(selected)));
        const QColor normal = onScreen(window, page->subjectButtons().at(1)).pixelColor(8, 15);
        QVERIFY2(near(normal, Qt::white), qPrintable(describe(normal)));
    }
    // Only the search page has kind buttons; button 0, all kinds, is marked after the search.
    if (auto* search = qobject_cast<SearchWidget*>(page)) {
        QCOMPARE(search->kindButton(0)->size(), QSize(54, 30));
        QVERIFY(search->kindButton(3)->isVisible());
        const QColor selected = besideText(window, search->kindButton(0));
        QVERIFY2(near(selected, QColor(85, 170, 255)), qPrintable(describe(selected)));
    }
    if (auto* family = qobject_cast<FamilyEduWidget*>(page)) {
        for (int i = 0; i < FamilyEduWidget::CategoryCount; ++i) {
            QVERIFY(family->categoryButton(i)->isVisible());
            QCOMPARE(family->categoryButton(i)->size(), QSize(72, 96));
        }
        // the selected picture's filled badge
        const QColor badge = onScreen(window, family->categoryButton(0)).pixelColor(36, 12);
        QVERIFY2(near(badge, QColor(63, 77, 237)), qPrintable(describe(badge)));
    }

    // The advert strip on the first page of all courses.
    if (strip) {
        QVERIFY(page->advertStrip()->isVisible());
        QCOMPARE(page->advertStrip()->size(), QSize(1000, 278));
    }

    // The cards: white tiles at their size.
    int visible = 0;
    // Scans all MaxCards slots, and checks and counts only the visible ones, so empty slots beyond
    // the page's hits are skipped.
    for (int i = 0; i < BaseGridWidget::MaxCards; ++i) {
        QWidget* card = page->cardGrid()->card(i);
        if (!card->isVisible())
            continue;
        ++visible;
        QCOMPARE(card->width(), 241);
        // Samples the horizontal middle of a 241-wide card, 6 pixels above its bottom edge.
        const QColor panel = onScreen(window, card).pixelColor(120, card->height() - 6);
        QVERIFY2(near(panel, Qt::white), qPrintable(describe(panel)));
    }
    QCOMPARE(visible, cards);

    // The pager: the marked button of page 1 and the arrows.
    QVERIFY(page->m_btnPrev->isVisible() && page->m_btnNext->isVisible());
    QCOMPARE(page->m_pageBtns[0]->size(), QSize(40, 40));
    QCOMPARE(page->m_pageBtns[0]->text(), QStringLiteral("1"));
    const QColor marked = besideText(window, page->m_pageBtns[0]);
    // The button of page 1 is marked dark blue (15,24,118).
    QVERIFY2(near(marked, QColor(15, 24, 118)), qPrintable(describe(marked)));
    // Everything of the page lies within its height, which is never below the window's - 66.
    const QWidget* grid = page->cardGrid();
    QVERIFY(page->height() >= grid->y() + grid->height() + 50);
    QVERIFY(page->height() >= m_window->height() - 66);
    // The next arrow lies below the grid and ends inside the page's height.
    QVERIFY(page->m_btnNext->geometry().bottom() < page->height());
    QVERIFY(page->m_btnNext->geometry().top() > grid->geometry().bottom());
}

void tst_PagesOnScreen::heightRule_data()
{
    QTest::addColumn<int>("gridTop");
    QTest::addColumn<int>("gridHeight");
    QTest::addColumn<int>("height"); // in a main window 900 high

    // With the window 900 high: 200 + 810 + 50 = 1060 beats 900 - 66 = 834; in the second row 200
    // + 270 + 50 = 520 is below 834, so 834 wins.
    QTest::newRow("grid below the window: its bottom + 50") << 200 << 810 << 1060;
    QTest::newRow("short grid: the window's height - 66") << 200 << 270 << 834;
}

void tst_PagesOnScreen::heightRule()
{
    QFETCH(int, gridTop);
    QFETCH(int, gridHeight);
    QFETCH(int, height);
    // The expected heights assume the 900 set in initTestCase.
    QCOMPARE(m_window->height(), 900);
    // live, on demand, micro-lessons, family, search, teacher training
    for (int index : {1, 2, 3, 4, 7, 10}) {
        auto* page = qobject_cast<ListPageBase*>(m_window->scrollAreaOf(index)->widget()->findChild<baseMainWid*>());
        QVERIFY(page);
        // the grid fixes its own height after its cards
        QWidget* grid = page->cardGrid();
        // The grid's own height is kept so it can be put back after the check.
        const int shownHeight = grid->height();
        grid->setFixedHeight(gridHeight);
        // Moving the grid sets its y, the top used by the rule.
        grid->move(grid->x(), gridTop);
        // Drops messages logged so far, so only those of the coming call are counted.
        orvanto::test::takeMessages();
        // Called by name through the meta-object, so handleHeightChanged must be a slot or
        // invocable.
        QVERIFY(QMetaObject::invokeMethod(page, "handleHeightChanged"));
        const QString name = QString::fromLatin1(page->metaObject()->className());
        QVERIFY2(page->height() == height, qPrintable(name + QStringLiteral(": ") + QString::number(page->height())));
        // The live and teacher-training pages log the grid's bottom + 50 and the window's height.
        const QStringList lines = orvanto::test::takeMessages().filter(name + QStringLiteral("::handleHeightChanged > "));
        const bool logs = index == 1 || index == 10;
        QVERIFY2(lines.size() == (logs ? 1 : 0), qPrintable(name + QStringLiteral(": ") + lines.join('\n')));
        if (logs)
            QVERIFY2(lines.first().endsWith(QStringLiteral(" > %1 900").arg(gridTop + gridHeight + 50)),
                     qPrintable(lines.first()));
        // Only the height is restored; the grid stays at gridTop.
        grid->setFixedHeight(shownHeight);
    }
}

ORVANTO_TEST_MAIN(tst_PagesOnScreen)
#include "tst_pagesonscreen.moc"
