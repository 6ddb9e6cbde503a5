// The VAAPI decoder: registration, options, and falling over to FFmpeg without a device.

#include <QtAV/AVPlayer.h>
#include <QtAV/VideoDecoder.h>

#include <QFileInfo>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "testclip.h"
#include "testsupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

using namespace QtAV;

class tst_Vaapi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registered();
    void options();
    void openFailsWithoutDevice_data();
    void openFailsWithoutDevice();
    void playerFallsOverToFFmpeg();

private:
    QTemporaryDir m_dir;
    QString m_clip;
};

void tst_Vaapi::initTestCase()
{
    orvanto::test::installGuard();
    if (QFileInfo::exists("/dev/dri/renderD128"))
        QSKIP("a DRM render node exists; this suite checks the machine without one");
    QVERIFY(m_dir.isValid());
    // A 160x120, 2-second clip that the VAAPI decoder fails to open and FFmpeg decodes.
    m_clip = m_dir.filePath("clip.mp4");
    orvanto::test::TestClip clip;
    clip.size = QSize(160, 120);
    clip.seconds = 2;
    QVERIFY(clip.make(m_clip));
}

void tst_Vaapi::registered()
{
    // FFmpeg comes first in the registry, and VAAPI is registered alongside it.
    const QVector<VideoDecoderId> ids = VideoDecoder::registered();
    QVERIFY(ids.size() >= 2);
    QCOMPARE(ids.first(), VideoDecoderId_FFmpeg);
    QVERIFY(ids.contains(VideoDecoderId_VAAPI));
    QCOMPARE(VideoDecoder::name(VideoDecoderId_VAAPI), QStringLiteral("VAAPI"));
    QCOMPARE(VideoDecoder::id("VAAPI"), VideoDecoderId_VAAPI);
    // Creating the decoder works without a device; only opening it needs one.
    std::unique_ptr<VideoDecoder> dec(VideoDecoder::create(VideoDecoderId_VAAPI));
    QVERIFY(dec);
    QCOMPARE(dec->id(), VideoDecoderId_VAAPI);
    QCOMPARE(dec->name(), QStringLiteral("VAAPI"));
    QVERIFY(!dec->description().isEmpty());
}

void tst_Vaapi::options()
{
    std::unique_ptr<VideoDecoder> dec(VideoDecoder::create(VideoDecoderId_VAAPI));
    const QMetaObject* mo = dec->metaObject();
    // device is a writable property, and detail_device holds its description.
    const QMetaProperty device = mo->property(mo->indexOfProperty("device"));
    QVERIFY(device.isValid() && device.isWritable());
    QVERIFY(mo->indexOfProperty("detail_device") >= 0);
    // A known option is applied and an unknown one is ignored without failing the call.
    dec->setOptions({{"device", "/dev/dri/renderD200"}, {"no_such_option", 3}});
    QCOMPARE(dec->property("device").toString(), QStringLiteral("/dev/dri/renderD200"));
}

void tst_Vaapi::openFailsWithoutDevice_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("first found") << QString();
    QTest::newRow("named node") << "/dev/dri/renderD128";
}

void tst_Vaapi::openFailsWithoutDevice()
{
    QFETCH(QString, device);
    AVFormatContext* fmt = nullptr;
    // The "file:" prefix makes libavformat read the path as a local file. A return of 0 means the
    // input is open.
    QCOMPARE(avformat_open_input(&fmt, ("file:" + m_clip).toUtf8().constData(), nullptr, nullptr), 0);
    // avformat_close_input takes a pointer to the pointer. The guard also closes the input when a
    // check fails and returns early.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> guard(fmt, [](AVFormatContext* f) {
        avformat_close_input(&f);
    });
    QVERIFY(avformat_find_stream_info(fmt, nullptr) >= 0);
    // The best video stream's index, or a negative value if there is none.
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    QVERIFY(index >= 0);

    std::unique_ptr<VideoDecoder> dec(VideoDecoder::create(VideoDecoderId_VAAPI));
    // An empty device means the first node found. The named node cannot exist, because the suite
    // is skipped when it does.
    dec->setProperty("device", device);
    QVERIFY(!dec->open(fmt->streams[index]->codecpar));
    QVERIFY(!dec->isOpen());
    // The error text names VA-API and is printed if the check fails.
    QVERIFY2(dec->errorString().contains("VA-API"), qPrintable(dec->errorString()));
}

void tst_Vaapi::playerFallsOverToFFmpeg()
{
    AVPlayer player;
    // VAAPI is tried first and fails without a device, so the player has to move on to FFmpeg.
    player.setPriority({VideoDecoderId_VAAPI, VideoDecoderId_FFmpeg});
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy errors(&player, &AVPlayer::error);
    player.play(m_clip);
    QVERIFY(started.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(player.currentVideoFrame().isValid(), 10000);
    QCOMPARE(player.statistics().video.decoder, QStringLiteral("FFmpeg"));
    // The fall-over emits no error signal.
    QCOMPARE(errors.count(), 0);
    player.stop();
}

ORVANTO_TEST_MAIN(tst_Vaapi)
#include "tst_vaapi.moc"
