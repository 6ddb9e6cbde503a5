// The home page against the demo platform: its three requests, the live and on-demand
// sections built from lists of several lengths, the busy cursor whatever its replies do,
// the "more" buttons, the clicks that open a course, a card whose broadcast start is still
// running when the page reloads, replies whose texts are far too long, and what the user sees
// of the page.

#include "homefixture.h"

#include "absFiles/mypushbutton.h"
#include "cannedserver.h"
#include "constants.h"
#include "guistallmeter.h"
#include "longtexts.h"
#include "mainWidget/homepagewidget.h"
#include "mainwindow.h"
#include "mediaWidget/demandmediawidget.h"
#include "mediaWidget/livemediawidget.h"
#include "mediaWidget/trunswidget.h"
#include "platform/registry.h"
#include "settingdata.h"

#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(demo::Fault::Kind)

namespace {

const QString kAdvertPath = QStringLiteral("/ad/info/index");
const QString kLivePath = QStringLiteral("/live/course/index");
const QString kDemandPath = QStringLiteral("/demand/course/index");

// The widgets of a card row between its leading and its trailing spacer, and whether the
// row is made of exactly: leading spacer, widgets, trailing spacer (when it has any widget).
QList<QWidget*> rowWidgets(QHBoxLayout* row, bool* wellFormed)
{
    QList<QWidget*> widgets;
    int spacers = 0;
    bool ok = row->count() > 0 && row->itemAt(0)->spacerItem();
    for (int i = 1; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        if (item->spacerItem()) {
            ++spacers;
            ok = ok && i == row->count() - 1;
        } else if (item->widget()) {
            widgets << item->widget();
            ok = ok && spacers == 0;
        }
    }
    *wellFormed = ok && spacers == (widgets.isEmpty() ? 0 : 1);
    return widgets;
}

} // namespace

class tst_HomePageWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void requests_data();
    void requests();
    void sections_data();
    void sections();
    void busyCursor_data();
    void busyCursor();
    void moreButtons_data();
    void moreButtons();
    void clicks_data();
    void clicks();
    void cardKeptWhileItsBroadcastStarts();
    void wholeBodyRead_data();
    void wholeBodyRead();
    void longTextsCut_data();
    void longTextsCut();
    void pageAsTheUserSeesIt();

private:
    // Loads the page and waits until its three replies (per load) have been handled.
    void load(HomePageWidget* page, int loads = 1);
    void settle();

    DemoPlatformFixture m_demo;
    // The cards and the carousel connect to the one main window, which is never replaced.
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<HomePageWidget> m_page;
};

void tst_HomePageWidget::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
    QVERIFY(pages::openSession(m_demo.student(), m_demo.baseUrl()));
    m_window = std::make_unique<MainWindow>();
}

void tst_HomePageWidget::cleanupTestCase()
{
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_HomePageWidget::init()
{
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    m_demo.reset();
    m_page = std::make_unique<HomePageWidget>();
}

void tst_HomePageWidget::settle()
{
    // no detail or list reply may still be on its way when the page goes
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::overrideCursor(), 10000);
}

void tst_HomePageWidget::cleanup()
{
    settle();
    m_page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(pages::dropCursors(), 0);
}

void tst_HomePageWidget::load(HomePageWidget* page, int loads)
{
    homefixture::ReplyCounter replies(page);
    for (int i = 0; i < loads; ++i)
        page->loadMainWid();
    QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 3 * loads, 10000);
}

void tst_HomePageWidget::requests_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");

    QTest::newRow("adverts of place 6") << kAdvertPath << QStringLiteral("id=6");
    QTest::newRow("live list") << kLivePath << QString();
    QTest::newRow("on-demand list") << kDemandPath << QString();
}

