/*
 * Runs a private nginx RTMP relay for one test. start() picks a free loopback port on its first
 * call and fills the demo's relay template with that port, the temporary folder as prefix and the
 * lines given to addConfig(). It writes nginx.conf into the folder, launches nginx in the
 * foreground with no master process, and returns true only once the port accepts a connection.
 * stop() kills the process and deletes its pid file but keeps the port and folder, so a later
 * start() listens at the address that server() and base() report; the destructor calls stop().
 */
#pragma once
// An nginx RTMP relay of a test's own on a free loopback port, from the demo's relay
// configuration with what the test adds to it, so that the test can stop and start it again
// and read its logs.

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

class OwnRelay
{
public:
    // Lines for the rtmp block and for its server block (applications), before start().
    void addConfig(const QString& rtmpLines, const QString& serverLines)
    {
        m_rtmpLines = rtmpLines;
        m_serverLines = serverLines;
    }

    bool start(QString* error)
    {
        // The port is chosen only once, so restarts keep it; the probe server closes when it
        // leaves scope, which frees the port for nginx.
        if (m_port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) {
                *error = QStringLiteral("no free port");
                return false;
            }
            m_port = probe.serverPort();
        }
        QFile in(orvanto::test::sourceDir() + QStringLiteral("/demo/platform-server/nginx-rtmp.conf.in"));
        if (!in.open(QIODevice::ReadOnly)) {
            *error = in.errorString();
            return false;
        }
        QString conf = QString::fromUtf8(in.readAll());
        // The template gets a "user root;" line only when running as root; otherwise the
        // placeholder becomes empty.
        conf.replace(QStringLiteral("@USER_LINE@"), geteuid() == 0 ? QStringLiteral("user root;") : QString());
        conf.replace(QStringLiteral("@RTMP_PORT@"), QString::number(m_port));
        conf.replace(QStringLiteral("@PREFIX@"), m_dir.path());
        // Every "rtmp {" line and every "chunk_size 4096;" line gets the added lines after it, so
        // these texts in the template mark where the addConfig() lines go.
        conf.replace(QStringLiteral("rtmp {\n"), QStringLiteral("rtmp {\n") + m_rtmpLines + QLatin1Char('\n'));
        conf.replace(QStringLiteral("chunk_size 4096;\n"), QStringLiteral("chunk_size 4096;\n") + m_serverLines + QLatin1Char('\n'));
        QDir(m_dir.path()).mkpath(QStringLiteral("logs"));
        QFile out(m_dir.path() + QStringLiteral("/nginx.conf"));
        if (!out.open(QIODevice::WriteOnly)) {
            *error = out.errorString();
            return false;
        }
        out.write(conf.toUtf8());
        out.close();

        // nginx's errors appear in this test's own error output.
        m_nginx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_nginx.start(QStringLiteral("nginx"), {QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), out.fileName(),
                                                QStringLiteral("-g"), QStringLiteral("daemon off; master_process off;")});
        if (!m_nginx.waitForStarted(10000)) {
            *error = m_nginx.errorString();
            return false;
        }
        // Polls with a fresh connection attempt each time, for up to 20 s in all.
        const bool listening = QTest::qWaitFor(
            [this] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, m_port);
                return socket.waitForConnected(1000);
            },
            20000);
        if (listening)
            return true;
        *error = QStringLiteral("the relay did not listen");
        return false;
    }
    void stop()
    {
        if (m_nginx.state() == QProcess::NotRunning)
            return;
        m_nginx.kill();
        m_nginx.waitForFinished(10000);
        QFile::remove(m_dir.path() + QStringLiteral("/nginx.pid"));
    }
    ~OwnRelay() { stop(); }
    // "rtmp://127.0.0.1:<port>"
    QString server() const { return QStringLiteral("rtmp://127.0.0.1:%1").arg(m_port); }
    QString base() const { return server() + QStringLiteral("/live"); }
    // Its folder: the configuration, nginx.conf, and the logs folder.
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess m_nginx;
    quint16 m_port = 0;
    QString m_rtmpLines;
    QString m_serverLines;
};
