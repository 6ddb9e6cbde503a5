/*
 * Exercises the platform's data protection against a private Secret Service started in
 * initTestCase. protectNow seals bytes into a blob, and unprotectNow opens it. The tests check the
 * blob's size and freshness, that damaged blobs fail as NotVerified, and how a failing key source,
 * a paused service and an emptied key store are reported. They also check that several processes
 * racing for the first key end up sharing one. initTestCase must run first: it starts the service,
 * protects a fixed string into m_blob and expects exactly one key. Started with kChildSwitch, the
 * same executable runs as a child client instead of the tests.
 */
#include "platform/dataprotection.h"
#include "privatesecretservice.h"
#include "protectnow.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

// Registered so the failure kind can be a column in keySourceFails_data.
Q_DECLARE_METATYPE(platform::ProtectionFailure)

using orvanto::test::protectNow;
using orvanto::test::unprotectNow;

namespace {

// firstKeyOfClientsAtOnce passes this switch followed by the go path and the plain text, giving
// argc 4, which is what main checks for.
constexpr const char* kChildSwitch = "--protect-as-child";

// A second client: waits until the file `go` exists, protects `plain` and prints the blob in
// Base64 (or "failed").
int protectAsChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString go = QString::fromLocal8Bit(argv[2]);
    const QByteArray plain(argv[3]);
    // Exit code 2 marks a child that never saw go within 30 s, kept apart from 1 for a failed
    // protect.
    if (!QTest::qWaitFor([&] { return QFile::exists(go); }, 30000))
        return 2;
    const platform::ProtectedData made = protectNow(plain);
    // The parent reads this single line from standard output, trims it and decodes it from Base64,
    // so it must be the only output.
    std::printf("%s\n", made.ok ? made.data.toBase64().constData() : "failed");
    return made.ok ? 0 : 1;
}

} // namespace

// Runs against a Secret Service of its own, which it empties and stops.
class tst_DataProtection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void tampered_data();
    void tampered();
    void keySourceFails_data();
    void keySourceFails();
    void serviceDoesNotAnswer();
    void noKeyYet();
    void firstKeyOfClientsAtOnce();

private:
    // Started in initTestCase; keyCount and clearKeys let the tests see and reset the keys it
    // holds.
    PrivateSecretService m_service;
    // Reused by tampered, keySourceFails, serviceDoesNotAnswer and noKeyYet; once noKeyYet has
    // replaced the key, it no longer opens.
    QByteArray m_blob; // protected "geheim-密码"
};

void tst_DataProtection::initTestCase()
{
    orvanto::test::installGuard();
    QString error;
    // Without the service no test can work, so a failed start ends the run with its error text.
    QVERIFY2(m_service.start(&error), qPrintable(error));
    orvanto::test::addSecret(QStringLiteral("geheim-密码"));
    const platform::ProtectedData made = protectNow(QStringLiteral("geheim-密码").toUtf8());
    QVERIFY2(made.ok, qPrintable(made.error));
    m_blob = made.data;
    // Protecting for the first time made the service's first key, so exactly one must exist now.
    QCOMPARE(m_service.keyCount(), 1);
}

void tst_DataProtection::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    // Even empty input gives a full blob: 1 + 12 + 0 + 16 = 29 bytes.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii") << QByteArray("s3cret-pass");
    QTest::newRow("chinese") << QStringLiteral("密码一二三").toUtf8();
    QTest::newRow("binary") << QByteArray("\0\x01\xff\x7f", 4);
    QTest::newRow("long") << QByteArray(5000, 'x');
}

void tst_DataProtection::roundTrip()
{
    QFETCH(QByteArray, plain);
    const platform::ProtectedData blob = protectNow(plain);
    QVERIFY2(blob.ok, qPrintable(blob.error));
    // One leading byte, a 12-byte nonce, ciphertext as long as the input and a 16-byte tag; for
    // "ascii" (11 bytes) that is 40 bytes.
    QCOMPARE(blob.data.size(), 1 + 12 + plain.size() + 16);
    // Shorter inputs could turn up in random bytes by chance, so only inputs of 4 bytes or more
    // are checked for not appearing in clear.
    if (plain.size() >= 4)
        QVERIFY(!blob.data.contains(plain));
    // A fresh nonce every time: the same bytes never give the same blob.
    QVERIFY(protectNow(plain).data != blob.data);

    const platform::ProtectedData back = unprotectNow(blob.data);
    QVERIFY2(back.ok, qPrintable(back.error));
    QCOMPARE(back.data, plain);
}

