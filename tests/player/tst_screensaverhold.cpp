// The screen saver hold of real player widgets: one hold while any widget plays, released
// exactly once when the last one ends or stops, also across repeat passes.

#include "platform/screensaverbackend.h"
#include "player/qtavplaywidget.h"
#include "player_support/screensaver.h"
#include "playwidgettesthost.h"

#include <QtAV/AVPlayer.h>

#include <QAction>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace QtAV;

namespace {

// Shared by the test and the backend that ScreenSaver owns; held is inhibits minus uninhibits.
struct Calls {
    int inhibits = 0;
    int uninhibits = 0;
    int held = 0;
};

// Counts what the widgets ask of the desktop.
class CountingBackend : public platform::ScreenSaverBackend
{
public:
    // The shared pointer keeps the counts alive however long ScreenSaver keeps the backend, so the
    // test reads them directly.
    explicit CountingBackend(std::shared_ptr<Calls> calls) : m_calls(std::move(calls)) {}
    bool inhibit(const QString&, const QString&, quint32* cookie) override
    {
        ++m_calls->inhibits;
        ++m_calls->held;
        *cookie = quint32(m_calls->inhibits);
        return true;
    }
    bool uninhibit(quint32) override
    {
        ++m_calls->uninhibits;
        --m_calls->held;
        return true;
    }

private:
    std::shared_ptr<Calls> m_calls;
};

// Exposes the protected repeat controls, so the test sets repeat the way a user would.
struct RepeatProbe : QtAVPlayWidget {
    using QtAVPlayWidget::QtAVPlayWidget;
    using PlayWidgetCore::m_repeatBox;
    using PlayWidgetCore::m_repeatEnableAction;
};
using Host = PlayWidgetHost<RepeatProbe>;

} // namespace

class tst_ScreenSaverHold : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void oneHoldWhilePlaying_data();
    void oneHoldWhilePlaying();

private:
    QTemporaryDir m_dir;
    std::shared_ptr<Calls> m_calls;
};

void tst_ScreenSaverHold::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    QVERIFY(makeTestClip(m_dir.filePath("short.mp4"), 1, true));
    QVERIFY(makeTestClip(m_dir.filePath("long.mp4"), 4, true));
}

void tst_ScreenSaverHold::init()
{
    // Fresh counts and a fresh backend for each data row, so every row starts with no hold.
    m_calls = std::make_shared<Calls>();
    ScreenSaver::instance().setBackend(std::make_unique<CountingBackend>(m_calls));
}

void tst_ScreenSaverHold::cleanupTestCase()
{
    // Leaves ScreenSaver without the counting backend once all rows have run.
    ScreenSaver::instance().setBackend(nullptr);
}

void tst_ScreenSaverHold::oneHoldWhilePlaying_data()
{
    QTest::addColumn<bool>("twoWidgets");
    QTest::addColumn<int>("repeat");     // passes after the first
    QTest::addColumn<bool>("stop");      // stopped by the user instead of its end

    QTest::newRow("one widget, end") << false << 0 << false;
    QTest::newRow("one widget, stop") << false << 0 << true;
    QTest::newRow("one widget, repeat to the end") << false << 2 << false;
    QTest::newRow("one widget, stop during a repeat") << false << 2 << true;
    QTest::newRow("two widgets, the short one ends first") << true << 0 << false;
    QTest::newRow("two widgets, one stops first") << true << 0 << true;
    QTest::newRow("two widgets, the repeating one ends first") << true << 1 << false;
}

void tst_ScreenSaverHold::oneHoldWhilePlaying()
{
    QFETCH(bool, twoWidgets);
    QFETCH(int, repeat);
    QFETCH(bool, stop);

    Host first;
    QVERIFY(first.waitReady());
    AVPlayer* firstPlayer = first.player->player();
    if (repeat > 0) {
        // The pass count is set before repeat is switched on.
        first.player->m_repeatBox->setValue(repeat);
        first.player->m_repeatEnableAction->setChecked(true);
    }
    QSignalSpy firstStarted(firstPlayer, &AVPlayer::started);
    QSignalSpy firstStopped(firstPlayer, &AVPlayer::stopped);
    std::unique_ptr<Host> second;
    AVPlayer* secondPlayer = nullptr;
    if (twoWidgets) {
        second = std::make_unique<Host>();
        QVERIFY(second->waitReady());
        secondPlayer = second->player->player();
        second->player->play(m_dir.filePath("long.mp4"));
        // The second widget already plays before the first starts, so the check below requires
        // that the first start adds no second hold.
        QTRY_VERIFY_WITH_TIMEOUT(secondPlayer->isPlaying(), 10000);
    }
    first.player->play(m_dir.filePath("short.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(firstPlayer->isPlaying(), 10000);
    QCOMPARE(m_calls->held, 1);

    if (stop) {
        if (repeat > 0)
            QTRY_VERIFY_WITH_TIMEOUT(firstStarted.count() >= 2, 10000);
        firstPlayer->stop();
    }
    // The timeout grows with the passes, e.g. repeat 2 allows 30000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!firstPlayer->isPlaying(), 10000 * (repeat + 1));
    if (!stop)
        QCOMPARE(firstStopped.count(), repeat + 1);
    QCOMPARE(firstPlayer->repeat(), 0);
    // the other widget still plays: the display stays awake
    QCOMPARE(m_calls->held, twoWidgets ? 1 : 0);
    if (twoWidgets) {
        QVERIFY(secondPlayer->isPlaying());
        // The four-second clip ends on its own; only then may the hold go.
        QTRY_VERIFY_WITH_TIMEOUT(!secondPlayer->isPlaying(), 20000);
        QCOMPARE(m_calls->held, 0);
    }
    QCOMPARE(m_calls->inhibits, 1);
    QCOMPARE(m_calls->uninhibits, 1);
    QCOMPARE(ScreenSaver::instance().activePlayers(), 0);
}

ORVANTO_TEST_MAIN(tst_ScreenSaverHold)
#include "tst_screensaverhold.moc"
