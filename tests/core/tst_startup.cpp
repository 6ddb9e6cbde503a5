#include "constants.h"
#include "demoplatformfixture.h"
#include "livelogin.h"
#include "mainWidget/allinfowidget.h"
#include "mainWidget/homepagewidget.h"
#include "mainwindow.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "settingdata.h"
#include "testsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

// The client as it starts: the built executable, run with this suite's private HOME, and the
// main window as it builds itself behind a login window already on screen.
class tst_Startup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void firstStart_data();
    void firstStart();
    void wholeWhenNeeded_data();
    void wholeWhenNeeded();

private:
    DemoPlatformFixture m_demo;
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

// Where the main window restores the download records from and saves them to.
QString recordFilePath()
{
    return platform::localAppDataDir() + QLatin1Char('/') + APP_TITLE + QStringLiteral("config.json");
}

// The position in log of the first line that ends with what, or -1.
int lineOf(const QString& log, const QString& what)
{
    const QStringList lines = log.split(QLatin1Char('\n'));
    const auto at = std::find_if(lines.begin(), lines.end(), [&what](const QString& l) { return l.endsWith(what); });
    return at == lines.end() ? -1 : int(at - lines.begin());
}

} // namespace

void tst_Startup::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY2(m_demo.start(), qPrintable(m_demo.errorString()));
}

void tst_Startup::cleanup()
{
    QFile::remove(platform::registryFilePath(REG_PATH));
    QFile::remove(recordFilePath());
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
    // Its log tells when the login window is on screen and when the pages are built.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("orvanto.client.debug=true"));
    client.setProcessEnvironment(environment);
    client.start(program, QStringList());
    QVERIFY2(client.waitForStarted(10000), qPrintable(client.errorString()));

    // The login window writes the server it shows into its field at start-up.
    const QString shown = serverSet ? server : DEFAULT_HTTP_SERVER;
    QTRY_COMPARE_WITH_TIMEOUT(productKeyValue(QStringLiteral("HttpServer")), shown, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(clientWindowShown(), 30000);
    // The login window is on screen before the main window builds its pages, which it then
    // does without asking the user (and without sending anything, checked below).
    const QString built = QStringLiteral("> pages built");
    QTRY_VERIFY_WITH_TIMEOUT(lineOf(QString::fromUtf8(errors), built) >= 0 || client.state() != QProcess::Running, 60000);
    const QString log = QString::fromUtf8(errors);
    const int loginShown = lineOf(log, QStringLiteral("> login window shown"));
    const int building = lineOf(log, QStringLiteral("> building the pages"));
    QVERIFY2(loginShown >= 0 && building > loginShown && lineOf(log, built) > building, qPrintable(log));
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

void tst_Startup::wholeWhenNeeded_data()
{
    QTest::addColumn<bool>("login"); // false: the window is closed instead
    QTest::newRow("a login before the pages are built") << true;
    QTest::newRow("a close before the pages are built") << false;
}

void tst_Startup::wholeWhenNeeded()
{
    // A login or a close that comes while the main window is still building its pages has
    // the rest built first: the login shows the home page as it loads, the close saves the
    // download records as they were restored.
    QFETCH(bool, login);
    m_demo.reset();
    SettingData::getInstance().setHttpServer(m_demo.baseUrl());
    const QJsonArray records{QJsonObject{{KEY_FILE_NAME, QStringLiteral("a.mp4")},
                                         {KEY_FILE_URL, QStringLiteral("http://h/a.mp4")},
                                         {KEY_DOWNLOAD_STATE, STATE_DOWNLOAD_FINISHED},
                                         {KEY_FILE_TOTAL_BYTE, QStringLiteral("10")}}};
    QFile file(recordFilePath());
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{KEY_CONFIG_DATA, records}}).toJson());
    file.close();

    auto* loginWindow = new LiveLogin();
    loginWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(loginWindow));
    MainWindow window(loginWindow);
    // Its steps wait for the event loop.
    QVERIFY(!window.isBuilt());
    QVERIFY(!window.m_homePageWid);
    if (login) {
        emit loginWindow->loginSuccessed();
        QVERIFY(window.isBuilt());
        QVERIFY(window.isVisible());
        QVERIFY(!loginWindow->isVisible());
        QCOMPARE(window.m_curMainWid, static_cast<baseMainWid*>(window.m_homePageWid));
        QCOMPARE(window.m_allInfoWid->downloadRecords(), records);
        // The home page's three requests, each answered before the window goes.
        QTRY_VERIFY_WITH_TIMEOUT(m_demo.settle() && m_demo.requests().size() == 3, 20000);
        const auto idle = [&window] {
            const QList<QNetworkReply*> replies = window.findChildren<QNetworkReply*>();
            return !QApplication::overrideCursor()
                   && std::none_of(replies.cbegin(), replies.cend(), [](const QNetworkReply* r) { return r->isRunning(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 20000);
    } else {
        QVERIFY(QFile::remove(recordFilePath()));
        window.close();
        QVERIFY(window.isBuilt());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(KEY_CONFIG_DATA).toArray(), records);
        QVERIFY(m_demo.settle());
        QCOMPARE(m_demo.requests().size(), 0);
    }
}

ORVANTO_TEST_MAIN(tst_Startup)
#include "tst_startup.moc"
