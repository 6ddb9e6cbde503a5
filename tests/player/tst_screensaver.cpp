/*
 * Checks the ScreenSaver singleton against a fake org.freedesktop.ScreenSaver service on the
 * private session bus. FakeScreenSaver is exported on a second named connection and runs in its
 * own thread, so ScreenSaver's blocking calls really cross the bus and are answered while the test
 * thread waits. It records only calls whose sender is this program's default session connection,
 * and it tracks outstanding cookies so that balanced and unknown releases can be told apart.
 * Before every test, init passes a null backend to ScreenSaver and clears the fake. The tests then
 * drive disable and enable directly, take the service away and bring it back, and connect a real
 * AVPlayer's started and stopped signals.
 */
#include "platform/screensaverbackend.h"
#include "player_support/screensaver.h"
#include "testclip.h"
#include "testsupport.h"

#include <QtAV/AVPlayer.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

namespace {

// org.freedesktop.ScreenSaver as a desktop offers it, on its own bus connection and thread
// so that the client's blocking calls really travel over the session bus. Other test
// programs on the same bus may call it too; only this program's calls are recorded.
class FakeScreenSaver : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // client is the unique bus name whose calls are recorded; calls from any other sender are
    // answered but ignored.
    explicit FakeScreenSaver(const QString& client) : m_client(client) {}

    QStringList calls() const
    {
        // The slots run on m_thread while the test thread reads, so every access goes through
        // m_mutex.
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    int held() const
    {
        QMutexLocker lock(&m_mutex);
        return m_held.size();
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_calls.clear();
        m_held.clear();
    }

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        QMutexLocker lock(&m_mutex);
        Q_UNUSED(application)
        if (message().service() != m_client)
            return ++m_lastCookie;
        // An empty reason is recorded under a different name, so a call without a reason makes the
        // expected call lists fail.
        m_calls << (reason.isEmpty() ? QStringLiteral("Inhibit without reason") : QStringLiteral("Inhibit"));
        m_held << ++m_lastCookie;
        return m_lastCookie;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker lock(&m_mutex);
        if (message().service() != m_client)
            return;
        // removeOne succeeds only for a cookie handed out and not yet released; a double release
        // or a made-up cookie shows up as "UnInhibit unknown".
        m_calls << (m_held.removeOne(cookie) ? QStringLiteral("UnInhibit") : QStringLiteral("UnInhibit unknown"));
    }

private:
    const QString m_client;
    mutable QMutex m_mutex;
    QStringList m_calls;
    QList<uint> m_held;
    // Pre-incremented before use, so the first cookie handed out is 101.
    uint m_lastCookie = 100;
};

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
// The name under which the fake's connection is opened; cleanupTestCase and noServiceKeepsPlaying
// reopen it by this name.
const QString kConnection = QStringLiteral("fake-screensaver");

} // namespace

class tst_ScreenSaver : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void balanced_data();
    void balanced();

    void noServiceKeepsPlaying();
    void playerKeepsDisplayAwake();

private:
    QThread m_thread;
    FakeScreenSaver* m_fake = nullptr;
};

void tst_ScreenSaver::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the tests run on a private session bus");
    // The default session connection's unique name is the sender the fake records.
    m_fake = new FakeScreenSaver(QDBusConnection::sessionBus().baseService());
    // Moved and started before registration, so bus calls to the fake are handled in m_thread
    // rather than in the test thread that is blocked on them.
    m_fake->moveToThread(&m_thread);
    m_thread.start();
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection);
    QVERIFY(bus.isConnected());
    QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), m_fake, QDBusConnection::ExportAllSlots));
    // Another test program may hold the name for a moment.
    QElapsedTimer waited;
    waited.start();
    // Retries every 100 ms for up to 60 s.
    while (!bus.registerService(kService) && waited.elapsed() < 60000)
        QTest::qWait(100);
    // Proves that this connection, not another program, now owns the name.
    QVERIFY(bus.interface()->serviceOwner(kService).value() == bus.baseService());
}

void tst_ScreenSaver::cleanupTestCase()
{
    QDBusConnection bus(kConnection);
    bus.unregisterService(kService);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    QDBusConnection::disconnectFromBus(kConnection);
    // The thread is stopped before the fake is deleted, so no slot can run during its destruction.
    m_thread.quit();
    m_thread.wait(10000);
    delete m_fake;
}

void tst_ScreenSaver::init()
{
    // Resets the backend and the fake's record, so each test starts from no hold and no calls.
    ScreenSaver::instance().setBackend(nullptr);
    m_fake->clear();
}

