// The push address as the encoder is given it, against a relay of the test's own: for each
// form of address the relay sees the same application, stream name, query and tcUrl when the
// encoder gets the address split (the server on its command line, application and stream
// name in its preset file) as when it gets the whole address on its command line; the command
// line shows nothing of the address but its server; the preset file is the user's alone and
// goes once the encoder has read it, while the encoder still runs; an address too long for
// the preset file's lines goes whole on the command line and publishes all the same; and the
// preset file of a client that was killed is removed when the next client starts.

#include "broadcast/encoderrunner.h"
#include "broadcast/pushpresetfile.h"
#include "ownrelay.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace {

// A short test picture: the encoder ends by itself once it has published it.
const QStringList kEncode{"-hide_banner", "-nostdin", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10",
                          "-t", "0.4", "-c:v", "libx264", "-preset", "ultrafast", "-f", "flv"};

QString staleName(qint64 pid, const char* tail)
{
    return QDir::tempPath() + QStringLiteral("/orvanto-push-%1-%2").arg(pid).arg(QLatin1String(tail));
}

} // namespace

class tst_BroadcastPushAddress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void staleFilesRemovedAtStart();
    void sameAsWholeAddress_data();
    void sameAsWholeAddress();
    void presetFileGoneWhileEncoding();

private:
    // The relay's publish lines so far: "app|name|args|tcUrl".
    QStringList published() const;
    // Waits for a publish line after the first `seen` and returns it.
    QString nextPublished(int seen) const;

    OwnRelay m_relay;
    QString m_deadOwner;
    QString m_liveOwner;
};

void tst_BroadcastPushAddress::initTestCase()
{
    orvanto::test::installGuard();
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        QSKIP("needs ffmpeg");
    if (QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")})
            .isEmpty())
        QSKIP("needs nginx");

    // What a client killed before its encoder read the file leaves, and the file of a client
    // that still runs; both before this client's first encoder runner exists.
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(gone.waitForStarted(10000));
    const qint64 deadPid = gone.processId();
    gone.kill();
    QVERIFY(gone.waitForFinished(10000));
    m_deadOwner = staleName(deadPid, "Ab12Cd");
    m_liveOwner = staleName(::getppid(), "Ef34Gh");
    for (const QString& name : {m_deadOwner, m_liveOwner}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("rtmp_app=live\nrtmp_playpath=left-behind-9c1d\n");
    }
    QCOMPARE(PushPresetFile::ownerPid(m_deadOwner), deadPid);

    m_relay.addConfig(QStringLiteral("log_format split '$command|$app|$name|$args|$tcurl';\n"
                                     "access_log %1/logs/split.log split;")
                          .arg(m_relay.dir()),
                      QStringLiteral("application app { live on; }\n"
                                     "application app/inst { live on; }\n"
                                     "application ondemand { live on; }"));
    QString error;
    QVERIFY2(m_relay.start(&error), qPrintable(error));
}

void tst_BroadcastPushAddress::staleFilesRemovedAtStart()
{
    // The client's first runner is made at its start (the main window's).
    EncoderRunner first;
    QVERIFY(!QFile::exists(m_deadOwner));
    QVERIFY(QFile::exists(m_liveOwner));
    QFile::remove(m_liveOwner);
}