void tst_DataProtection::tampered_data()
{
    QTest::addColumn<int>("flipAt"); // -1: no flip
    QTest::addColumn<int>("keep");   // bytes kept, -1: all
    QTest::newRow("version") << 0 << -1;
    // Bytes 1 to 12 hold the nonce.
    QTest::newRow("nonce") << 5 << -1;
    // The header and nonce fill bytes 0 to 12, so byte 14 is inside the ciphertext of the 13 UTF-8
    // bytes of m_blob's text.
    QTest::newRow("ciphertext") << 14 << -1;
    // m_blob is already set here because initTestCase runs before any data function; its last byte
    // is in the tag.
    QTest::newRow("tag") << m_blob.size() - 1 << -1;
    // Dropping one byte leaves the tag short.
    QTest::newRow("truncated") << -1 << m_blob.size() - 1;
    // Keeping 13 bytes leaves the header and nonce with no ciphertext and no tag.
    QTest::newRow("header only") << -1 << 13;
    QTest::newRow("empty") << -1 << 0;
}

void tst_DataProtection::tampered()
{
    QFETCH(int, flipAt);
    QFETCH(int, keep);
    QByteArray blob = keep < 0 ? m_blob : m_blob.left(keep);
    if (flipAt >= 0)
        blob[flipAt] = char(blob.at(flipAt) ^ 0x01);
    const platform::ProtectedData back = unprotectNow(blob);
    QVERIFY(!back.ok);
    QVERIFY(back.data.isEmpty());
    // Every kind of damage, altered or cut short, is reported the same way and yields no partial
    // plaintext.
    QCOMPARE(back.failure, platform::ProtectionFailure::NotVerified);
}

void tst_DataProtection::keySourceFails_data()
{
    QTest::addColumn<platform::ProtectionFailure>("failure");
    QTest::newRow("no service") << platform::ProtectionFailure::Unavailable;
    QTest::newRow("no key") << platform::ProtectionFailure::NoKey;
}

void tst_DataProtection::keySourceFails()
{
    QFETCH(platform::ProtectionFailure, failure);
    // The installed source stands in for the real key lookup, so unprotectNow receives the chosen
    // failure without asking the service.
    platform::setDataProtectionKeySource([failure](bool) {
        platform::DataProtectionKey key;
        key.failure = failure;
        key.error = QStringLiteral("as the test says");
        return key;
    });
    const platform::ProtectedData back = unprotectNow(m_blob);
    // An empty function brings back the real source; resetting before the checks keeps a failing
    // QVERIFY, which returns early, from leaving the fake in place.
    platform::setDataProtectionKeySource({});
    QVERIFY(!back.ok);
    QVERIFY(back.data.isEmpty());
    QCOMPARE(back.failure, failure);
    // The real key is still there and still opens what it protected.
    QCOMPARE(unprotectNow(m_blob).data, QStringLiteral("geheim-密码").toUtf8());
}

void tst_DataProtection::serviceDoesNotAnswer()
{
    // While paused, the service does not answer, so each call waits out its own bound.
    m_service.pause();
    QElapsedTimer clock;
    clock.start();
    const platform::ProtectedData made = protectNow("abcd");
    const platform::ProtectedData back = unprotectNow(m_blob);
    const qint64 waited = clock.elapsed();
    // Resumed before any check, so a failure here cannot leave the service paused for the tests
    // after it.
    m_service.resume();
    QVERIFY(!made.ok);
    QCOMPARE(made.failure, platform::ProtectionFailure::Unavailable);
    QCOMPARE(back.failure, platform::ProtectionFailure::Unavailable);
    // Each gave up at its bound, well before the bus's own time-out of 25 s.
    QVERIFY2(waited >= 2 * platform::secretServiceWaitMs() - 100, qPrintable(QString::number(waited)));
    // Back from its stop, the service answers again, with the same key.
    QCOMPARE(unprotectNow(m_blob).data, QStringLiteral("geheim-密码").toUtf8());
    // The pause did not cause a second key to be made.
    QCOMPARE(m_service.keyCount(), 1);
}

