#include "platform/dataprotection.h"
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
    const platform::ProtectedData made = platform::protectData("s3cret-pass");
    QVERIFY(!made.ok);
    QVERIFY(made.data.isEmpty());
    QVERIFY(!made.error.isEmpty());

    // A blob of the right shape cannot be opened either.
    const platform::ProtectedData back = platform::unprotectData(QByteArray(1, 1) + QByteArray(40, 'x'));
    QVERIFY(!back.ok);
    QVERIFY(!back.error.isEmpty());
}

ORVANTO_TEST_MAIN(tst_DataProtectionNoBus)
#include "tst_dataprotectionnobus.moc"
