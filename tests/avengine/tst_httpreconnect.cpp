// A video over HTTP whose connection breaks in the middle of the file (closed by the server,
// gone silent, dropped while playback is paused, followed by seconds of 503) is asked for
// again from the byte it broke off at and plays to its end; a server that is gone after the
// break ends the medium with one error, never a hang. A live stream over HTTP, without a
// length, whose data pauses for longer than a read time-out plays on to its end.

#include "rangeserver.h"
#include "testclip.h"
#include "testsupport.h"
#include <QtAV/AVError.h>
#include <QtAV/AVPlayer.h>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace QtAV;

Q_DECLARE_METATYPE(RangeServer::Break)
Q_DECLARE_METATYPE(RangeServer::After)

class tst_HttpReconnect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectionBreaksMidFile_data();
    void connectionBreaksMidFile();
    void liveStreamPausesThenEnds();

private:
    QTemporaryDir m_dir;
    QByteArray m_clip;
    QByteArray m_live;
};

void tst_HttpReconnect::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    // its index first, as a video server keeps them: read front to back in one request
    orvanto::test::TestClip av;
    av.seconds = 6;
    av.tones = {{}};
    av.extraArgs = QStringList{"-g", "25", "-movflags", "+faststart"};
    const QString path = m_dir.filePath("clip.mp4");
    QVERIFY(av.make(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_clip = file.readAll();
    QVERIFY(m_clip.size() > 100000);
    // FLV as a live relay sends it: no length, no duration
    const QString live = m_dir.filePath("live.flv");
    QCOMPARE(orvanto::test::runTool("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", path, "-c",
                                                         "copy", "-flvflags", "no_duration_filesize", live}),
             0);
    QFile flv(live);
    QVERIFY(flv.open(QIODevice::ReadOnly));
    m_live = flv.readAll();
    QVERIFY(m_live.size() > 100000);
}

void tst_HttpReconnect::connectionBreaksMidFile_data()
{
    QTest::addColumn<RangeServer::Break>("how");
    QTest::addColumn<RangeServer::After>("after");
    QTest::addColumn<bool>("dropWhilePaused");
    // > 0: the player's interrupt time-out, on, as the client sets it
    QTest::addColumn<int>("interruptMs");
    QTest::addColumn<int>("outageMs"); // After::Unavailable: how long the server answers 503
    QTest::addColumn<int>("error"); // AVError::ErrorCode, NoError: played to the end

    using B = RangeServer::Break;
    using A = RangeServer::After;
    QTest::newRow("closed by the server") << B::Close << A::Serve << false << 0 << 0 << int(AVError::NoError);
    QTest::newRow("silent, then reopened") << B::Hold << A::Serve << false << 0 << 0 << int(AVError::NoError);
    QTest::newRow("dropped while paused") << B::Hold << A::Serve << true << 0 << 0 << int(AVError::NoError);
    // the player's time-out as the client sets it by default: 30 s
    QTest::newRow("cut, then 503 for 2 s") << B::Close << A::Unavailable << false << 30000 << 2000
                                           << int(AVError::NoError);
    QTest::newRow("cut, then 503 for 6 s") << B::Close << A::Unavailable << false << 30000 << 6000
                                           << int(AVError::NoError);
    QTest::newRow("server gone: refused") << B::Close << A::Refuse << false << 0 << 0 << int(AVError::ReadError);
    QTest::newRow("server gone: never answers") << B::Close << A::Ignore << false << 3000 << 0
                                                << int(AVError::ReadTimedout);
}

void tst_HttpReconnect::connectionBreaksMidFile()
{
    QFETCH(RangeServer::Break, how);
    QFETCH(RangeServer::After, after);
    QFETCH(bool, dropWhilePaused);
    QFETCH(int, interruptMs);
    QFETCH(int, outageMs);
    QFETCH(int, error);

    // 40 % in, 2.4 s of the 6 s: past what the opening reads
    const qint64 breakAt = m_clip.size() * 2 / 5;
    RangeServer server(m_clip, breakAt, how, after, outageMs);
    QVERIFY(server.isListening());
    AVPlayer player;
    if (interruptMs > 0) {
        player.setInterruptOnTimeout(true);
        player.setInterruptTimeout(interruptMs);
    }
    QSignalSpy errors(&player, &AVPlayer::error);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    player.play(server.url("clip.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    if (dropWhilePaused) {
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > player.mediaStartPosition() + 200, 10000);
        player.pause(true);
        QTRY_VERIFY_WITH_TIMEOUT(server.broken(), 10000);
        QVERIFY(server.dropHeld());
        QTRY_VERIFY_WITH_TIMEOUT(player.isPaused(), 10000);
        player.pause(false);
    }
    // bounded by the reopening's attempts and time-outs, never by the medium
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 60000);
    QVERIFY(server.broken());
    QCOMPARE(stopped.count(), 1);
    if (error == AVError::NoError) {
        QCOMPARE(errors.count(), 0);
        QCOMPARE(player.mediaStatus(), EndOfMedia);
        QStringList asked;
        for (qint64 from : server.offsets())
            asked << QString::number(from);
        QVERIFY2(server.offsets().contains(breakAt),
                 qPrintable(QString("asked from %1, broke at %2").arg(asked.join(", ")).arg(breakAt)));
    } else {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(int(errors.at(0).at(0).value<QtAV::AVError>().error()), error);
        QCOMPARE(player.mediaStatus(), InvalidMedia);
    }
}

void tst_HttpReconnect::liveStreamPausesThenEnds()
{
    // chunked as a relay sends it: half the stream, 15 s of nothing (its source hiccups),
    // then the rest and the last chunk
    constexpr int kPauseMs = 15000;
    auto chunk = [](const QByteArray& data) { return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n"; };
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int paused = 0;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setParent(&server);
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                const QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
                socket->setProperty("seen", seen);
                if (!seen.contains("\r\n\r\n") || socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                const int half = m_live.size() / 2;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nTransfer-Encoding: chunked\r\n\r\n"
                              + chunk(m_live.left(half)));
                QPointer<QTcpSocket> alive(socket);
                QTimer::singleShot(kPauseMs, socket, [&, alive, half, chunk] {
                    if (!alive || alive->state() != QAbstractSocket::ConnectedState)
                        return;
                    ++paused;
                    alive->write(chunk(m_live.mid(half)) + chunk(QByteArray()));
                    alive->disconnectFromHost();
                });
            });
        }
    });
    AVPlayer player;
    player.setInterruptOnTimeout(true);
    player.setInterruptTimeout(30000);
    QSignalSpy errors(&player, &AVPlayer::error);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    qint64 reached = 0;
    connect(&player, &AVPlayer::positionChanged, this, [&](qint64 position) { reached = qMax(reached, position); });
    player.play(QString("http://127.0.0.1:%1/live.flv").arg(server.serverPort()));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QVERIFY(!player.isSeekable());
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kPauseMs + 30000);
    QCOMPARE(paused, 1);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).value<QtAV::AVError>().string()));
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    QCOMPARE(stopped.count(), 1);
    QVERIFY2(reached > player.mediaStartPosition() + 5000, qPrintable(QString::number(reached)));
}

ORVANTO_TEST_MAIN(tst_HttpReconnect)
#include "tst_httpreconnect.moc"
