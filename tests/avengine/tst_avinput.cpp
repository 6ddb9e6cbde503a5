// How the player reads its inputs to the end: a separate audio file beside a video of a
// high bit rate plays through, and an input that breaks off (a connection cut in the
// middle of the body, a file cut short) ends with one error instead of a normal end.

#include "testclip.h"
#include "testsupport.h"
#include <QtAV/AVPlayer.h>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace QtAV;

class tst_AVInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void externalAudioBesideHighBitRateVideo();
    void inputBreaksOff_data();
    void inputBreaksOff();
    void liveStreamLoadsBeforeItStalls();

private:
    QString media(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void tst_AVInput::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    orvanto::test::TestClip av;
    av.seconds = 6;
    av.tones = {{}};
    av.extraArgs = QStringList{"-g", "25"};
    QVERIFY(av.make(media("clip.mkv")));
    QVERIFY(av.make(media("clip.ts")));
    // noise coded without loss: about 20 Mbit/s, so the video queue reaches its byte limit
    orvanto::test::TestClip noise;
    noise.video = QStringLiteral("nullsrc");
    noise.videoFilter = QStringLiteral("geq=random(1)*255:128:128");
    noise.seconds = 10;
    noise.extraArgs = QStringList{"-preset", "ultrafast", "-qp", "0"};
    QVERIFY(noise.make(media("noise.mp4")));
    orvanto::test::TestClip sound;
    sound.video.clear();
    sound.seconds = 10;
    sound.tones = {{}};
    QVERIFY(sound.make(media("sound.m4a")));
}

void tst_AVInput::externalAudioBesideHighBitRateVideo()
{
    AVPlayer player;
    QSignalSpy errors(&player, &AVPlayer::error);
    player.setExternalAudio(media("sound.m4a"));
    player.play(media("noise.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QCOMPARE(player.audioStreamCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(player.mediaStatus(), EndOfMedia, 60000);
    QCOMPARE(errors.count(), 0);
}

void tst_AVInput::inputBreaksOff_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("overHttp");

    QTest::newRow("connection cut in the body") << "clip.ts" << true;
    QTest::newRow("file cut short") << "clip.mkv" << false;
}

void tst_AVInput::inputBreaksOff()
{
    QFETCH(QString, name);
    QFETCH(bool, overHttp);

    QFile file(media(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();
    const QByteArray sent = body.left(body.size() * 2 / 5);
    QTcpServer server;
    QString url;
    if (overHttp) {
        // names the whole length, sends 40 % and closes the connection
        QVERIFY(server.listen(QHostAddress::LocalHost));
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s, &body, &sent] {
                s->readAll();
                s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: "
                         + QByteArray::number(body.size()) + "\r\n\r\n" + sent);
                s->disconnectFromHost();
            });
        });
        url = QString("http://127.0.0.1:%1/%2").arg(server.serverPort()).arg(name);
    } else {
        url = media("cut-" + name);
        QFile cut(url);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        QCOMPARE(cut.write(sent), qint64(sent.size()));
    }

    AVPlayer player;
    QList<MediaStatus> seen;
    connect(&player, &AVPlayer::mediaStatusChanged, this, [&seen](MediaStatus s) { seen << s; });
    QSignalSpy errors(&player, &AVPlayer::error);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    player.play(url);
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 20000);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<QtAV::AVError>().error(), AVError::ReadError);
    QCOMPARE(player.mediaStatus(), InvalidMedia);
    QVERIFY(!seen.contains(EndOfMedia));
    QCOMPARE(stopped.count(), 1);
    server.close();
}

void tst_AVInput::liveStreamLoadsBeforeItStalls()
{
    // opening a live stream waits for its stream details: still loading, not a stall
    const QString base = qEnvironmentVariable("ORVANTO_RTMP_BASE");
    if (base.isEmpty())
        QSKIP("no RTMP relay (run under scripts/lib/with-services)");
    const QString url = base + "/inputtest" + QString::number(QCoreApplication::applicationPid());
    QProcess push;
    QVERIFY(orvanto::test::startRtmpPush(push, url, true));
    AVPlayer player;
    QList<MediaStatus> seen;
    connect(&player, &AVPlayer::mediaStatusChanged, this, [&seen](MediaStatus s) { seen << s; });
    player.play(url);
    const bool playing = QTest::qWaitFor([&] { return seen.contains(BufferedMedia); }, 20000);
    player.stop();
    orvanto::test::stopRtmpPush(push);
    QVERIFY2(playing, qPrintable(QString("statuses %1").arg(seen.size())));
    QCOMPARE(seen.mid(0, 2), (QList<MediaStatus>{LoadingMedia, LoadedMedia}));
    QVERIFY(!seen.contains(UnknownMediaStatus));
}

ORVANTO_TEST_MAIN(tst_AVInput)
#include "tst_avinput.moc"
