// A video over HTTP whose connection breaks in the middle of the file (closed by the server,
// gone silent, dropped while playback is paused, followed by seconds of 503) is asked for
// again from the byte it broke off at and plays to its end, the picture going on from what
// was read ahead while the server is out; a server that is gone after the break ends the
// medium with one error, never a hang. A live stream over HTTP, without a length, whose data
// pauses for longer than a read time-out plays on to its end, and one whose source serves a
// single connection plays from that one request.

#include "framelog.h"
#include "freezemeter.h"
#include "rangeserver.h"
#include "rundelaymeter.h"
#include "testclip.h"
#include "testsupport.h"
#include "timebounds.h"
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
#include <functional>

using namespace QtAV;

namespace {
// A loopback server of a live FLV stream: each request is answered without a length, its
// body chunked as a relay sends it, what send() writes.
class LiveServer : public QTcpServer
{
public:
    explicit LiveServer(std::function<void(QTcpSocket*)> send) : m_send(std::move(send))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                socket->setParent(this);
                ++m_connections;
                if (m_oneConnection)
                    close();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readRequest(socket); });
            }
        });
        listen(QHostAddress::LocalHost);
        m_url = QStringLiteral("http://127.0.0.1:%1/live.flv").arg(serverPort());
    }
    QString url() const { return m_url; }
    // the server stops listening at its first connection
    void setOneConnection(bool one) { m_oneConnection = one; }
    int connections() const { return m_connections; }
    static QByteArray chunk(const QByteArray& data)
    {
        return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
    }

private:
    void readRequest(QTcpSocket* socket)
    {
        const QByteArray seen = socket->property("seen").toByteArray() + socket->readAll();
        socket->setProperty("seen", seen);
        if (!seen.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nTransfer-Encoding: chunked\r\n\r\n");
        m_send(socket);
    }

    std::function<void(QTcpSocket*)> m_send;
    QString m_url;
    bool m_oneConnection = false;
    int m_connections = 0;
};
} // namespace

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
    void liveSourceOfOneConnection();

private:
    QTemporaryDir m_dir;
    QByteArray m_clip;
    QByteArray m_longClip;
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
    // 24 s: what comes before the break (40 %) lasts longer than the outages of its rows
    av.seconds = 24;
    const QString longPath = m_dir.filePath("long.mp4");
    QVERIFY(av.make(longPath));
    QFile longFile(longPath);
    QVERIFY(longFile.open(QIODevice::ReadOnly));
    m_longClip = longFile.readAll();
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
    // > 0: the 24 s clip, and the longest the picture may stand still, ms (the outage is
    // ridden out from what was read ahead)
    QTest::addColumn<int>("maxFreezeMs");
    // requests after the break, -1: not counted
    QTest::addColumn<int>("requests");

    using B = RangeServer::Break;
    using A = RangeServer::After;
    const int ok = AVError::NoError;
    QTest::newRow("closed by the server") << B::Close << A::Serve << false << 0 << 0 << ok << 0 << 1;
    QTest::newRow("silent, then reopened") << B::Hold << A::Serve << false << 0 << 0 << ok << 0 << 1;
    QTest::newRow("dropped while paused") << B::Hold << A::Serve << true << 0 << 0 << ok << 0 << 1;
    // the player's time-out as the client sets it by default: 30 s
    QTest::newRow("cut, then 503 for 2 s") << B::Close << A::Unavailable << false << 30000 << 2000 << ok << 1000
                                           << -1;
    QTest::newRow("cut, then 503 for 6 s") << B::Close << A::Unavailable << false << 30000 << 6000 << ok << 1000
                                           << -1;
    QTest::newRow("server gone: refused") << B::Close << A::Refuse << false << 0 << 0 << int(AVError::ReadError) << 0
                                          << -1;
    QTest::newRow("server gone: never answers") << B::Close << A::Ignore << false << 3000 << 0
                                                << int(AVError::ReadTimedout) << 0 << -1;
    // a file taken away is not asked for again
    QTest::newRow("file gone: 404") << B::Close << A::Gone << false << 0 << 0 << int(AVError::ReadError) << 0
                                    << 1;
}

