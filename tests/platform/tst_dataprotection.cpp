#include "platform/dataprotection.h"
#include "testsupport.h"

#include <QCoreApplication>

// Runs against the real Secret Service of the test session.
class tst_DataProtection : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void tampered_data();
    void tampered();
    void keySourceFails();

private:
    QByteArray m_blob; // protected "geheim-密码"
};

void tst_DataProtection::initTestCase()
{
    orvanto::test::installGuard();
    orvanto::test::addSecret(QStringLiteral("geheim-密码"));
    const platform::ProtectedData made = platform::protectData(QStringLiteral("geheim-密码").toUtf8());
    QVERIFY2(made.ok, qPrintable(made.error));
    m_blob = made.data;
}

void tst_DataProtection::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii") << QByteArray("s3cret-pass");
    QTest::newRow("chinese") << QStringLiteral("密码一二三").toUtf8();
    QTest::newRow("binary") << QByteArray("\0\x01\xff\x7f", 4);
    QTest::newRow("long") << QByteArray(5000, 'x');
}

void tst_DataProtection::roundTrip()
{
    QFETCH(QByteArray, plain);
    const platform::ProtectedData blob = platform::protectData(plain);
    QVERIFY2(blob.ok, qPrintable(blob.error));
    QCOMPARE(blob.data.size(), 1 + 12 + plain.size() + 16);
    if (plain.size() >= 4)
        QVERIFY(!blob.data.contains(plain));
    // A fresh nonce every time: the same bytes never give the same blob.
    QVERIFY(platform::protectData(plain).data != blob.data);

    const platform::ProtectedData back = platform::unprotectData(blob.data);
    QVERIFY2(back.ok, qPrintable(back.error));
    QCOMPARE(back.data, plain);
}

void tst_DataProtection::tampered_data()
{
    QTest::addColumn<int>("flipAt"); // -1: no flip
    QTest::addColumn<int>("keep");   // bytes kept, -1: all
    QTest::newRow("version") << 0 << -1;
    QTest::newRow("nonce") << 5 << -1;
    QTest::newRow("ciphertext") << 14 << -1;
    QTest::newRow("tag") << m_blob.size() - 1 << -1;
    QTest::newRow("truncated") << -1 << m_blob.size() - 1;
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
    const platform::ProtectedData back = platform::unprotectData(blob);
    QVERIFY(!back.ok);
    QVERIFY(back.data.isEmpty());
    QVERIFY(!back.error.isEmpty());
}

void tst_DataProtection::keySourceFails()
{
    platform::setDataProtectionKeySource([](bool, QString* error) {
        *error = QStringLiteral("collection is locked");
        return QByteArray();
    });
    const platform::ProtectedData made = platform::protectData("abcd");
    const platform::ProtectedData back = platform::unprotectData(m_blob);
    platform::setDataProtectionKeySource({});
    QVERIFY(!made.ok);
    QVERIFY(made.data.isEmpty());
    QVERIFY(!back.ok);
    // The real key is still there and still opens what it protected.
    QCOMPARE(platform::unprotectData(m_blob).data, QStringLiteral("geheim-密码").toUtf8());
}

ORVANTO_TEST_MAIN(tst_DataProtection)
#include "tst_dataprotection.moc"
