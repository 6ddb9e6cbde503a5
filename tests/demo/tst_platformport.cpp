// The demo platform's port across a restart: scripts/demo keeps the stored port when
// scripts/lib/port-free finds it free, and the server then takes it. Both must agree: a port
// that only the last run's connections in TIME_WAIT hold is free and taken again at once; a
// port that a running server listens on is neither.

#include "demoplatformfixture.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>

namespace {

demo::PlatformServer::Options serverOptions()
{
    demo::PlatformServer::Options o;
    o.dataDir = QStringLiteral(ORVANTO_SOURCE_DIR "/demo/platform-server/seed");
    o.cacheDir = QStringLiteral(ORVANTO_BINARY_DIR "/demo-cache");
    return o;
}

// Connections on the local port in TIME_WAIT (state 06 in /proc/net/tcp).
int timeWaitCount(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields.at(1).endsWith(local) && fields.at(3) == "06")
            ++count;
    }
    return count;
}

// The check of scripts/demo.
bool portFree(quint16 port)
{
    QProcess check;
    check.start(QStringLiteral(ORVANTO_SOURCE_DIR "/scripts/lib/port-free"), {QString::number(port)});
    if (!check.waitForFinished(30000)) {
        check.kill();
        check.waitForFinished();
        return false;
    }
    return check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}

} // namespace

class tst_PlatformPort : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void restart_data();
    void restart();
};

void tst_PlatformPort::initTestCase()
{
    orvanto::test::installGuard();
}

void tst_PlatformPort::restart_data()
{
    QTest::addColumn<bool>("firstStillRuns");
    QTest::newRow("restart right after a run that served requests") << false;
    QTest::newRow("another server still listens") << true;
}

void tst_PlatformPort::restart()
{
    QFETCH(bool, firstStillRuns);
    demo::PlatformServer first(serverOptions());
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    const quint16 port = first.port();

    // Requests the server answers and then closes: its side of each waits in TIME_WAIT.
    for (int i = 0; i < 3; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(socket.waitForConnected(10000));
        socket.write("GET /media/clip-a.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-99\r\n"
                     "Connection: close\r\n\r\n");
        // The server closes first; this side closes once it has seen the end.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 20000);
    }
    if (!firstStillRuns) {
        first.stop();
        QVERIFY2(timeWaitCount(port) > 0, "the server's side of the closed connections is not in TIME_WAIT");
    }

    QCOMPARE(portFree(port), !firstStillRuns);
    demo::PlatformServer second(serverOptions());
    QCOMPARE(second.start(port), !firstStillRuns);
    if (!firstStillRuns)
        QCOMPARE(second.port(), port);
    second.stop();
    first.stop();
}

ORVANTO_TEST_MAIN(tst_PlatformPort)
#include "tst_platformport.moc"
