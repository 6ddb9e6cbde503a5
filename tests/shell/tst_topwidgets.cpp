/*
 * Tests the top bar: its starting look, the user-name menu, which navigation button is highlighted
 * after each click, action or slot, whether that highlight is already in place when the matching
 * signal goes out, the search signal and the avatar label. init builds a new TopWidgets, sized
 * 1300x66 and shown, before each test function, and cleanup deletes it, so no row inherits another
 * row's selection. Selection is read from style sheets only: selectedButton joins the name of each
 * button whose style starts with the highlighted background, so two names in its result would
 * expose a double highlight.
 */
#include "mediaWidget/userdata.h"
#include "testsupport.h"
#include "topbar/topwidgets.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>
#include <memory>

namespace {

// Only the prefix is matched, so text appended to a highlighted style, such as the marker in
// reselectKeepsStyleAndSignals, still counts as selected.
bool isSelected(const QPushButton* button)
{
    return button->styleSheet().startsWith(QLatin1String("QPushButton{background-color:rgb(85,170,255)"));
}

// The nine buttons checked for the highlight, including the two that start hidden.
const QStringList kButtons = {"btnHomePage",   "btnLiveMedia",   "btnTeacherTrain",
                              "btnPlayMedia",  "btnMicroLsnMedia", "btnFamilyEdu",
                              "btnUserName",   "btnPersonCache", "btnPersonSpace"};

} // namespace

// Looks at the bar at the moment a signal arrives.
class SignalProbe : public QObject
{
    Q_OBJECT
public:
    // hit() calls this without checking it, so it must be set before any connected signal fires.
    std::function<void()> onSignal;
public slots:
    void hit() { onSignal(); }
};

class tst_TopWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void initialState();
    void menu();
    void select_data();
    void select();
    void reselectKeepsStyleAndSignals();
    void search_data();
    void search();
    void avatar();

private:
    // Searches all of the bar's descendants by object name and gives nullptr when no button has
    // that name.
    QPushButton* button(const QString& name) const { return m_bar->findChild<QPushButton*>(name); }
    QAction* action(const QString& text) const;
    QString selectedButton() const;

    TopWidgets* m_bar = nullptr;
};

// Returns the first QAction among the bar's descendants whose text matches, including actions
// outside the user-name menu, such as 个人资料.
QAction* tst_TopWidgets::action(const QString& text) const
{
    for (QAction* a : m_bar->findChildren<QAction*>()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

QString tst_TopWidgets::selectedButton() const
{
    QStringList selected;
    for (const QString& name : kButtons) {
        if (isSelected(button(name)))
            selected << name;
    }
    return selected.join(QLatin1Char(','));
}

void tst_TopWidgets::initTestCase()
{
    orvanto::test::installGuard();
}

void tst_TopWidgets::init()
{
    m_bar = new TopWidgets(nullptr);
    m_bar->resize(1300, 66);
    m_bar->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_bar));
}

void tst_TopWidgets::cleanup()
{
    delete m_bar;
    m_bar = nullptr;
}

