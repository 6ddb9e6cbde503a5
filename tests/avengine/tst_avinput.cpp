// How the player reads its inputs to the end: a separate audio file beside a video of a
// high bit rate plays through, a file cut short plays what it holds and ends normally while
// a connection cut in the middle of the body, or a file cut before its first frame, ends
// with one error instead of a normal end, a complete file
// whose header overstates its length ends normally, every frame gets a time in line with
// its neighbours while the frames of a slide lesson keep the seconds between them, a
// playlist from the network never opens a local file, and a playlist with an end can be
// sought.

#include "cannedserver.h"
#include "framelog.h"
#include "testclip.h"
#include "testsupport.h"
#include <QtAV/AVPlayer.h>
#include <QtEndian>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace QtAV;

namespace {
// Sets the 32-bit duration of every box of this type (version 0) to 0x7fffffff.
int overstateBoxes(QByteArray* mp4, const QByteArray& type, int durationOffset)
{
    int count = 0;
    for (int i = mp4->indexOf(type); i >= 0; i = mp4->indexOf(type, i + 4)) {
        if (mp4->at(i + 4) != 0)
            continue;
        qToBigEndian<quint32>(0x7fffffff, mp4->data() + i + 4 + durationOffset);
        ++count;
    }
    return count;
}
} // namespace

class tst_AVInput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void externalAudioBesideHighBitRateVideo();
    void inputBreaksOff_data();
    void inputBreaksOff();
    void overstatedLengthEnds_data();
    void overstatedLengthEnds();
    void everyFrameTimedInLine_data();
    void everyFrameTimedInLine();
    void slidesKeepTheirTimes_data();
    void slidesKeepTheirTimes();
    void playlistReachesOnlyItsOwnKindOfInput_data();
    void playlistReachesOnlyItsOwnKindOfInput();
    void liveStreamLoadsBeforeItStalls();
    void playlistSeeksWhenItHasAnEnd_data();
    void playlistSeeksWhenItHasAnEnd();