void tst_HttpReconnect::connectionBreaksMidFile()
{
    QFETCH(RangeServer::Break, how);
    QFETCH(RangeServer::After, after);
    QFETCH(bool, dropWhilePaused);
    QFETCH(int, interruptMs);
    QFETCH(int, outageMs);
    QFETCH(int, error);
    QFETCH(int, maxFreezeMs);
    QFETCH(int, requests);

    // 40 % in, 2.4 s of the 6 s (9.6 s of the 24 s): past what the opening reads
    const QByteArray& clip = maxFreezeMs > 0 ? m_longClip : m_clip;
    const qint64 breakAt = clip.size() * 2 / 5;
    RangeServer server(clip, breakAt, how, after, outageMs);
    QVERIFY(server.isListening());
    AVPlayer player;
    if (interruptMs > 0) {
        player.setInterruptOnTimeout(true);
        player.setInterruptTimeout(interruptMs);
    }
    QSignalSpy errors(&player, &AVPlayer::error);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    FrameLog frames;
    player.installFilter(&frames);
    FreezeMeter freeze(&player);
    RunDelayMeter cpu;
    cpu.start();
    freeze.start();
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
    freeze.stop();
    cpu.stop();
    QVERIFY(server.broken());
    QCOMPARE(stopped.count(), 1);
    if (requests >= 0)
        QCOMPARE(server.offsets().size() - 1, requests);
    if (error != AVError::NoError) {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(int(errors.at(0).at(0).value<QtAV::AVError>().error()), error);
        QCOMPARE(player.mediaStatus(), InvalidMedia);
        return;
    }
    QCOMPARE(errors.count(), 0);
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    QStringList asked;
    for (qint64 from : server.offsets())
        asked << QString::number(from);
    QVERIFY2(server.offsets().contains(breakAt),
             qPrintable(QString("asked from %1, broke at %2").arg(asked.join(", ")).arg(breakAt)));
    if (maxFreezeMs <= 0)
        return;
    // every frame of the 24 s at 25 a second came, none stood for long
    QCOMPARE(frames.times().size(), 24 * 25);
    TimeBounds bounds;
    bounds.time("longest freeze", freeze.longestMs(), maxFreezeMs, cpu.worstThreadMs());
    TIME_BOUNDS_VERIFY(bounds, QString("from %1 ms after the picture's first move; asked from %2; %3")
                                   .arg(freeze.longestFromMs())
                                   .arg(asked.join(", "), cpu.summary()));
}

void tst_HttpReconnect::liveStreamPausesThenEnds()
{
    // half the stream, 15 s of nothing (its source hiccups), then the rest and the last chunk
    constexpr int kPauseMs = 15000;
    int paused = 0;
    LiveServer server([&](QTcpSocket* socket) {
        const int half = m_live.size() / 2;
        socket->write(LiveServer::chunk(m_live.left(half)));
        QPointer<QTcpSocket> alive(socket);
        QTimer::singleShot(kPauseMs, socket, [&, alive, half] {
            if (!alive || alive->state() != QAbstractSocket::ConnectedState)
                return;
            ++paused;
            alive->write(LiveServer::chunk(m_live.mid(half)) + LiveServer::chunk(QByteArray()));
            alive->disconnectFromHost();
        });
    });
    QVERIFY(server.isListening());
    AVPlayer player;
    player.setInterruptOnTimeout(true);
    player.setInterruptTimeout(30000);
    QSignalSpy errors(&player, &AVPlayer::error);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    qint64 reached = 0;
    connect(&player, &AVPlayer::positionChanged, this, [&](qint64 position) { reached = qMax(reached, position); });
    player.play(server.url());
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QVERIFY(!player.isSeekable());
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kPauseMs + 30000);
    QCOMPARE(paused, 1);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).value<QtAV::AVError>().string()));
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    QCOMPARE(stopped.count(), 1);
    QVERIFY2(reached > player.mediaStartPosition() + 5000, qPrintable(QString::number(reached)));
}

void tst_HttpReconnect::liveSourceOfOneConnection()
{
    // A source that serves one connection (a relay with one slot per viewer, a link of one
    // use): it stops listening once the player is connected, so a second request would be
    // refused.
    LiveServer server([this](QTcpSocket* socket) {
        for (int at = 0; at < m_live.size(); at += 64 * 1024)
            socket->write(LiveServer::chunk(m_live.mid(at, 64 * 1024)));
        socket->write(LiveServer::chunk(QByteArray()));
        socket->disconnectFromHost();
    });
    QVERIFY(server.isListening());
    server.setOneConnection(true);
    AVPlayer player;
    player.setInterruptOnTimeout(true);
    player.setInterruptTimeout(30000);
    QSignalSpy errors(&player, &AVPlayer::error);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    FrameLog frames;
    player.installFilter(&frames);
    player.play(server.url());
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 40000);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).value<QtAV::AVError>().string()));
    QCOMPARE(server.connections(), 1);
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    // the 6 s of the stream at 25 frames a second
    QCOMPARE(frames.times().size(), 6 * 25);
}

ORVANTO_TEST_MAIN(tst_HttpReconnect)
#include "tst_httpreconnect.moc"