void tst_HomePageWidget::requests()
{
    QFETCH(QString, path);
    QFETCH(QString, query);

    load(m_page.get());
    const QList<demo::RecordedRequest> sent = m_demo.server().requests(path);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().method, QStringLiteral("POST"));
    QCOMPARE(sent.first().query.toString(), query);
    QCOMPARE(sent.first().headers.value(QStringLiteral("content-type")), QStringLiteral("application/json"));
    // the body holds nothing but the session's token: no page, limit or filter
    QCOMPARE(sent.first().body, QJsonObject({{KEY_TOKEN, UserData::getInstance()->m_token}}));
    QCOMPARE(m_demo.server().requests(QStringLiteral("/home/edu/index")).size(), 0);
}

void tst_HomePageWidget::sections_data()
{
    QTest::addColumn<int>("live");
    QTest::addColumn<int>("demand");

    QTest::newRow("no courses") << 0 << 0;
    QTest::newRow("three live, one on demand") << 3 << 1;
    QTest::newRow("four each") << 4 << 4;
    QTest::newRow("ten live, twelve on demand") << 10 << 12;
}

void tst_HomePageWidget::sections()
{
    QFETCH(int, live);
    QFETCH(int, demand);

    homefixture::SeededPlatform platform;
    QVERIFY(platform.start(live, demand, 2));
    SettingData::getInstance().setHttpServer(platform.server().baseUrl());
    QVERIFY(pages::openSession(m_demo.student(), platform.server().baseUrl()));

    // loaded twice: the second load replaces the first one's widgets and adds no spacer
    QList<QPointer<QWidget>> first;
    for (int load = 0; load < 2; ++load) {
        this->load(m_page.get());
        const struct {
            QHBoxLayout* row;
            int courses;
            const char* cardClass;
        } sections[] = {{m_page->m_advertRow, live, "LiveMediaWidget"}, {m_page->m_cardRow, demand, "DemandMediaWidget"}};
        for (const auto& section : sections) {
            bool wellFormed = false;
            const QList<QWidget*> widgets = rowWidgets(section.row, &wellFormed);
            QVERIFY(wellFormed);
            QCOMPARE(widgets.size(), HomePageWidget::kSectionCards);
            const int cards = std::min(section.courses, HomePageWidget::kSectionCards);
            for (int i = 0; i < widgets.size(); ++i) {
                QCOMPARE(widgets.at(i)->inherits(section.cardClass), i < cards);
                QCOMPARE(widgets.at(i)->size(), CARD_SIZE);
                if (load == 0)
                    first << widgets.at(i);
                else
                    QVERIFY(!first.contains(widgets.at(i)));
            }
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<QWidget>& old : first)
        QVERIFY(!old);
    QCOMPARE(m_page->m_pagerRow->count(), 1); // the family section is never filled

    settle();
    m_page.reset(); // before its platform goes
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    QVERIFY(pages::openSession(m_demo.student(), m_demo.baseUrl()));
}

void tst_HomePageWidget::busyCursor_data()
{
    QTest::addColumn<QStringList>("faultPaths");
    QTest::addColumn<demo::Fault::Kind>("fault");
    QTest::addColumn<int>("loads");

    const QStringList all{kAdvertPath, kLivePath, kDemandPath};
    QTest::newRow("all succeed") << QStringList() << demo::Fault::None << 1;
    QTest::newRow("adverts fail") << QStringList{kAdvertPath} << demo::Fault::Http500 << 1;
    QTest::newRow("live list not JSON") << QStringList{kLivePath} << demo::Fault::MalformedJson << 1;
    QTest::newRow("on-demand code 0") << QStringList{kDemandPath} << demo::Fault::CodeZero << 1;
    QTest::newRow("live data not an object") << QStringList{kLivePath} << demo::Fault::DataNotObject << 1;
    QTest::newRow("all dropped") << all << demo::Fault::DropConnection << 1;
    QTest::newRow("adverts after the lists") << QStringList{kAdvertPath} << demo::Fault::Delay << 1;
    QTest::newRow("lists after the adverts") << QStringList{kLivePath, kDemandPath} << demo::Fault::Delay << 1;
    QTest::newRow("reloaded while replies are pending") << all << demo::Fault::Delay << 2;
}

void tst_HomePageWidget::busyCursor()
{
    QFETCH(QStringList, faultPaths);
    QFETCH(demo::Fault::Kind, fault);
    QFETCH(int, loads);

    for (const QString& path : faultPaths) {
        demo::Fault f;
        f.kind = fault;
        f.delayMs = 300;
        m_demo.server().setFault(path, f);
    }
    // a level that is not the page's (a card's detail request still on its way)
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    load(m_page.get(), loads);
    QCOMPARE(pages::dropCursors(), 1);
}

void tst_HomePageWidget::moreButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("live");
    QTest::addColumn<int>("demand");
    QTest::addColumn<int>("family");

    QTest::newRow("live more") << 0 << 1 << 0 << 0;
    QTest::newRow("on-demand more") << 1 << 0 << 1 << 0;
    QTest::newRow("family more (hidden)") << 2 << 0 << 0 << 1;
}