QStringList tst_BroadcastPushAddress::published() const
{
    QFile log(m_relay.dir() + QStringLiteral("/logs/split.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("PUBLISH|")))
            lines << line.mid(8);
    }
    return lines;
}

QString tst_BroadcastPushAddress::nextPublished(int seen) const
{
    // nginx writes the line when the publisher has gone.
    if (!QTest::qWaitFor([&] { return published().size() > seen; }, 30000))
        return QStringLiteral("(nothing published)");
    return published().value(seen);
}

void tst_BroadcastPushAddress::sameAsWholeAddress_data()
{
    QTest::addColumn<QString>("userInfo"); // "user:password@" or empty
    QTest::addColumn<QString>("path");     // what follows the server
    QTest::addColumn<QString>("key");      // the stream key, never logged nor on the command line
    QTest::addColumn<QString>("seen");     // app|name|args as the relay sees them
    QTest::addColumn<bool>("throughFile"); // false: too long for the preset file

    QTest::newRow("app/stream") << "" << "/app/k3y-51e0" << "k3y-51e0" << "app|k3y-51e0|" << true;
    QTest::newRow("app/instance/key") << "" << "/app/inst/k3y-62f1" << "k3y-62f1" << "app/inst|k3y-62f1|" << true;
    QTest::newRow("app/instance/path/key") << "" << "/app/inst/deep/k3y-73a2" << "k3y-73a2" << "app/inst|deep/k3y-73a2|" << true;
    QTest::newRow("a colon before the next slash: no instance")
        << "" << "/app/inst:x/k3y-84b3" << "k3y-84b3" << "app|inst:x/k3y-84b3|" << true;
    QTest::newRow(".flv stripped") << "" << "/live/k3y-95c4.flv" << "k3y-95c4" << "live|k3y-95c4|" << true;
    QTest::newRow(".mp4 gets mp4:") << "" << "/live/k3y-a6d5.mp4" << "k3y-a6d5" << "live|mp4:k3y-a6d5.mp4|" << true;
    QTest::newRow(".f4v gets mp4:") << "" << "/live/k3y-b7e6.f4v" << "k3y-b7e6" << "live|mp4:k3y-b7e6.f4v|" << true;
    QTest::newRow("mp4: given") << "" << "/live/mp4:k3y-c8f7" << "k3y-c8f7" << "live|mp4:k3y-c8f7|" << true;
    QTest::newRow("mp4: given, .flv stripped") << "" << "/live/mp4:k3y-d908.flv" << "k3y-d908" << "live|mp4:k3y-d908|" << true;
    QTest::newRow("mp4: with a slash after it") << "" << "/live/mp4:k3y-e019/part" << "k3y-e019" << "live|mp4:k3y-e019/part|" << true;
    QTest::newRow("query kept") << "" << "/live/desk?key=k3y-f12a&b=2" << "k3y-f12a" << "live|desk|key=k3y-f12a&b=2" << true;
    QTest::newRow("query kept, .flv before it kept")
        << "" << "/live/desk.flv?key=k3y-023b" << "k3y-023b" << "live|desk.flv|key=k3y-023b" << true;
    QTest::newRow("instance and query") << "" << "/app/inst/k3y-134c?x=1" << "k3y-134c" << "app/inst|k3y-134c|x=1" << true;
    QTest::newRow("on demand") << "" << "/ondemand/sub/k3y-245d" << "k3y-245d" << "ondemand|sub/k3y-245d|" << true;
    QTest::newRow("user and password") << "teacher:pa55-w0rd@" << "/live/k3y-356e" << "k3y-356e" << "live|k3y-356e|" << true;
    QTest::newRow("user and password with @ and a query")
        << "te@cher:p@55-w0rd@" << "/live/desk?key=k3y-467f" << "k3y-467f" << "live|desk|key=k3y-467f" << true;
    // The encoder reads the preset file in lines of 999 bytes: "rtmp_playpath=" and 984 bytes
    // is the longest line that goes whole; longer names and queries go on the command line.
    // The relay's log keeps the first 255 characters of a name and 250 of its arguments.
    const QString longest(984, QLatin1Char('n'));
    QTest::newRow("stream name of 984 bytes") << "" << "/live/" + longest << longest << "live|" + longest.left(255) + "|"
                                              << true;
    for (const int size : {1000, 2000}) {
        const QString token = QStringLiteral("t0k") + QString(size - 12, QLatin1Char('x'));
        QTest::addRow("stream name and query of %d characters", size)
            << "" << "/live/desk?key=" + token << token << "live|desk|" + ("key=" + token).left(250) << false;
    }
}

void tst_BroadcastPushAddress::sameAsWholeAddress()
{
    QFETCH(QString, userInfo);
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, seen);
    QFETCH(bool, throughFile);
    const QString server = m_relay.server();
    const QString address = server.left(7) + userInfo + server.mid(7) + path;
    QStringList secrets{key};
    if (!userInfo.isEmpty())
        secrets += userInfo.chopped(1).split(QLatin1Char(':'));
    for (const QString& secret : qAsConst(secrets))
        orvanto::test::addSecret(secret);

    // The whole address on the encoder's command line.
    const int before = published().size();
    QProcess whole;
    whole.setProcessChannelMode(QProcess::MergedChannels);
    whole.start(QStringLiteral("ffmpeg"), kEncode + QStringList{address});
    QVERIFY(whole.waitForStarted(10000));
    if (!whole.waitForFinished(60000))
        whole.kill();
    whole.waitForFinished(10000);
    const QString byWhole = nextPublished(before);
    QCOMPARE(byWhole, seen + QLatin1Char('|') + server + QLatin1Char('/') + seen.section(QLatin1Char('|'), 0, 0));

    // The address split by the runner.
    EncoderRunner runner;
    runner.setBackoff(RestartBackoff(120000, 120000)); // no second start within the test
    runner.start([address] { return kEncode + QStringList{address}; });
    const QStringList arguments = runner.process()->arguments();
    if (!throughFile) {
        // As the encoder takes it, once: no preset file, and no restart.
        QCOMPARE(arguments.constLast(), address);
        QVERIFY(!arguments.contains(QStringLiteral("-fpre")));
        QTRY_COMPARE_WITH_TIMEOUT(runner.process()->state(), QProcess::NotRunning, 60000);
        QCOMPARE(runner.process()->exitCode(), 0);
        QCOMPARE(nextPublished(before + 1), byWhole);
        runner.stop();
        return;
    }
    QCOMPARE(arguments.constLast(), server);
    const int preset = arguments.indexOf(QStringLiteral("-fpre"));
    QVERIFY(preset > 0);
    const QString presetFile = arguments.value(preset + 1);
    QVERIFY2(QFileInfo(presetFile).fileName().startsWith(
                 QStringLiteral("orvanto-push-%1-").arg(QCoreApplication::applicationPid())),
             qPrintable(presetFile));
    // the user's alone
    const QFile::Permissions others = QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QVERIFY(QFile::exists(presetFile));
    QCOMPARE(QFileInfo(presetFile).permissions() & others, QFile::Permissions());
    {
        // The key whole, which the relay's log does not show for a long one.
        QFile file(presetFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(key.toUtf8()));
    }
    // nothing of the address on the command line but its server
    for (int i = 0; i < arguments.size() - 1; ++i)
        QVERIFY2(!arguments.at(i).contains(QLatin1String("rtmp")), qPrintable(arguments.at(i)));
    for (const QString& secret : secrets) {
        for (const QString& argument : arguments)
            QVERIFY(!argument.contains(secret));
    }
    QTRY_COMPARE_WITH_TIMEOUT(runner.process()->state(), QProcess::NotRunning, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(presetFile), 10000);
    QCOMPARE(nextPublished(before + 1), byWhole);
    runner.stop();
}

void tst_BroadcastPushAddress::presetFileGoneWhileEncoding()
{
    const QString address = m_relay.server() + QStringLiteral("/app/k3y-5f80");
    orvanto::test::addSecret(QStringLiteral("k3y-5f80"));
    // In real time, for longer than the test waits.
    QStringList encode = kEncode;
    encode[encode.indexOf(QStringLiteral("-t")) + 1] = QStringLiteral("120");
    encode.insert(encode.indexOf(QStringLiteral("-f")), QStringLiteral("-re"));

    EncoderRunner runner;
    runner.setBackoff(RestartBackoff(120000, 120000));
    runner.start([encode, address] { return encode + QStringList{address}; });
    const QStringList arguments = runner.process()->arguments();
    const QString presetFile = arguments.value(arguments.indexOf(QStringLiteral("-fpre")) + 1);
    QVERIFY(QFile::exists(presetFile));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(presetFile), 30000);
    QCOMPARE(runner.process()->state(), QProcess::Running);
    runner.stop();
    QTRY_COMPARE_WITH_TIMEOUT(runner.process()->state(), QProcess::NotRunning, 30000);
}

ORVANTO_TEST_MAIN(tst_BroadcastPushAddress)
#include "tst_broadcastpushaddress.moc"
