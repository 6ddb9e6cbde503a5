// The details page with video and stream addresses that are no network address: the page
// shows with the player's error text, and nothing is opened, played or read.

#include "constants.h"
#include "mainWidget/alldetailswidget.h"
#include "mainWidget/detailswidget.h"
#include "player/qtavplaywidget.h"
#include "testsupport.h"

#include <QJsonObject>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>

#include <memory>
#include <sys/stat.h>

// Each row gives the details page one address that is not a network address, either as the
// on-demand video or as all three live desktop streams, and checks that the player only reports an
// error.
class tst_DetailsAddresses : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refused_data();
    void refused();
};

void tst_DetailsAddresses::initTestCase()
{
    orvanto::test::installGuard();
}

void tst_DetailsAddresses::refused_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("address");
    const QString home = orvanto::test::homeDir();
    const QString fifo = home + QStringLiteral("/stream.fifo");
    // mkfifo returns 0 only when it has made the node, so the FIFO rows below always point at a
    // real named pipe.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString local = home + QStringLiteral("/lesson.mp4");
    // Creates the local file empty, so the file-address and bare-path rows name a file that
    // exists.
    QFile(local).open(QIODevice::WriteOnly);
    // Each of the six addresses is added once per kind, giving rows such as "on demand, FIFO" and
    // "live, FIFO".
    for (const bool live : {false, true}) {
        const char* kind = live ? "live, " : "on demand, ";
        QTest::addRow("%sfile address", kind) << live << QUrl::fromLocalFile(local).toString();
        QTest::addRow("%sbare path", kind) << live << local;
        QTest::addRow("%sdevice", kind) << live << QStringLiteral("/dev/zero");
        QTest::addRow("%sFIFO", kind) << live << fifo;
        QTest::addRow("%sconcat", kind) << live << QStringLiteral("concat:%1|%1").arg(local);
        QTest::addRow("%sno host", kind) << live << QStringLiteral("http:/dev/zero");
    }
}

void tst_DetailsAddresses::refused()
{
    QFETCH(bool, live);
    QFETCH(QString, address);

    QScrollArea window;
    window.setWidgetResizable(true);
    auto* page = new AllDetailsWidget();
    window.setWidget(page);
    window.resize(1300, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* player = page->findChild<QtAVPlayWidget*>(QStringLiteral("playWid"));
    // The player is made after the page shows, so this waits for it before any record is loaded.
    QVERIFY(QTest::qWaitFor([player] { return player->player() != nullptr; }, 10000));

    QJsonObject record{{KEY_TITLE, QStringLiteral("课程")}, {KEY_ID, QStringLiteral("1")}};
    if (live) {
        record.insert(KEY_IS_LIVE_WIDGET, VALUE_TRUE);
        // The same address goes under all three quality keys, so whichever button is pressed gets
        // it.
        for (const QString& key : {KEY_DESKTOP_HIGH, KEY_DESKTOP_MEDIUM, KEY_DESKTOP_LOW})
            record.insert(key, address);
    } else {
        record.insert(KEY_VIDEO, address);
    }
    page->resetDataJson(record);
    if (live) {
        // Clicks all three quality buttons, so every stream address is tried.
        for (const char* name : {"btnVideoLow", "btnVideoMedium", "btnVideoHigh"})
            QTest::mouseClick(page->findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    }
    QVERIFY(player->isVisible());
    // Compared through the same tr call, so the check holds whatever translation is loaded.
    QCOMPARE(player->windowTitle(), QtAVPlayWidget::tr("Invalid meida"));
    // An empty current file means nothing was opened.
    QCOMPARE(player->currentFile(), QString());
    QVERIFY(!player->isPlaying());
}

ORVANTO_TEST_MAIN(tst_DetailsAddresses)
#include "tst_detailsaddresses.moc"