void tst_HomePageWidget::moreButtons()
{
    QFETCH(int, button);
    QFETCH(int, live);
    QFETCH(int, demand);
    QFETCH(int, family);

    QList<myPushButton*> more;
    for (myPushButton* b : m_page->findChildren<myPushButton*>())
        if (b->text() == QStringLiteral("更多"))
            more << b;
    QCOMPARE(more.size(), 3);
    QCOMPARE(more.at(2)->isHidden(), true);
    QSignalSpy liveSpy(m_page.get(), &HomePageWidget::clickBtnMoreLive);
    QSignalSpy demandSpy(m_page.get(), &HomePageWidget::clickBtnMoreDemand);
    QSignalSpy familySpy(m_page.get(), &HomePageWidget::clickBtnMoreFamilyEdu);
    QSignalSpy records(m_page.get(), &HomePageWidget::sendMousePressed);
    more.at(button)->click();
    QCOMPARE(liveSpy.count(), live);
    QCOMPARE(demandSpy.count(), demand);
    QCOMPARE(familySpy.count(), family);
    QCOMPARE(records.count(), 0);
    QCOMPARE(m_demo.server().requests().size(), 0);
}

void tst_HomePageWidget::clicks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("courseId");

    // the seed's first live course is open (booking state 3), so a student enters it
    QTest::newRow("live card") << QStringLiteral("live") << true << QStringLiteral("1001");
    QTest::newRow("on-demand card") << QStringLiteral("demand") << false << QStringLiteral("2001");
    QTest::newRow("advert") << QStringLiteral("advert") << true << QStringLiteral("1001");
}

void tst_HomePageWidget::clicks()
{
    QFETCH(QString, target);
    QFETCH(bool, live);
    QFETCH(QString, courseId);

    load(m_page.get());
    QSignalSpy liveRecords(m_page.get(), &HomePageWidget::sendLiveMousePressed);
    QSignalSpy records(m_page.get(), &HomePageWidget::sendMousePressed);
    if (target == QLatin1String("advert")) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPoint(100, 100), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_page->carousel(), &release);
    } else {
        bool wellFormed = false;
        QHBoxLayout* row = target == QLatin1String("live") ? m_page->m_advertRow : m_page->m_cardRow;
        QWidget* card = rowWidgets(row, &wellFormed).first();
        QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    }
    QSignalSpy& expected = live ? liveRecords : records;
    QTRY_COMPARE_WITH_TIMEOUT(expected.count(), 1, 10000);
    QCOMPARE((live ? records : liveRecords).count(), 0);
    const QJsonObject record = expected.first().first().toJsonObject();
    QCOMPARE(record.value(KEY_ID).toString(), courseId);
    QCOMPARE(record.value(KEY_IS_LIVE_WIDGET).toString(), live ? VALUE_TRUE : QString());
}

