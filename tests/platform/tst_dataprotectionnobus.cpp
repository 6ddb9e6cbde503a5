#include "platform/dataprotection.h"
#include "protectnow.h"
#include "testsupport.h"

#include <QCoreApplication>

// Without a reachable Secret Service nothing may be protected, and nothing may hang.
class tst_DataProtectionNoBus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        orvanto::test::installGuard();
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvanto-no-bus");
    }
    void protectFails();
};

void tst_DataProtectionNoBus::protectFails()
{
    const platform::ProtectedData made = orvanto::test::protectNow("s3cret-pass");
    QVERIFY(!made.ok);
    QVERIFY(made.data.isEmpty());
    QVERIFY(!made.error.isEmpty());
    QCOMPARE(made.failure, platform::ProtectionFailure::Unavailable);

    // A blob of the right shape cannot be opened either.
    const platform::ProtectedData back = orvanto::test::unprotectNow(QByteArray(1, 1) + QByteArray(40, 'x'));
    QVERIFY(!back.ok);
    QCOMPARE(back.failure, platform::ProtectionFailure::Unavailable);
}

ORVANTO_TEST_MAIN(tst_DataProtectionNoBus)
#include "tst_dataprotectionnobus.moc"