private:
    QString media(const QString& name) const { return m_dir.filePath(name); }
    // ffmpeg on a made file: "-i", media(input), args, media(output)
    bool remux(const QString& input, const QStringList& args, const QString& output) const;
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

    QVERIFY(remux("clip.mkv", {"-c", "copy"}, "clip.flv"));
    QVERIFY(remux("clip.mkv", {"-c", "copy", "-movflags", "+faststart"}, "indexfirst.mp4"));
    // one frame (the 15th in decoding order) stamped 20 s ahead of the others, or 1.5 s back
    QVERIFY(remux("clip.mkv", {"-c", "copy", "-bsf:v", "setts=pts=if(eq(N\\,14)\\,PTS+20/TB\\,PTS)"}, "ahead.mkv"));
    QVERIFY(remux("clip.ts", {"-c", "copy", "-copyts", "-bsf:v", "setts=pts=if(eq(N\\,14)\\,PTS+20/TB\\,PTS)"},
                  "ahead.ts"));
    QVERIFY(remux("clip.mkv", {"-c", "copy", "-bsf:v", "setts=pts=if(eq(N\\,40)\\,PTS-1.5/TB\\,PTS)"}, "back.mkv"));
    // a slide lesson: five pictures at 0, 3.5, 4, 4.5 and 8 s over 9 s of sound
    orvanto::test::TestClip slides;
    slides.rate = 2;
    slides.seconds = 9;
    slides.videoFilter = QStringLiteral("select='eq(n\\,0)+eq(n\\,7)+eq(n\\,8)+eq(n\\,9)+eq(n\\,16)'");
    slides.tones = {{}};
    slides.extraArgs = QStringList{"-fps_mode", "vfr"};
    QVERIFY(slides.make(media("slides.mp4")));
    QVERIFY(slides.make(media("slides.mkv")));
    // B-frames in AVI: the frames the decoder gives last have neither pts nor dts
    orvanto::test::TestClip avi;
    avi.seconds = 6;
    avi.videoCodec = QStringLiteral("mpeg4");
    avi.extraArgs = QStringList{"-bf", "2"};
    QVERIFY(avi.make(media("bframes.avi")));

    // complete files whose header names a length of weeks or years
    QFile mp4(media("indexfirst.mp4"));
    QVERIFY(mp4.open(QIODevice::ReadOnly));
    QByteArray bytes = mp4.readAll();
    QCOMPARE(overstateBoxes(&bytes, "mvhd", 16), 1);
    QCOMPARE(overstateBoxes(&bytes, "tkhd", 20), 2);
    QCOMPARE(overstateBoxes(&bytes, "mdhd", 16), 2);
    QFile longMp4(media("long.mp4"));
    QVERIFY(longMp4.open(QIODevice::WriteOnly));
    QCOMPARE(longMp4.write(bytes), qint64(bytes.size()));
    QFile flv(media("clip.flv"));
    QVERIFY(flv.open(QIODevice::ReadOnly));
    bytes = flv.readAll();
    const int duration = bytes.indexOf("duration");
    QVERIFY(duration > 0 && bytes.at(duration + 8) == 0);  // an AMF number follows the name
    qToBigEndian<double>(1e9, bytes.data() + duration + 9);
    QFile longFlv(media("long.flv"));
    QVERIFY(longFlv.open(QIODevice::WriteOnly));
    QCOMPARE(longFlv.write(bytes), qint64(bytes.size()));

    // an HLS playlist of one-second segments with its end, and the same without (live)
    QVERIFY(QDir(m_dir.path()).mkpath("hls"));
    QVERIFY(remux("clip.ts", {"-c", "copy", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                              "-hls_segment_filename", media("hls/segment%d.ts")},
                  "hls/vod.m3u8"));
    QFile vod(media("hls/vod.m3u8"));
    QVERIFY(vod.open(QIODevice::ReadOnly));
    QByteArray live;
    for (const QByteArray& line : vod.readAll().split('\n'))
        if (!line.startsWith("#EXT-X-ENDLIST") && !line.startsWith("#EXT-X-PLAYLIST-TYPE"))
            live += line + '\n';
    QFile liveList(media("hls/live.m3u8"));
    QVERIFY(liveList.open(QIODevice::WriteOnly));
    QCOMPARE(liveList.write(live), qint64(live.size()));
}

bool tst_AVInput::remux(const QString& input, const QStringList& args, const QString& output) const
{
    QStringList all{"-hide_banner", "-loglevel", "error", "-y", "-i", media(input)};
    all << args << media(output);
    return orvanto::test::runTool("/usr/bin/ffmpeg", all) == 0;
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
    // what is sent: 40 % of the file, or (false) up to the first byte of its media data
    QTest::addColumn<bool>("someFrames");
    QTest::addColumn<bool>("endsNormally");

    QTest::newRow("connection cut in the body") << "clip.ts" << true << true << false;
    QTest::newRow("file cut short") << "clip.mkv" << false << true << true;
    QTest::newRow("flv cut short") << "clip.flv" << false << true << true;
    QTest::newRow("mp4 with its index first cut short") << "indexfirst.mp4" << false << true << true;
    QTest::newRow("mp4 cut before its first frame") << "indexfirst.mp4" << false << false << false;
}

void tst_AVInput::inputBreaksOff()
{
    QFETCH(QString, name);
    QFETCH(bool, overHttp);
    QFETCH(bool, someFrames);
    QFETCH(bool, endsNormally);

    QFile file(media(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray body = file.readAll();
    // the index names every frame; the media data after it starts with its box header
    const int mediaData = body.indexOf("mdat") + 4;
    QVERIFY(someFrames || mediaData > 4);
    const QByteArray sent = body.left(someFrames ? body.size() * 2 / 5 : mediaData);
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
        url = media(QString("cut%1-").arg(someFrames) + name);
        QFile cut(url);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        QCOMPARE(cut.write(sent), qint64(sent.size()));
    }

    AVPlayer player;
    FrameLog frames;
    player.installFilter(&frames);
    QList<MediaStatus> seen;
    connect(&player, &AVPlayer::mediaStatusChanged, this, [&seen](MediaStatus s) { seen << s; });
    QSignalSpy errors(&player, &AVPlayer::error);
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    player.play(url);
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), 30000);
    QCOMPARE(started.count(), 1);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(frames.times().isEmpty(), !someFrames);
    if (endsNormally) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(0).value<QtAV::AVError>().string()));
        QCOMPARE(player.mediaStatus(), EndOfMedia);
    } else {
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).value<QtAV::AVError>().error(), AVError::ReadError);
        QCOMPARE(player.mediaStatus(), InvalidMedia);
        QVERIFY(!seen.contains(EndOfMedia));
    }
    server.close();
}

