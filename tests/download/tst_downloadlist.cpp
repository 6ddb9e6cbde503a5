// The download list's rows as they are handed from one download to another while it
// scrolls: a download goes on while its row shows others and shows its progress when it comes
// back, a deleted download takes its row with it and the next comes up, a finished row's play
// request leaves the list, and keys pressed after a scroll reach no other download's buttons.

#include "constants.h"
#include "download/disk/downloadnames.h"
#include "download/downloadentry.h"
#include "download/downloadlist.h"
#include "download/downloadwidget.h"
#include "downloadtesthost.h"
#include "testsupport.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

#include <memory>

namespace {

const int kWait = 30000;

QString text(DownLoadWidget* row, const char* label)
{
    return row->findChild<QLabel*>(QLatin1String(label))->text();
}

QPushButton* button(DownLoadWidget* row, const char* name)
{
    return row->findChild<QPushButton*>(QLatin1String(name));
}

// A finished download of name, its file of 10 bytes on disk.
QJsonObject finished(const QString& name)
{
    const QString path = DOWNLOAD_DIR + QLatin1Char('/') + name;
    DownloadTestHost::writeSparse(path, 10, QByteArray("0123456789"));
    return {{KEY_FILE_NAME, path},
            {KEY_FILE_URL, QStringLiteral("http://127.0.0.1:9/") + name},
            {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
            {KEY_FILE_TOTAL_BYTE, QStringLiteral("10")}};
}

} // namespace

class tst_DownloadList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void downloadGoesOnWhileScrolledAway();
    void deletedRowMakesRoom();
    void playLeavesTheList();
    void focusLeavesAHandedOnRow();

private:
    // A shown list of count finished downloads, "0.mp4" the lowest.
    void makeList(int count);

    DownloadTestHost m_host;
    std::unique_ptr<DownloadList> m_list;
};

void tst_DownloadList::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_host.start(), qPrintable(m_host.demo().errorString()));
}

void tst_DownloadList::init()
{
    m_host.reset();
}

void tst_DownloadList::cleanup()
{
    m_list.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void tst_DownloadList::makeList(int count)
{
    m_list = std::make_unique<DownloadList>();
    m_list->resize(900, 600);
    for (int i = 0; i < count; ++i)
        m_list->addStored(finished(QStringLiteral("%1.mp4").arg(i)));
    m_list->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_list.get()));
}

void tst_DownloadList::downloadGoesOnWhileScrolledAway()
{
    makeList(40);
    const QByteArray bytes = DownloadTestHost::randomBytes(400000);
    const QString url = m_host.serveThrottled("away", bytes, 200 * 1024);
    m_list->addNew({{KEY_TITLE, "away"}, {KEY_VIDEO, url}});
    QCOMPARE(m_list->count(), 41);
    DownLoadWidget* row = m_list->row(0);
    QVERIFY(row);
    const QString partial = row->fileName();
    QCOMPARE(row->state(), int(DownLoadWidget::StateDownloading));

    // Its row shows another download down the list while this one goes on.
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
    for (DownLoadWidget* shown : m_list->rows())
        QVERIFY(shown->fileName() != partial);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(partial).size() > 0, kWait);
    DownloadEntry* entry = m_list->entry(0);
    QTRY_VERIFY_WITH_TIMEOUT(entry->shown().speed.endsWith(QLatin1String("/S")), kWait);

    // Back on top, a row shows its progress and stops it.
    row = m_list->row(0);
    QCOMPARE(row->fileName(), partial);
    QVERIFY(text(row, "demandCount").endsWith(QLatin1String("/S")));
    button(row, "start")->click();
    QCOMPARE(row->state(), int(DownLoadWidget::StatePaused));
    QCOMPARE(text(row, "demandCount"), QStringLiteral("0 KB/S"));

    // Resumed and scrolled away again, it finishes there.
    m_host.demo().server().clearFaults();
    button(row, "start")->click();
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
    QTRY_COMPARE_WITH_TIMEOUT(entry->state(), int(DownloadEntry::StateFinished), kWait);
    row = m_list->row(0);
    QCOMPARE(row->state(), int(DownLoadWidget::StateFinished));
    QCOMPARE(row->fileName(), DownloadNames::finalName(partial));
    QVERIFY(button(row, "open")->isEnabled());
    QCOMPARE(DownloadTestHost::readFile(row->fileName()), bytes);
}

void tst_DownloadList::deletedRowMakesRoom()
{
    makeList(30);
    const int before = m_list->rows().size();
    DownLoadWidget* row = m_list->row(1);
    const QString gone = row->fileName();
    QCOMPARE(QFileInfo(gone).fileName(), QStringLiteral("28.mp4"));
    button(row, "deleteFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_list->count(), 29, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(gone), kWait);
    // The row below takes its place; the list has as many rows as before.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(m_list->row(1)->fileName()).fileName(), QStringLiteral("27.mp4"), kWait);
    QCOMPARE(QFileInfo(m_list->row(0)->fileName()).fileName(), QStringLiteral("29.mp4"));
    QCOMPARE(m_list->rows().size(), before);
    QCOMPARE(QFileInfo(m_list->row(28)->fileName()).fileName(), QStringLiteral("0.mp4"));
}

void tst_DownloadList::playLeavesTheList()
{
    makeList(20);
    QSignalSpy play(m_list.get(), &DownloadList::sendLocalPlay);
    DownLoadWidget* row = m_list->row(15);
    const QString file = row->fileName();
    button(row, "start")->click();
    QCOMPARE(play.size(), 1);
    QCOMPARE(play.first().first().toString(), file);
}

void tst_DownloadList::focusLeavesAHandedOnRow()
{
    makeList(30);
    QApplication::setActiveWindow(m_list.get());
    DownLoadWidget* row = m_list->row(0);
    QPushButton* remove = button(row, "deleteFile");
    remove->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(remove->hasFocus(), kWait);
    // The row now shows another download: a key pressed next deletes nothing.
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
    QVERIFY(row->entry() == nullptr || QFileInfo(row->fileName()).fileName() != QStringLiteral("29.mp4"));
    QVERIFY(!remove->hasFocus());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_list.get(), Qt::Key_Space);
    QCOMPARE(m_list->count(), 30);
}

ORVANTO_TEST_MAIN(tst_DownloadList)
#include "tst_downloadlist.moc"
