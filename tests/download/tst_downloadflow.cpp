// A download through the whole client: asked for on the details page, paused and resumed in
// its row, carried over a restart of the main window by its record and partial file,
// finished from the restored row and played on the local playback page.

#include "download/disk/downloadnames.h"
#include "download/downloadwidget.h"
#include "downloadtesthost.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/allinfowidget.h"
#include "mainWidget/localplaywid.h"
#include "mainWidget/localplaywidget.h"
#include "mainwindow.h"
#include "player/qtavplaywidget.h"
#include "settingdata.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QAbstractScrollArea>
#include <QScrollBar>

#include <memory>

namespace {
const int kWait = 30000;

// Saves the screen's picture of the window when ORVANTO_SHOT_DIR names a folder (for a look
// by eye; the video needs a moment to show its first frames). Decides nothing.
void shot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORVANTO_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(1500);
    window->screen()->grabWindow(window->winId()).save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
} // namespace

class tst_DownloadFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void downloadPauseRestartPlay();
    void twentyRowsScroll();

private:
    void openWindow();
    DownLoadWidget* onlyRow() const;

    DownloadTestHost m_host;
    std::unique_ptr<MainWindow> m_window;
};

void tst_DownloadFlow::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
    SettingData::getInstance().setHttpServer(m_host.demo().baseUrl());
    m_host.reset();
}