void tst_TopWidgets::initialState()
{
    QCOMPARE(m_bar->height(), 66);
    QCOMPARE(button("btnUserName")->text(), QStringLiteral("某某某"));
    QCOMPARE(m_bar->findChild<QLabel*>("titleLabel")->text(), QStringLiteral("Orvanto"));
    QVERIFY(m_bar->findChild<QLabel*>("headLabel")->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(selectedButton(), QStringLiteral("btnHomePage"));
    // These two navigation buttons start hidden, yet select still shows that they can be
    // highlighted.
    QVERIFY(!button("btnTeacherTrain")->isVisible());
    QVERIFY(!button("btnFamilyEdu")->isVisible());
    QVERIFY(!m_bar->findChild<QLabel*>("logoLabel")->pixmap(Qt::ReturnByValue).isNull());

    // Typed text never runs under the search button.
    auto* edit = m_bar->findChild<QLineEdit*>("searchEdit");
    // A 15 px margin on the left and 31 px on the right, with the search button a child of the
    // edit, placed inside it.
    QCOMPARE(edit->textMargins(), QMargins(15, 0, 31, 0));
    QCOMPARE(edit->placeholderText(), QStringLiteral("搜索"));
    QCOMPARE(button("btnSearch")->parentWidget(), edit);
}

void tst_TopWidgets::menu()
{
    QMenu* menu = button("btnUserName")->menu();
    QVERIFY(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    QCOMPARE(texts, QStringList({"设置", "直播结束", "在线更新", "退出"}));
    // The personal-info action exists on the bar but is not one of the menu's four entries.
    QVERIFY(action("个人资料"));
}

void tst_TopWidgets::select_data()
{
    // trigger: a button's object name (clicked), "action:<text>" or "slot:<name>".
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QString>("selected");
    // Whether the selection is already made when the signal goes out.
    QTest::addColumn<bool>("selectedFirst");

    QTest::newRow("home") << "btnHomePage" << QByteArray(SIGNAL(clickedBtnHomePage())) << "btnHomePage" << true;
    QTest::newRow("live") << "btnLiveMedia" << QByteArray(SIGNAL(clickedBtnLiveMedia())) << "btnLiveMedia" << true;
    QTest::newRow("on demand") << "btnPlayMedia" << QByteArray(SIGNAL(clickedBtnPlayMedia())) << "btnPlayMedia" << true;
    QTest::newRow("micro") << "btnMicroLsnMedia" << QByteArray(SIGNAL(clickedBtnMicroLsnMedia()))
                           << "btnMicroLsnMedia" << true;
    QTest::newRow("my cache") << "btnPersonCache" << QByteArray(SIGNAL(clickedBtnPersonCache()))
                              << "btnPersonCache" << true;
    QTest::newRow("my space") << "btnPersonSpace" << QByteArray(SIGNAL(clickedBtnPersonSpace()))
                              << "btnPersonSpace" << true;
    // Menu actions that open a page highlight the user-name button only after their signal has
    // gone out.
    QTest::newRow("setting") << "action:设置" << QByteArray(SIGNAL(clickedbtnMySetting())) << "btnUserName"
                             << false;
    QTest::newRow("person info") << "action:个人资料" << QByteArray(SIGNAL(clickedBtnPersonInfo()))
                                 << "btnUserName" << false;
    // The stop, update and logout actions leave the earlier btnLiveMedia highlight in place, which
    // is why select starts from that selection.
    QTest::newRow("stop broadcast") << "action:直播结束" << QByteArray(SIGNAL(clickedBtnCancelRtmp()))
                                    << "btnLiveMedia" << true;
    QTest::newRow("update") << "action:在线更新" << QByteArray(SIGNAL(clickedBtnUpdateSoft()))
                            << "btnLiveMedia" << true;
    QTest::newRow("logout") << "action:退出" << QByteArray(SIGNAL(clickedBtnLogout())) << "btnLiveMedia" << true;
    // The home page's "more" link to family education selects the hidden button.
    QTest::newRow("family more link") << "slot:onClickFamilyEdu" << QByteArray() << "btnFamilyEdu" << true;
    QTest::newRow("live more link") << "slot:onClickLiveMedia" << QByteArray() << "btnLiveMedia" << true;
    QTest::newRow("teacher training") << "slot:onClickTeacherTrain" << QByteArray() << "btnTeacherTrain" << true;
    QTest::newRow("video session") << "slot:onClickVideoSession" << QByteArray() << "btnLiveMedia" << true;
}

void tst_TopWidgets::select()
{
    QFETCH(QString, trigger);
    QFETCH(QByteArray, signal);
    QFETCH(QString, selected);
    QFETCH(bool, selectedFirst);

    // Start from a recorded selection that differs from the home button's.
    m_bar->onClickLiveMedia();
    QCOMPARE(selectedButton(), QStringLiteral("btnLiveMedia"));

    std::unique_ptr<QSignalSpy> spy;
    bool selectedAtSignal = false;
    SignalProbe probe;
    // With a direct connection the probe runs inside the emit, recording whether the expected
    // button was already highlighted at that moment.
    probe.onSignal = [&] { selectedAtSignal = isSelected(button(selected)); };
    if (!signal.isEmpty()) {
        // String-based SIGNAL() names are used because the signal varies per row; slot rows have
        // no signal and skip these checks.
        spy = std::make_unique<QSignalSpy>(m_bar, signal.constData());
        QVERIFY(spy->isValid());
        QVERIFY(connect(m_bar, signal.constData(), &probe, SLOT(hit())));
    }

    if (trigger.startsWith(QLatin1String("action:"))) {
        QAction* a = action(trigger.mid(7));
        QVERIFY(a);
        a->trigger();
    } else if (trigger.startsWith(QLatin1String("slot:"))) {
        // The text after "slot:" is invoked by name, so the slot has to be known to the bar's
        // meta-object.
        QVERIFY(QMetaObject::invokeMethod(m_bar, trigger.mid(5).toLatin1().constData()));
    } else {
        QTest::mouseClick(button(trigger), Qt::LeftButton);
    }

    QCOMPARE(selectedButton(), selected);
    if (spy) {
        QCOMPARE(spy->count(), 1);
        QCOMPARE(selectedAtSignal, selectedFirst);
    }
}

void tst_TopWidgets::reselectKeepsStyleAndSignals()
{
    QPushButton* live = button("btnLiveMedia");
    QTest::mouseClick(live, Qt::LeftButton);
    const QString style = live->styleSheet();
    // A marker appended to the style shows whether the second click rewrites it; the signal must
    // still be emitted once.
    live->setStyleSheet(style + QStringLiteral("/*marked*/"));
    QSignalSpy spy(m_bar, SIGNAL(clickedBtnLiveMedia()));
    QTest::mouseClick(live, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QVERIFY2(live->styleSheet().endsWith(QLatin1String("/*marked*/")), "style was set again");

    // The home button shows the selected style from the start, yet its first click runs in full.
    TopWidgets fresh;
    QPushButton* home = fresh.findChild<QPushButton*>("btnHomePage");
    home->setStyleSheet(home->styleSheet() + QStringLiteral("/*marked*/"));
    fresh.onClickHomePage();
    QVERIFY(!home->styleSheet().endsWith(QLatin1String("/*marked*/")));
    QVERIFY(isSelected(home));
}

void tst_TopWidgets::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<bool>("emitted");

    // Empty text emits nothing whichever way it is sent, whereas three blanks do emit, and text
    // goes out untrimmed, as " 数学 " shows.
    QTest::newRow("empty, return") << QString() << false << false;
    QTest::newRow("empty, button") << QString() << true << false;
    QTest::newRow("blanks, return") << QStringLiteral("   ") << false << true;
    QTest::newRow("text, return") << QStringLiteral(" 数学 ") << false << true;
    QTest::newRow("text, button") << QStringLiteral("english") << true << true;
}

void tst_TopWidgets::search()
{
    QFETCH(QString, text);
    QFETCH(bool, byButton);
    QFETCH(bool, emitted);

    auto* edit = m_bar->findChild<QLineEdit*>("searchEdit");
    edit->setText(text);
    QSignalSpy spy(m_bar, &TopWidgets::clickedBtnSearch);
    if (byButton)
        QTest::mouseClick(button("btnSearch"), Qt::LeftButton);
    else
        QTest::keyClick(edit, Qt::Key_Return);

    QCOMPARE(spy.count(), emitted ? 1 : 0);
    if (emitted)
        QCOMPARE(spy.at(0).at(0).toString(), text);
    QCOMPARE(edit->text(), text); // not cleared
}

void tst_TopWidgets::avatar()
{
    auto* head = m_bar->findChild<QLabel*>("headLabel");
    QPixmap picture(100, 80);
    picture.fill(Qt::red);
    m_bar->setUserHeadImg(picture);
    // The 100x80 picture is shown at 36x36.
    QCOMPARE(head->pixmap(Qt::ReturnByValue).size(), QSize(36, 36));
    picture.fill(Qt::blue); // the label keeps its own copy
    // 18,18 is the centre of the 36x36 image.
    QCOMPARE(head->pixmap(Qt::ReturnByValue).toImage().pixelColor(18, 18), QColor(Qt::red));

    // A null pixmap clears the label.
    m_bar->setUserHeadImg(QPixmap());
    QVERIFY(head->pixmap(Qt::ReturnByValue).isNull());

    // The session state announces the avatar when it arrives.
    QPixmap arrived(50, 50);
    arrived.fill(Qt::green);
    // Emitting UserData's avatarChanged updates the bar without any call to setUserHeadImg.
    emit UserData::getInstance()->avatarChanged(arrived);
    QVERIFY(!head->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(head->pixmap(Qt::ReturnByValue).toImage().pixelColor(18, 18), QColor(Qt::green));

    m_bar->setUserName(QStringLiteral("王老师"));
    QCOMPARE(button("btnUserName")->text(), QStringLiteral("王老师"));
}

ORVANTO_TEST_MAIN(tst_TopWidgets)
#include "tst_topwidgets.moc"
