// The video decoder registry, the "FFmpeg" decoder's properties and the player's decoder
// priority with fall-over.

#include "testclip.h"
#include "testsupport.h"
#include <QtAV/AVPlayer.h>
#include <QtAV/VideoDecoder.h>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace QtAV;

class tst_VideoDecoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registry();
    void properties();
    void setOptions_data();
    void setOptions();
    void priorityFallsOver_data();
    void priorityFallsOver();

private:
    QTemporaryDir m_dir;
};

void tst_VideoDecoder::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    orvanto::test::TestClip clip;
    clip.size = QSize(160, 120);
    clip.seconds = 1;
    // A 160x120, 1-second clip for the priority rows.
    QVERIFY(clip.make(m_dir.filePath("clip.mp4")));
}

void tst_VideoDecoder::registry()
{
    const QVector<VideoDecoderId> ids = VideoDecoder::registered();
    // FFmpeg comes first in the registry.
    QVERIFY(!ids.isEmpty());
    QCOMPARE(ids.first(), VideoDecoderId_FFmpeg);
    QCOMPARE(VideoDecoder::id("FFmpeg"), VideoDecoderId_FFmpeg);
    // An unknown name and a null name both map to id 0.
    QCOMPARE(VideoDecoder::id("NoSuchDecoder"), 0);
    QCOMPARE(VideoDecoder::id(nullptr), 0);
    QCOMPARE(VideoDecoder::name(VideoDecoderId_FFmpeg), QString("FFmpeg"));
    // Unknown ids have no name, and create returns null for them.
    QVERIFY(VideoDecoder::name(9999).isEmpty());
    QVERIFY(!VideoDecoder::create(9999));
    for (const char* windowsOnly : {"DXVA", "D3D11", "CUDA", "MMAL"})
        QCOMPARE(VideoDecoder::id(windowsOnly), 0);
    // a second registration of a taken id or name is refused
    QVERIFY(!VideoDecoder::registerDecoder(VideoDecoderId_FFmpeg, "Other", [] { return nullptr; }));
}

void tst_VideoDecoder::properties()
{
    std::unique_ptr<VideoDecoder> dec(VideoDecoder::create(VideoDecoderId_FFmpeg));
    QVERIFY(dec);
    QCOMPARE(dec->name(), QString("FFmpeg"));
    QVERIFY(!dec->description().isEmpty());
    // Every option below has a writable property and a description property with a detail_ prefix.
    QVERIFY(!dec->isOpen());  // creating opens nothing
    const QMetaObject* mo = dec->metaObject();
    for (const char* prop : {"threads", "skip_loop_filter", "skip_idct", "skip_frame", "fast"}) {
        const int i = mo->indexOfProperty(prop);
        QVERIFY2(i >= 0, prop);
        QVERIFY(mo->property(i).isWritable());
        QVERIFY2(mo->indexOfProperty(QByteArray("detail_") + prop) >= 0, prop);
    }
    // skip_frame is an enum property, so setOptions can accept its key names as well as numbers.
    QVERIFY(mo->property(mo->indexOfProperty("skip_frame")).isEnumType());
}

void tst_VideoDecoder::setOptions_data()
{
    QTest::addColumn<QVariantHash>("options");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("expected");
    // The text "3" is converted to the int property.
    QTest::newRow("int from text") << QVariantHash{{"threads", "3"}} << "threads" << QVariant(3);
    // The key name "NoKey" is mapped to its enum value, 32.
    QTest::newRow("enum by key") << QVariantHash{{"skip_frame", "NoKey"}} << "skip_frame" << QVariant(32);
    QTest::newRow("enum by value") << QVariantHash{{"skip_idct", 48}} << "skip_idct" << QVariant(48);
    QTest::newRow("bool") << QVariantHash{{"fast", true}} << "fast" << QVariant(true);
    // An unknown key changes nothing, so threads keeps its default of 0.
    QTest::newRow("unknown key ignored") << QVariantHash{{"nosuch", 1}} << "threads" << QVariant(0);
    // A key that is not in the enum is ignored, so skip_frame keeps 0.
    QTest::newRow("bad enum key ignored") << QVariantHash{{"skip_frame", "Sometimes"}} << "skip_frame" << QVariant(0);
    // The read-only description property keeps its own text.
    QTest::newRow("read-only ignored") << QVariantHash{{"detail_threads", "x"}} << "detail_threads"
                                       << QVariant(QString("Decoding threads; 0 = one per CPU core"));
}

void tst_VideoDecoder::setOptions()
{
    QFETCH(QVariantHash, options);
    QFETCH(QString, property);
    QFETCH(QVariant, expected);
    std::unique_ptr<VideoDecoder> dec(VideoDecoder::create(VideoDecoderId_FFmpeg));
    dec->setOptions(options);
    const QVariant v = dec->property(property.toLatin1().constData());
    // Numeric properties are compared by int value, since an enum property's variant type need not
    // equal a plain int QVariant.
    if (expected.type() == QVariant::Int)
        QCOMPARE(v.toInt(), expected.toInt());
    else
        QCOMPARE(v, expected);
}

void tst_VideoDecoder::priorityFallsOver_data()
{
    QTest::addColumn<QVector<VideoDecoderId>>("priority");
    QTest::newRow("FFmpeg") << QVector<VideoDecoderId>{VideoDecoderId_FFmpeg};
    // Unknown id 4242 is skipped and FFmpeg is used.
    QTest::newRow("unknown first") << QVector<VideoDecoderId>{4242, VideoDecoderId_FFmpeg};
    // An empty priority still ends with FFmpeg decoding.
    QTest::newRow("empty") << QVector<VideoDecoderId>{};
}

void tst_VideoDecoder::priorityFallsOver()
{
    QFETCH(QVector<VideoDecoderId>, priority);
    AVPlayer player;
    player.setPriority(priority);
    // Options are keyed by decoder name; setting threads must not stop FFmpeg from opening.
    player.setOptionsForVideoCodec({{"FFmpeg", QVariantHash{{"threads", 2}}}});
    QSignalSpy started(&player, &AVPlayer::started);
    QSignalSpy errors(&player, &AVPlayer::error);
    player.play(m_dir.filePath("clip.mp4"));
    QVERIFY(started.wait(10000));
    QCOMPARE(player.statistics().video.decoder, QString("FFmpeg"));
    QCOMPARE(errors.count(), 0);
    player.stop();
}

ORVANTO_TEST_MAIN(tst_VideoDecoder)
#include "tst_videodecoder.moc"