void tst_DataProtection::noKeyYet()
{
    // Removing every key leaves the service running but empty.
    QVERIFY(m_service.clearKeys());
    // The service answers and holds no key: that is not a missing service.
    const platform::ProtectedData back = unprotectNow(m_blob);
    QVERIFY(!back.ok);
    QCOMPARE(back.failure, platform::ProtectionFailure::NoKey);
    QCOMPARE(m_service.keyCount(), 0); // opening makes no key

    const platform::ProtectedData made = protectNow("after a reset");
    QVERIFY2(made.ok, qPrintable(made.error));
    // Protecting with no key present makes a new one.
    QCOMPARE(m_service.keyCount(), 1);
    QCOMPARE(unprotectNow(made.data).data, QByteArray("after a reset"));
    // What the old key protected does not open with the new one.
    QCOMPARE(unprotectNow(m_blob).failure, platform::ProtectionFailure::NotVerified);
}

void tst_DataProtection::firstKeyOfClientsAtOnce()
{
    // Clients started together, all finding no key; each round begins with none.
    constexpr int kClients = 4;
    constexpr int kRounds = 3;
    // Several rounds, each starting from an empty store, give a race that may not show on one try
    // more chances to appear.
    for (int round = 0; round < kRounds; ++round) {
        QVERIFY(m_service.clearKeys());
        // A fresh folder each round guarantees go does not exist until it is written below.
        QTemporaryDir dir;
        const QString go = dir.filePath(QStringLiteral("go"));
        std::vector<std::unique_ptr<QProcess>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<QProcess>());
            clients.back()->start(QCoreApplication::applicationFilePath(),
                                  {QLatin1String(kChildSwitch), go, QStringLiteral("client-%1").arg(i)});
            // All clients are running before go exists, so they are all waiting at the same point.
            QVERIFY(clients.back()->waitForStarted(10000));
        }
        // Creating go releases every child at once; the temporary file object closes at the end of
        // the statement.
        QFile(go).open(QIODevice::WriteOnly);
        for (int i = 0; i < kClients; ++i) {
            QProcess& client = *clients[size_t(i)];
            // Up to 60 s for each child, which covers its own 30 s wait for go.
            QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, 60000);
            // Output is read before the exit code is checked, so a decoding problem and a failed
            // child are told apart by the checks that follow.
            const QByteArray blob = QByteArray::fromBase64(client.readAllStandardOutput().trimmed());
            QVERIFY2(client.exitCode() == 0, client.readAllStandardError().constData());
            // What each protected opens with the key the service holds.
            const platform::ProtectedData back = unprotectNow(blob);
            QVERIFY2(back.ok, qPrintable(QStringLiteral("round %1, client %2: %3").arg(round).arg(i).arg(back.error)));
            QCOMPARE(back.data, QStringLiteral("client-%1").arg(i).toUtf8());
        }
        // However the clients raced, the round ends with a single key, the one every client's blob
        // just opened with.
        QCOMPARE(m_service.keyCount(), 1);
    }
}

int main(int argc, char** argv)
{
    // A child run needs exactly four arguments with the switch first; it returns before
    // prepareEnvironment and before any test object exists.
    if (argc == 4 && qstrcmp(argv[1], kChildSwitch) == 0)
        return protectAsChild(argc, argv);
    ::orvanto::test::prepareEnvironment();
    QCoreApplication app(argc, argv);
    int result = 0;
    {
        // The inner scope ends the test object's life, and with it m_service's, before finish
        // runs.
        tst_DataProtection tc;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&tc, argc, argv);
    }
    return ::orvanto::test::finish(result);
}

#include "tst_dataprotection.moc"