void tst_DownloadFlow::cleanup()
{
    if (m_window)
        m_window->leaveAllMainWid();
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_DownloadFlow::openWindow()
{
    m_window = std::make_unique<MainWindow>();
    m_window->resize(1400, 900);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

DownLoadWidget* tst_DownloadFlow::onlyRow() const
{
    const QList<DownLoadWidget*> rows = m_window->m_allInfoWid->downloadRows();
    return rows.size() == 1 ? rows.first() : nullptr;
}

void tst_DownloadFlow::downloadPauseRestartPlay()
{
    QFile clip(m_host.demo().server().mediaDir() + QStringLiteral("/clip-a.mp4"));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    const QByteArray bytes = clip.readAll();
    const QString url = m_host.serve("flow", bytes);
    demo::Fault slow;
    slow.kind = demo::Fault::Throttle;
    slow.bytesPerSecond = 64 * 1024;
    m_host.demo().server().setFault(m_host.pathOf("flow"), slow);

    // The details page's download button starts a row in the personal centre.
    openWindow();
    const QJsonObject details{{KEY_ID, QStringLiteral("2001")}, {KEY_TITLE, QStringLiteral("点播 第一课")},
                              {KEY_VIDEO, url}};
    m_window->handleMousePressed(details);
    auto* downloadButton = m_window->m_allDetilsWid->findChild<QAbstractButton*>(QStringLiteral("downloadButton"));
    QTRY_VERIFY_WITH_TIMEOUT(downloadButton = m_window->m_allDetilsWid->findChild<QAbstractButton*>(
                                 QStringLiteral("downloadButton")),
                             kWait);
    QTRY_VERIFY_WITH_TIMEOUT(downloadButton->isVisible(), kWait);
    downloadButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(onlyRow(), kWait);
    m_window->leaveAllMainWid();
    DownLoadWidget* row = onlyRow();
    const QString partial = row->fileName();
    QCOMPARE(partial, DOWNLOAD_DIR + QStringLiteral("/点播 第一课.mp4.kestrune"));
    auto* start = row->findChild<QPushButton*>(QStringLiteral("start"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 20000, kWait);

    // Paused and resumed in the row.
    start->click();
    QCOMPARE(row->state(), 2);
    start->click();
    QCOMPARE(row->state(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() >= 60000, kWait);
    m_window->onClickedBtnPersonCache();
    shot(m_window.get(), "download-row");

    // Quit mid-download and start again: the row comes back from the record and the bytes.
    QVERIFY(m_window->close());
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const qint64 kept = QFileInfo(partial).size();
    QVERIFY(kept > 0 && kept < bytes.size());
    QCOMPARE(DownloadTestHost::readFile(partial), bytes.left(int(kept)));
    m_host.demo().server().clearFaults();
    m_host.demo().server().clearRequests();

    openWindow();
    row = onlyRow();
    QVERIFY(row);
    QCOMPARE(row->state(), 2);
    QCOMPARE(row->fileName(), partial);
    row->findChild<QPushButton*>(QStringLiteral("start"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(row->state(), 4, kWait);
    const QString finalName = DownloadNames::finalName(partial);
    QCOMPARE(DownloadTestHost::readFile(finalName), bytes);
    const auto requests = m_host.demo().server().requests(m_host.pathOf("flow"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().headers.value("range"), QStringLiteral("bytes=%1-").arg(kept));

    // The finished row plays on the local playback page; its close button goes back.
    m_window->onClickedBtnPersonCache();
    row->findChild<QPushButton*>(QStringLiteral("start"))->click();
    QCOMPARE(m_window->m_curMainWid, static_cast<baseMainWid*>(m_window->m_localPlayWidget));
    QtAVPlayWidget* player = m_window->m_localPlayWidget->panel()->player();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), kWait);
    QCOMPARE(m_window->m_localPlayWidget->filePath(), finalName);
    shot(m_window.get(), "local-playback");
    m_window->m_localPlayWidget->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
    QCOMPARE(m_window->m_curMainWid, static_cast<baseMainWid*>(m_window->m_allInfoWid));
    QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), kWait);
}

void tst_DownloadFlow::twentyRowsScroll()
{
    // Twenty rows, two courses' worth: the list scrolls, each row keeps its own height, and
    // the last row's buttons can be reached.
    m_host.reset();
    openWindow();
    for (int i = 0; i < 20; ++i) {
        const QString name = DOWNLOAD_DIR + QStringLiteral("/第%1课 课程名称很长的一门课程 第%2讲.mp4").arg(i % 2).arg(i);
        QVERIFY(DownloadTestHost::writeSparse(name, 1000 + i, QByteArray()));
        m_window->m_allInfoWid->handleAddBeforeDownWid({{KEY_FILE_NAME, name},
                                                        {KEY_FILE_URL, m_host.urlOf("unused")},
                                                        {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
                                                        {KEY_FILE_TOTAL_BYTE, QString::number(1000 + i)}});
    }
    m_window->onClickedBtnPersonCache();
    auto* scroll = m_window->m_allInfoWid->findChild<QAbstractScrollArea*>(QStringLiteral("downloadScroll"));
    QVERIFY(scroll);
    QTRY_VERIFY_WITH_TIMEOUT(scroll->isVisible() && scroll->verticalScrollBar()->maximum() > 0, kWait);
    QCOMPARE(m_window->m_allInfoWid->downloadCount(), 20);
    // Each row in turn is scrolled into view; the rows shown with it stand one below the other.
    for (int i = 0; i < 20; ++i) {
        DownLoadWidget* row = m_window->m_allInfoWid->downloadRow(i);
        QVERIFY2(row && row->isVisible(), qPrintable(QString::number(i)));
        QCOMPARE(row->size(), DOWNLOAD_ROW_SIZE);
        const QRect inViewport(row->mapTo(scroll->viewport(), QPoint()), row->size());
        QVERIFY2(scroll->viewport()->rect().contains(inViewport), qPrintable(QString::number(i)));
        // Rows of one course differ by the end of their names, which stays in sight.
        const QString shown = row->findChild<QLabel*>(QStringLiteral("title"))->text();
        QVERIFY2(shown.endsWith(QStringLiteral("第%1讲.mp4").arg(19 - i)), qPrintable(shown));
        const QList<DownLoadWidget*> rows = m_window->m_allInfoWid->downloadRows();
        for (int j = 1; j < rows.size(); ++j)
            QCOMPARE(rows.at(j)->y(), rows.at(j - 1)->geometry().bottom() + 1);
    }
    // The last row's buttons can be reached.
    DownLoadWidget* last = m_window->m_allInfoWid->downloadRow(19);
    QWidget* lastButton = last->findChild<QPushButton*>(QStringLiteral("deleteFile"));
    const QRect inViewport(lastButton->mapTo(scroll->viewport(), QPoint()), lastButton->size());
    QVERIFY(scroll->viewport()->rect().contains(inViewport));
    shot(m_window.get(), "download-list");
}

ORVANTO_TEST_MAIN(tst_DownloadFlow)
#include "tst_downloadflow.moc"