void tst_AVInput::overstatedLengthEnds_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("mp4 header of 0x7fffffff") << "long.mp4";
    QTest::newRow("flv metadata of 1e9 s") << "long.flv";
}

void tst_AVInput::overstatedLengthEnds()
{
    // every packet is read: the end of the file is the end of the medium
    QFETCH(QString, name);
    AVPlayer player;
    QSignalSpy errors(&player, &AVPlayer::error);
    QSignalSpy stopped(&player, &AVPlayer::stopped);
    player.play(media(name));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QVERIFY(player.duration() > 1000LL * 3600 * 24);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 60000);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    QCOMPARE(stopped.count(), 1);
}

void tst_AVInput::everyFrameTimedInLine_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("mkv, one frame 20 s ahead") << "ahead.mkv";
    QTest::newRow("ts, one frame 20 s ahead") << "ahead.ts";
    QTest::newRow("mkv, one frame 1.5 s back") << "back.mkv";
    QTest::newRow("avi, last frames without a stamp") << "bframes.avi";
}

void tst_AVInput::everyFrameTimedInLine()
{
    // 6 s at 25 frames a second: 150 frames, each in its place between its neighbours
    QFETCH(QString, name);
    AVPlayer player;
    FrameLog frames;
    player.installFilter(&frames);
    QSignalSpy errors(&player, &AVPlayer::error);
    player.play(media(name));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 60000);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    const QVector<qint64> times = frames.times();
    QCOMPARE(times.size(), 150);
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] > times[i - 1] && times[i] - times[i - 1] <= 80,
                 qPrintable(QString("frame %1 at %2 ms after %3 ms").arg(i).arg(times[i]).arg(times[i - 1])));
    QVERIFY2(times.last() - times.first() < 6000, qPrintable(QString::number(times.last())));
}

void tst_AVInput::slidesKeepTheirTimes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("mp4") << "slides.mp4";
    QTest::newRow("mkv") << "slides.mkv";
}

void tst_AVInput::slidesKeepTheirTimes()
{
    // Gaps of seconds between the stamps a container states are the pictures' own times,
    // the last one too: each picture is given at its stamp and none is shown before it.
    QFETCH(QString, name);
    AVPlayer player;
    FrameLog frames;
    player.installFilter(&frames);
    QSignalSpy errors(&player, &AVPlayer::error);
    QString early;
    connect(&player, &AVPlayer::positionChanged, this, [&](qint64 position) {
        const qint64 shown = player.currentVideoFrame().timestamp();
        if (early.isEmpty() && shown > position + 100)
            early = QString("the picture of %1 ms shown at %2 ms").arg(shown).arg(position);
    });
    player.play(media(name));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 60000);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(player.mediaStatus(), EndOfMedia);
    const QVector<qint64> stamps{0, 3500, 4000, 4500, 8000};
    const QVector<qint64> given = frames.times();
    QStringList times;
    bool asStamped = given.size() == stamps.size();
    for (int i = 0; i < given.size(); ++i) {
        times << QString::number(given[i] - given.first());
        asStamped = asStamped && i < stamps.size() && qAbs(given[i] - given.first() - stamps[i]) <= 1;  // ms ticks
    }
    QVERIFY2(asStamped, qPrintable("frames given at " + times.join(' ') + " ms"));
    QVERIFY2(early.isEmpty(), qPrintable(early));
}