void tst_HomePageWidget::cardKeptWhileItsBroadcastStarts()
{
    // The teacher presses the card of his own course; the main window's broadcast start
    // runs its dialogs, and meanwhile the page is loaded again and rebuilds the row.
    auto page = std::make_unique<HomePageWidget>();
    platform::registry(REG_PATH).setValue(QStringLiteral("screenSize"), QStringLiteral("自定义"));
    QVERIFY(pages::openSession(m_demo.teacher(), m_demo.baseUrl()));
    load(page.get());
    bool wellFormed = false;
    QPointer<QWidget> pressed = rowWidgets(page->m_advertRow, &wellFormed).first();
    QVERIFY(qobject_cast<LiveMediaWidget*>(pressed.data()));

    bool reloaded = false;
    bool keptDuringTheCall = false;
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (!reloaded) {
            reloaded = true;
            this->load(page.get());
            // The row is rebuilt from the replies just counted; the pressed card stays, hidden,
            // until the call that it made has returned.
            const bool settled = QTest::qWaitFor([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !pressed || pressed->isHidden();
            }, 10000);
            keptDuringTheCall = settled && pressed && pressed->isHidden();
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    closer.start();
    QSignalSpy liveRecords(page.get(), &HomePageWidget::sendLiveMousePressed);
    QTest::mouseClick(pressed.data(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    QTRY_VERIFY_WITH_TIMEOUT(reloaded, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(liveRecords.count(), 1, 10000);
    closer.stop();
    QVERIFY(keptDuringTheCall);
    QCOMPARE(liveRecords.first().first().toJsonObject().value(KEY_IS_MASTER_TEACHER).toString(), VALUE_TRUE);
    // released once the call has returned
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!pressed);

    platform::registry(REG_PATH).remove(QStringLiteral("screenSize"));
    settle();
    page.reset();
    QVERIFY(pages::openSession(m_demo.student(), m_demo.baseUrl()));
}

void tst_HomePageWidget::wholeBodyRead_data()
{
    QTest::addColumn<QByteArray>("after"); // what follows the reply's object
    QTest::addColumn<int>("cards");        // live cards shown
    QTest::newRow("nothing") << QByteArray() << 4;
    // The whole body is parsed: a zero byte and more text make it no JSON document.
    QTest::newRow("a zero byte and more") << QByteArray("\0<html>", 7) << 0;
}

void tst_HomePageWidget::wholeBodyRead()
{
    QFETCH(QByteArray, after);
    QFETCH(int, cards);
    QJsonArray items;
    for (int i = 0; i < 4; ++i)
        items.append(QJsonObject{{"lc_title", QStringLiteral("课 %1").arg(i)}, {"dc_title", QStringLiteral("课 %1").arg(i)}});
    CannedServer canned;
    canned.setBody(QJsonDocument(pages::listReply(items)).toJson(QJsonDocument::Compact) + after);
    SettingData::getInstance().setHttpServer(canned.baseUrl());
    load(m_page.get());
    QCOMPARE(m_page->findChildren<LiveMediaWidget*>().size(), cards);
    settle();
    m_page.reset(); // before its server goes
}

void tst_HomePageWidget::longTextsCut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("records"); // that hold it: a reply stays under the client's bound
    QTest::newRow("a course of 100k marks on one letter") << longtexts::stackedMarks(100000) << 1;
    QTest::newRow("12 courses of 66k marks on one letter") << longtexts::stackedMarks(66000) << 12;
    QTest::newRow("a course of 1 MB") << longtexts::megabyte() << 1;
}

void tst_HomePageWidget::longTextsCut()
{
    // Titles and advert names of the three replies far too long: the cards and the carousel
    // show bounded cuts, and the page fills and draws without holding the window.
    QFETCH(QString, text);
    QFETCH(int, records);
    QJsonArray items;
    for (int i = 0; i < records; ++i)
        items.append(QJsonObject{{"lc_title", text}, {"dc_title", text}, {"ai_name", text}});
    CannedServer canned;
    canned.setBody(QJsonDocument(pages::listReply(items)).toJson(QJsonDocument::Compact));
    SettingData::getInstance().setHttpServer(canned.baseUrl());
    m_page->resize(1300, 900);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));

    GuiStallMeter stall;
    stall.start();
    load(m_page.get());
    m_page->grab(); // lays out and draws every card now
    stall.stop();
    qInfo().noquote() << stall.summary();

    const QList<CourseMediaWidget*> cards = m_page->findChildren<CourseMediaWidget*>();
    QCOMPARE(cards.size(), 2 * std::min(records, int(HomePageWidget::kSectionCards)));
    for (CourseMediaWidget* card : cards) {
        const auto* title = card->findChild<QTextBrowser*>(QStringLiteral("m_titleBox"));
        const QString problem = longtexts::cutProblem(title->toPlainText());
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    const QString caption = m_page->findChild<QLabel*>(QStringLiteral("large1Title"))->text();
    QVERIFY2(longtexts::cutProblem(caption).isEmpty(), qPrintable(longtexts::cutProblem(caption)));
    settle();
    m_page.reset(); // before its server goes
    GUI_STALL_VERIFY(stall, GuiStallMeter::kBoundMs);
}

void tst_HomePageWidget::pageAsTheUserSeesIt()
{
    HomePageWidget* page = m_page.get();
    page->resize(1300, 1500);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page));
    load(page);
    TrunsWidget* carousel = page->carousel();
    QTRY_VERIFY_WITH_TIMEOUT(!carousel->findChild<QLabel*>(QStringLiteral("smallLabel4"))->pixmap(Qt::ReturnByValue).isNull(),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(!carousel->findChild<QLabel*>(QStringLiteral("large1"))->pixmap(Qt::ReturnByValue).isNull(),
                             10000);

    QVERIFY(carousel->isVisible());
    QCOMPARE(carousel->size(), QSize(1000, 332));
    int titles = 0;
    for (QLabel* label : page->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->text() == QStringLiteral("精品直播") || label->text() == QStringLiteral("热门点播")) {
            ++titles;
            QVERIFY(label->isVisible());
            QCOMPARE(label->size(), QSize(80, 25));
        } else if (label->text() == QStringLiteral("家庭教育")) {
            QVERIFY(!label->isVisible());
        }
    }
    QCOMPARE(titles, 2);
    QList<QWidget*> firstCards;
    for (QHBoxLayout* row : {page->m_advertRow, page->m_cardRow}) {
        bool wellFormed = false;
        const QList<QWidget*> cards = rowWidgets(row, &wellFormed);
        for (QWidget* card : cards) {
            // A widget added to a shown layout is shown from the event loop.
            QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 10000);
            QCOMPARE(card->size(), CARD_SIZE);
            QVERIFY(card->y() > carousel->geometry().bottom());
        }
        firstCards << cards.first();
    }
    // every card has its picture before the screen is looked at
    auto hasPicture = [](const QWidget* card) {
        const QList<QLabel*> labels = card->findChildren<QLabel*>();
        return std::any_of(labels.cbegin(), labels.cend(), [](const QLabel* l) {
            return l->geometry() == CARD_IMAGE_RECT && !l->pixmap(Qt::ReturnByValue).isNull();
        });
    };
    for (QWidget* card : firstCards)
        QTRY_VERIFY_WITH_TIMEOUT(hasPicture(card), 10000);

    // what is on the screen: pictures in the carousel and on the cards, not the page's grey
    const QImage shot = page->grab().toImage();
    shot.save(QDir::temp().filePath(QStringLiteral("orvanto-home-page.png")));
    const QColor background(246, 246, 246);
    auto differs = [&](const QWidget* w, const QPoint& at) {
        return shot.pixelColor(w->mapTo(page, at)) != background;
    };
    QVERIFY(differs(carousel, QPoint(200, 140)));
    QVERIFY(differs(carousel, QPoint(640, 60)));
    for (QWidget* card : firstCards)
        QVERIFY(differs(card, QPoint(120, 70)));
}

ORVANTO_TEST_MAIN(tst_HomePageWidget)
#include "tst_homepagewidget.moc"
