// The local playback page: plays a finished download from the disk, shows no download button,
// stops and asks to go back when closed, and stays idle for an empty path.

#include "downloadtesthost.h"
#include "mainWidget/localplaywid.h"
#include "mainWidget/localplaywidget.h"
#include "player/qtavplaywidget.h"
#include "testsupport.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {
// Runs every test on one LocalPlayWidget page, which is created and shown once in initTestCase and
// then reused. cleanup closes the player after each test and waits until it stops, so the next
// test starts idle. playsAndCloses plays a copied demo clip and then closes it, emptyPathStaysIdle
// covers an empty path, and pageAsSeen checks the layout. kWait is the limit, in milliseconds, for
// each wait on the player's state, which changes asynchronously.
const int kWait = 20000;
}

class tst_LocalPlayWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void playsAndCloses_data();
    void playsAndCloses();
    void emptyPathStaysIdle();
    void pageAsSeen();

private:
    QPushButton* closeButton() const { return m_page->findChild<QPushButton*>(QStringLiteral("btnClose")); }

    DownloadTestHost m_host;
    std::unique_ptr<LocalPlayWidget> m_page;
};

void tst_LocalPlayWidget::initTestCase()
{
    orvanto::test::installGuard();
    // The demo server must start before reset. On failure, its error string explains why.
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
    m_host.reset();
    // The geometry checked in pageAsSeen depends on this size: a 1176-wide panel centred in 1200
    // leaves 12 px on each side.
    m_page = std::make_unique<LocalPlayWidget>();
    m_page->resize(1200, 720);
    m_page->show();
    // Waiting for exposure makes the geometry and playback checks run against a laid-out, visible
    // page.
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
}

void tst_LocalPlayWidget::cleanup()
{
    // The player is stopped even when a test left it playing, so no clip carries over into the
    // next row.
    m_page->closedPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(!m_page->panel()->player()->isPlaying(), kWait);
}

void tst_LocalPlayWidget::playsAndCloses_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "lesson.mp4";
    // Characters that mean something in a URL stay part of the file name.
    QTest::newRow("blank, hash and percent") << "第 1 课 #2 50%20.mp4";
}

void tst_LocalPlayWidget::playsAndCloses()
{
    QFETCH(QString, name);
    const QString path = DOWNLOAD_DIR + QLatin1Char('/') + name;
    // QFile::copy does not overwrite an existing file, so a file left from an earlier run must be
    // removed first.
    QFile::remove(path);
    QVERIFY(QFile::copy(m_host.demo().server().mediaDir() + QStringLiteral("/clip-a.mp4"), path));
    QtAVPlayWidget* player = m_page->panel()->player();
    // The spy is attached before loading begins, so an error raised while the file opens is still
    // counted.
    QSignalSpy errors(player, &QtAVPlayWidget::loadMediaError);

    m_page->playLocalFile(path);
    QCOMPARE(m_page->filePath(), path);
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kWait);
    QCOMPARE(errors.count(), 0);

    QSignalSpy closed(m_page.get(), &LocalPlayWidget::closeWidget);
    closeButton()->click();
    // The count is checked straight after the click, so closeWidget must be emitted synchronously.
    QCOMPARE(closed.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), kWait);
}

void tst_LocalPlayWidget::emptyPathStaysIdle()
{
    m_page->playLocalFile(QString());
    QVERIFY(!m_page->panel()->player()->isPlaying());
    QCOMPARE(m_page->filePath(), QString());
    QSignalSpy closed(m_page.get(), &LocalPlayWidget::closeWidget);
    closeButton()->click();
    QCOMPARE(closed.count(), 1);
}

void tst_LocalPlayWidget::pageAsSeen()
{
    LocalPlayWid* panel = m_page->panel();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->width(), 1176);
    // Centred in the page.
    QVERIFY(qAbs(panel->geometry().center().x() - m_page->rect().center().x()) <= 1);
    // btnClose's centre, (1074, 24), falls inside labelTitle's area in panel coordinates, which
    // spans 100 to 1100 across and 0 to 48 down.
    const QList<QPair<const char*, QRect>> parts{{"btnClose", {1062, 12, 24, 24}},
                                                 {"widget", {100, 0, 1000, 655}},
                                                 {"labelTitle", {0, 0, 1000, 48}},
                                                 {"playWid", {0, 48, 1000, 606}}};
    for (const auto& part : parts) {
        auto* widget = panel->findChild<QWidget*>(QLatin1String(part.first));
        QVERIFY2(widget && widget->isVisible(), part.first);
        QCOMPARE(widget->geometry(), part.second);
    }
    // The close button lies over the title bar, on top of it.
    auto* close = closeButton();
    // childAt returns the topmost child, so this shows the button is stacked above the title.
    QCOMPARE(panel->childAt(close->geometry().center()), static_cast<QWidget*>(close));
    QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("labelTitle"))->text(), QString());
    // No download button in the player's control bar.
    QTRY_VERIFY_WITH_TIMEOUT(panel->player()->findChild<QWidget*>(QStringLiteral("downloadButton")), kWait);
    for (QWidget* child : panel->player()->findChildren<QWidget*>()) {
        if (child->objectName().contains(QLatin1String("download"), Qt::CaseInsensitive))
            QVERIFY2(!child->isVisible(), qPrintable(child->objectName()));
    }
}

ORVANTO_TEST_MAIN(tst_LocalPlayWidget)
#include "tst_localplaywidget.moc"
