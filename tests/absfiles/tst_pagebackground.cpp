#include "absFiles/basebackgroundwidget.h"
#include "player/qtavplaywidget.h"
#include "testclip.h"
#include "testsupport.h"
#include "widgetsupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtAV/AVPlayer.h>
#include <QtAV/VideoRenderer.h>

// The page background stays on the page: what a page holds keeps its own geometry and
// sheet, and is what a look at the page shows where it stands.
class tst_PageBackground : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void children_data();
    void children();
    void embeddedPlayer();
};

void tst_PageBackground::children_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("sheet"); // the child's own sheet
    QTest::newRow("plain widget") << "widget" << "QWidget{background-color:rgb(0,200,0);}";
    QTest::newRow("label") << "label" << "QLabel{background-color:rgb(0,200,0);}";
    QTest::newRow("button") << "button" << "QPushButton{background-color:rgb(0,200,0);border:none;}";
    QTest::newRow("label without a sheet") << "bare label" << "";
}

void tst_PageBackground::children()
{
    QFETCH(QString, kind);
    QFETCH(QString, sheet);

    BaseBackgroundWidget page;
    QWidget* child = nullptr;
    if (kind == QLatin1String("widget"))
        child = new QWidget(&page);
    else if (kind == QLatin1String("button"))
        child = new QPushButton(QStringLiteral("按钮"), &page);
    else
        child = new QLabel(QStringLiteral("文字"), &page);
    child->setAttribute(Qt::WA_StyledBackground);
    child->setStyleSheet(sheet);
    const QRect place(40, 60, 200, 80); // inside the picture's band
    child->setGeometry(place);
    page.resize(1, 700);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QSignalSpy resized(&page, &BaseBackgroundWidget::windowSizeChanged);
    page.resize(1300, 700); // a 574 px band
    QTRY_COMPARE_WITH_TIMEOUT(resized.count(), 1, 10000);
    QApplication::processEvents();

    QCOMPARE(child->geometry(), place);
    QCOMPARE(child->styleSheet(), sheet);
    // No border of the page's reaches the child: its contents fill it.
    QCOMPARE(child->contentsRect(), QRect(QPoint(0, 0), place.size()));
    if (kind == QLatin1String("bare label"))
        return;
    // A look at the page shows the child, not the picture, where the child stands.
    const QImage shot = page.grab().toImage();
    const QRgb inside = shot.pixel(place.center());
    QVERIFY2(qGreen(inside) > 150 && qRed(inside) < 80 && qBlue(inside) < 80,
             qPrintable(QColor(inside).name()));
}

// A player inside a page gets its full size for the picture, and shows it.
void tst_PageBackground::embeddedPlayer()
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("red.mp4"));
    orvanto::test::TestClip red;
    red.video = QStringLiteral("color=c=red");
    red.seconds = 20;
    red.extraArgs = QStringList{"-preset", "ultrafast"};
    QVERIFY(red.make(clip));

    BaseBackgroundWidget page;
    auto* player = new QtAVPlayWidget(&page);
    const QRect place(20, 20, 640, 400);
    player->setGeometry(place);
    page.resize(1300, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QTRY_VERIFY_WITH_TIMEOUT(player->player() != nullptr, 10000);
    QtAV::VideoRenderer* renderer = player->player()->renderer();
    QVERIFY(renderer && renderer->widget());
    QWidget* surface = renderer->widget();

    QSignalSpy started(player->player(), &QtAV::AVPlayer::started);
    player->play(clip);
    QVERIFY(started.wait(20000));
    QCOMPARE(player->geometry(), place);
    QVERIFY(player->styleSheet().isEmpty() || !player->styleSheet().contains(QLatin1String("bg1.png")));
    // The surface has the player's width and most of its height (the control bar takes the rest).
    QCOMPARE(surface->width(), place.width());
    QVERIFY2(surface->height() > place.height() / 2, qPrintable(QString::number(surface->height())));
    QCOMPARE(surface->contentsRect().size(), surface->size());

    // The picture arrives on the surface.
    QTRY_VERIFY_WITH_TIMEOUT(renderer->currentFrame().isValid(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QImage shot = orvanto::test::shownPicture(surface);
            const QRgb middle = shot.pixel(shot.width() / 2, shot.height() / 2);
            return qRed(middle) > 180 && qGreen(middle) < 80 && qBlue(middle) < 80;
        }(),
        20000);
    player->stopUnload();
}

ORVANTO_TEST_MAIN(tst_PageBackground)
#include "tst_pagebackground.moc"
