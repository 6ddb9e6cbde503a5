#include "constants.h"
#include "platform/registry.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>

// The client as it starts: the built executable, run with this suite's private HOME.
class tst_Startup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void firstStart_data();
    void firstStart();
};

namespace {

QString productKeyValue(const QString& name)
{
    return platform::registry(REG_PATH).value(name).toString();
}

// A window of the client's is on this suite's display (it catches termination signals
// before it builds one).
bool clientWindowShown()
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(10000))
        return false;
    return tree.readAllStandardOutput().contains("(\"orvanto\" \"orvanto\")");
}

} // namespace

void tst_Startup::initTestCase()
{
    orvanto::test::installGuard();
}

void tst_Startup::cleanup()
{
    QFile::remove(platform::registryFilePath(REG_PATH));
}

void tst_Startup::firstStart_data()
{
    QTest::addColumn<bool>("serverSet"); // false: no product key at all
    QTest::newRow("no product key") << false;
    QTest::newRow("server set") << true;
}

void tst_Startup::firstStart()
{
    QFETCH(bool, serverSet);
    const QString program = orvanto::test::binaryDir() + QStringLiteral("/src/orvanto");
    QVERIFY2(QFile::exists(program), qPrintable(program + QStringLiteral(" is missing: build the orvanto target")));

    // Every request the client might send lands here.
    QTcpServer platform;
    QVERIFY(platform.listen(QHostAddress::LocalHost));
    const QString server = QStringLiteral("http://127.0.0.1:%1").arg(platform.serverPort());
    if (serverSet) {
        QSettings reg = platform::registry(REG_PATH);
        reg.setValue(QStringLiteral("HttpServer"), server);
        reg.setValue(QStringLiteral("ServiceHost"), server);
    }

    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    QProcess client;
    client.setWorkingDirectory(workDir.path());
    // Its error output is read here, so that what a sanitizer of an instrumented build
    // reports at the client's exit fails the row; it is passed on to the log as well.
    QByteArray errors;
    QObject::connect(&client, &QProcess::readyReadStandardError, [&client, &errors] {
        const QByteArray chunk = client.readAllStandardError();
        errors += chunk;
        std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
    });
    client.start(program, QStringList());
    QVERIFY2(client.waitForStarted(10000), qPrintable(client.errorString()));

    // The login window writes the server it shows into its field at start-up.
    const QString shown = serverSet ? server : DEFAULT_HTTP_SERVER;
    QTRY_COMPARE_WITH_TIMEOUT(productKeyValue(QStringLiteral("HttpServer")), shown, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(clientWindowShown(), 30000);
    // Requests would leave through the event loop: give them a moment.
    QTest::qWait(1000);
    const bool running = client.state() == QProcess::Running;
    QVERIFY2(running, "the client ended by itself");
    // A session's end: the client closes its window and leaves its event loop, so that its
    // exit handlers (and an instrumented build's leak check) run.
    client.terminate();
    const bool ended = client.waitForFinished(60000);
    if (!ended) {
        client.kill();
        client.waitForFinished(10000);
    }
    errors += client.readAllStandardError();
    QVERIFY2(ended, "the client did not end at SIGTERM");
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QVERIFY2(!QString::fromUtf8(errors).contains(QRegularExpression(QStringLiteral("SUMMARY: \\w*Sanitizer"))),
             "a sanitizer reported on the client (see the log)");
    QCOMPARE(client.exitCode(), 0);

    QVERIFY(!platform.hasPendingConnections());
    const QStringList created = QDir(workDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY2(created.isEmpty(), qPrintable(created.join(QLatin1Char(' '))));
}

ORVANTO_TEST_MAIN(tst_Startup)
#include "tst_startup.moc"