void tst_AVInput::playlistReachesOnlyItsOwnKindOfInput_data()
{
    QTest::addColumn<bool>("overHttp");   // the playlist comes from a loopback server
    QTest::addColumn<bool>("localOpened");

    QTest::newRow("a network playlist listing a local file") << true << false;
    QTest::newRow("a local playlist listing a local file") << false << true;
}

void tst_AVInput::playlistReachesOnlyItsOwnKindOfInput()
{
    // The segment is a FIFO: the player's open of it is seen here (a writer's open without
    // blocking succeeds only while a reader has it open) and is never left blocked: the write
    // end closes at once and the reader finds an empty segment.
    QFETCH(bool, overHttp);
    QFETCH(bool, localOpened);
    const QString fifo = media(QString("segment%1.ts").arg(overHttp));
    QFile::remove(fifo);
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    bool opened = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        opened = true;
        ::close(fd);
    });
    watch.start(5);

    const QByteArray playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:6\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                "#EXTINF:6.0,\n" + QUrl::fromLocalFile(fifo).toEncoded() + "\n#EXT-X-ENDLIST\n";
    CannedServer server;
    server.setHandler([&playlist](QTcpSocket* socket, const CannedServer::Request&) {
        CannedServer::send(socket, "200 OK",
                           "Content-Type: application/vnd.apple.mpegurl\r\n" + CannedServer::lengthHeader(playlist),
                           playlist);
    });
    QString url = server.baseUrl() + "/list.m3u8";
    if (!overHttp) {
        url = media("list.m3u8");
        QFile list(url);
        QVERIFY(list.open(QIODevice::WriteOnly));
        QCOMPARE(list.write(playlist), qint64(playlist.size()));
    }
    AVPlayer player;
    player.play(url);
    QTRY_VERIFY_WITH_TIMEOUT(player.mediaStatus() == InvalidMedia || player.mediaStatus() == EndOfMedia
                                 || (localOpened && opened),
                             30000);
    player.stop();
    watch.stop();
    QCOMPARE(opened, localOpened);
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

void tst_AVInput::playlistSeeksWhenItHasAnEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("seekable");

    QTest::newRow("HLS with an end (VOD)") << "hls/vod.m3u8" << true;
    QTest::newRow("HLS without an end (live)") << "hls/live.m3u8" << false;
}

void tst_AVInput::playlistSeeksWhenItHasAnEnd()
{
    // served without ranges, as a playlist often is: the list cannot be read again at an
    // offset, the segments are what a seek opens
    QFETCH(QString, name);
    QFETCH(bool, seekable);
    CannedServer server;
    server.setHandler([this](QTcpSocket* socket, const CannedServer::Request& request) {
        QFile file(media(request.path.mid(1)));
        if (!file.open(QIODevice::ReadOnly)) {
            CannedServer::send(socket, "404 Not Found", CannedServer::lengthHeader(QByteArray()), QByteArray());
            return;
        }
        const QByteArray body = file.readAll();
        const QByteArray type = request.path.endsWith(".m3u8") ? "application/vnd.apple.mpegurl" : "video/mp2t";
        CannedServer::send(socket, "200 OK", "Content-Type: " + type + "\r\n" + CannedServer::lengthHeader(body), body);
    });
    AVPlayer player;
    QSignalSpy finished(&player, &AVPlayer::seekFinished);
    player.play(server.baseUrl() + "/" + name);
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QCOMPARE(player.isSeekable(), seekable);
    if (!seekable) {
        player.stop();
        return;
    }
    QVERIFY(player.duration() > 5000);
    player.pause(true);
    player.setSeekType(AccurateSeek);
    const qint64 target = player.mediaStartPosition() + 3500;
    player.seek(target);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 10000);
    const qint64 landed = finished.last().at(0).toLongLong();
    QVERIFY2(qAbs(landed - target) <= 40, qPrintable(QString("landed at %1 for %2").arg(landed).arg(target)));
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(player.currentVideoFrame().timestamp() - target) <= 40, 10000);
    player.stop();
}

ORVANTO_TEST_MAIN(tst_AVInput)
#include "tst_avinput.moc"