void tst_ScreenSaver::balanced_data()
{
    QTest::addColumn<QString>("steps"); // d = a player starts (disable), e = one stops (enable)
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QList<bool>>("inhibitedAfterEach");
    // Example "ddee": the first d inhibits, the second only counts, the first e keeps the hold,
    // and the second releases it, giving exactly one Inhibit and one UnInhibit.
    QTest::newRow("one player") << "de" << QStringList{"Inhibit", "UnInhibit"} << QList<bool>{true, false};
    QTest::newRow("two players overlap") << "ddee" << QStringList{"Inhibit", "UnInhibit"}
                                         << QList<bool>{true, true, true, false};
    QTest::newRow("stop without start") << "e" << QStringList{} << QList<bool>{false};
    // The stray e must neither call the service nor leave a debt, so the next d still inhibits and
    // the final e releases.
    QTest::newRow("extra stop then play") << "ede" << QStringList{"Inhibit", "UnInhibit"}
                                          << QList<bool>{false, true, false};
    QTest::newRow("play again after the end") << "dede" << QStringList{"Inhibit", "UnInhibit", "Inhibit", "UnInhibit"}
                                              << QList<bool>{true, false, true, false};
}

void tst_ScreenSaver::balanced()
{
    QFETCH(QString, steps);
    QFETCH(QStringList, calls);
    QFETCH(QList<bool>, inhibitedAfterEach);
    ScreenSaver& saver = ScreenSaver::instance();
    for (int i = 0; i < steps.size(); ++i) {
        if (steps.at(i) == QLatin1Char('d'))
            saver.disable();
        else
            saver.enable();
        QCOMPARE(saver.isInhibited(), inhibitedAfterEach.at(i));
        // After every step the fake's outstanding cookies must match isInhibited: one while
        // inhibited, none otherwise.
        QCOMPARE(m_fake->held(), inhibitedAfterEach.at(i) ? 1 : 0);
    }
    QCOMPARE(m_fake->calls(), calls);
}

void tst_ScreenSaver::noServiceKeepsPlaying()
{
    QDBusConnection bus(kConnection);
    // Without the name the Inhibit call fails; earlier messages are taken first so that only this
    // failure is inspected.
    QVERIFY(bus.unregisterService(kService));
    ScreenSaver& saver = ScreenSaver::instance();
    orvanto::test::takeMessages();
    saver.disable();
    // The failed start still counts as a player, as the sequence below shows.
    QVERIFY(!saver.isInhibited());
    const QStringList messages = orvanto::test::takeMessages();
    QVERIFY2(!messages.filter(QStringLiteral("Failed to enable screen saver (0)")).isEmpty(),
             qPrintable(messages.join('\n')));

    // The service comes back while the first player still plays: a second player's start
    // takes the inhibition that the first one could not get.
    QVERIFY(bus.registerService(kService));
    // With two players counted, the first enable keeps the hold and only the second releases it.
    saver.disable();
    QVERIFY(saver.isInhibited());
    saver.enable();
    QVERIFY(saver.isInhibited());
    saver.enable();
    QVERIFY(!saver.isInhibited());
    // Both starts were matched by stops, although only the second start reached the service.
    QCOMPARE(saver.activePlayers(), 0);
    QCOMPARE(m_fake->calls(), (QStringList{"Inhibit", "UnInhibit"}));

    // After every player has stopped, the next start inhibits again.
    saver.disable();
    QVERIFY(saver.isInhibited());
    saver.enable();
    QCOMPARE(m_fake->calls(), (QStringList{"Inhibit", "UnInhibit", "Inhibit", "UnInhibit"}));
}

void tst_ScreenSaver::playerKeepsDisplayAwake()
{
    QTemporaryDir media;
    const QString clip = media.filePath(QStringLiteral("clip.mp4"));
    orvanto::test::TestClip oneSecond;
    oneSecond.size = QSize(160, 120);
    oneSecond.seconds = 1;
    QVERIFY(oneSecond.make(clip));
    // As the player widgets do it: a start keeps the display awake, every stop lets it sleep.
    QtAV::AVPlayer player;
    // Connected like the player widgets connect them: started disables the saver and stopped
    // enables it.
    connect(&player, &QtAV::AVPlayer::started, &ScreenSaver::instance(), &ScreenSaver::disable);
    connect(&player, &QtAV::AVPlayer::stopped, &ScreenSaver::instance(), &ScreenSaver::enable);
    QSignalSpy started(&player, &QtAV::AVPlayer::started);
    QSignalSpy stopped(&player, &QtAV::AVPlayer::stopped);
    player.play(clip);
    QVERIFY(started.wait(15000));
    QCOMPARE(m_fake->held(), 1);
    // The fake's hold must be released by the stop at the natural end of the clip, not by an
    // explicit stop.
    QVERIFY(stopped.wait(15000)); // plays to its end
    QCOMPARE(m_fake->held(), 0);
    QCOMPARE(m_fake->calls(), (QStringList{"Inhibit", "UnInhibit"}));
}

ORVANTO_TEST_MAIN(tst_ScreenSaver)
#include "tst_screensaver.moc"
