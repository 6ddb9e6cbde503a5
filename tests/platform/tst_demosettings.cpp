// The demo's settings step (scripts/lib/demo-settings): it points the client at the demo
// platform and stores the demo student's name, but never pairs a name with a password that
// another user remembered.

#include "constants.h"
#include "platform/registry.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>

class tst_DemoSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    // Each row starts with no settings file, because the step's result depends on what was stored
    // before.
    void cleanup() { QFile::remove(platform::registryFilePath(REG_PATH)); }
    void storedUser_data();
    void storedUser();
};

void tst_DemoSettings::storedUser_data()
{
    QTest::addColumn<QString>("user");     // stored before; empty: none
    QTest::addColumn<QString>("password"); // the remembered, sealed password; empty: none
    QTest::addColumn<QString>("expected");

    // Only whether a password is present matters to the step; the same value is expected back
    // unchanged.
    const QString sealed = QStringLiteral("c2VhbGVkIGJ5IHRoZSBrZXlyaW5n/+0=");
    QTest::newRow("first start") << QString() << QString() << "demo_student";
    QTest::newRow("another user signed in without remembering") << "demo_teacher" << QString() << "demo_student";
    // A remembered password belongs to its stored user, so the step keeps that user rather than
    // writing the demo student.
    QTest::newRow("another user's password is remembered") << "demo_teacher" << sealed << "demo_teacher";
    QTest::newRow("the student's own password is remembered") << "demo_student" << sealed << "demo_student";
}

void tst_DemoSettings::storedUser()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);

    {
        // The settings are written in their own scope so they reach the file when the QSettings is
        // destroyed, before the step runs.
        QSettings reg = platform::registry(REG_PATH);
        reg.setValue(QStringLiteral("HttpServer"), QStringLiteral("http://old.example"));
        if (!user.isEmpty())
            reg.setValue(REG_USER, user);
        if (!password.isEmpty()) {
            reg.setValue(REG_PASSWD, password);
            reg.setValue(REG_IS_SAVE_PWD, 1);
        }
    }
    QProcess step;
    // Arguments: the settings file, the server address, the trust store path and the demo user
    // name.
    step.start(QStringLiteral(ORVANTO_SOURCE_DIR "/scripts/lib/demo-settings"),
               { platform::registryFilePath(REG_PATH), QStringLiteral("http://127.0.0.1:4321"),
                 QStringLiteral("/tmp/ca.pem"), QStringLiteral("demo_student") });
    QVERIFY(step.waitForFinished(30000));
    QCOMPARE(step.exitStatus(), QProcess::NormalExit);
    QCOMPARE(step.exitCode(), 0);

    QSettings reg = platform::registry(REG_PATH);
    QCOMPARE(reg.value(QStringLiteral("HttpServer")).toString(), QStringLiteral("http://127.0.0.1:4321"));
    // Both server keys get the new address; the old HttpServer value is replaced.
    QCOMPARE(reg.value(QStringLiteral("ServiceHost")).toString(), QStringLiteral("http://127.0.0.1:4321"));
    QCOMPARE(reg.value(QStringLiteral("UpdateTrustStore")).toString(), QStringLiteral("/tmp/ca.pem"));
    QCOMPARE(reg.value(REG_USER).toString(), expected);
    // the remembered state is the stored user's own, untouched
    QCOMPARE(reg.value(REG_PASSWD).toString(), password);
    // With no password stored, the save flag stays unset and reads back as 0.
    QCOMPARE(reg.value(REG_IS_SAVE_PWD).toInt(), password.isEmpty() ? 0 : 1);
}

ORVANTO_TEST_MAIN(tst_DemoSettings)
#include "tst_demosettings.moc"
