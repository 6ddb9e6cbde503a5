// VideoPreviewWidget: the frame at a timestamp, decoded on its own, for good and bad media.

#include <QtAV/VideoPreviewWidget.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "testclip.h"
#include "testsupport.h"

using namespace QtAV;

namespace {

// The thresholds accept a colour near pure red, not only exactly 255,0,0; isBlue below applies the
// same margins with the channels swapped.
bool isRed(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) < 70 && qBlue(p) < 70;
}

bool isBlue(QRgb p)
{
    return qBlue(p) > 180 && qRed(p) < 70 && qGreen(p) < 70;
}

// The middle pixel, 80,45 in a 160x90 image: each half of the clip is a single colour, so one
// pixel tells which half was shown.
QRgb centreOf(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

// Each slot makes its own VideoPreviewWidget; initTestCase must run first, since it writes both
// clips and sets m_clip.
class tst_Preview : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameAtTimestamp_data();
    void frameAtTimestamp();
    void newerRequestWins();
    void badMedia_data();
    void badMedia();
    void unload();

private:
    QTemporaryDir m_dir;
    QString m_clip;
};

void tst_Preview::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    // One second red, then one second blue.
    m_clip = m_dir.filePath("redblue.mp4");
    orvanto::test::TestClip redBlue;
    // Two colour sources of 25 frames each, joined with no sound stream (a=0), so the blue half
    // begins exactly at frame 25, that is at 1000 ms.
    redBlue.graph = QStringLiteral(
        "color=c=red:s=160x120:r=25:d=1[a];color=c=blue:s=160x120:r=25:d=1[b];[a][b]concat=n=2:v=1:a=0");
    // A key frame every 12 frames at 25 fps, that is every 480 ms, so timestamps such as 700 and
    // 1500 fall between key frames and need decoding onward from an earlier one.
    redBlue.extraArgs = QStringList{"-g", "12"};
    QVERIFY(redBlue.make(m_clip));
    // The same, its time stamps starting at 5 s: timestamps are media times, as the player's.
    QCOMPARE(orvanto::test::runTool(QStringLiteral("/usr/bin/ffmpeg"),
                                    {"-v", "error", "-i", m_clip, "-c", "copy", "-output_ts_offset", "5",
                                     m_dir.filePath("redblue-at-5s.mkv")}),
             0);
}

void tst_Preview::frameAtTimestamp_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<bool>("red");
    QTest::newRow("start") << "redblue.mp4" << qint64(0) << true;
    QTest::newRow("inside red") << "redblue.mp4" << qint64(700) << true;
    // 1000 ms is frame 25, the first blue one; 60000 lies past the 2 s end and still expects blue,
    // the last picture of the clip.
    QTest::newRow("first blue frame") << "redblue.mp4" << qint64(1000) << false;
    QTest::newRow("inside blue") << "redblue.mp4" << qint64(1500) << false;
    QTest::newRow("past the end") << "redblue.mp4" << qint64(60000) << false;
    // 5700 in the shifted file is 700 ms into it, the same red frame as the "inside red" row.
    QTest::newRow("late start, inside red") << "redblue-at-5s.mkv" << qint64(5700) << true;
    QTest::newRow("late start, inside blue") << "redblue-at-5s.mkv" << qint64(6500) << false;
}

void tst_Preview::frameAtTimestamp()
{
    QFETCH(QString, clip);
    QFETCH(qint64, ms);
    QFETCH(bool, red);
    VideoPreviewWidget preview;
    preview.resize(160, 90);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QSignalSpy got(&preview, &VideoPreviewWidget::gotFrame);
    preview.setFile(m_dir.filePath(clip));
    preview.setTimestamp(ms);
    preview.preview();
    QVERIFY(got.wait(10000));
    QVERIFY(!preview.image().isNull());
    // The decoded image must fit within the widget's 160x90, not keep the clip's 160x120.
    QVERIFY(preview.image().width() <= 160 && preview.image().height() <= 90);
    const QRgb decoded = centreOf(preview.image());
    // Grabbing the widget checks that the frame was also painted, not only decoded.
    const QRgb painted = centreOf(preview.grab().toImage());
    QVERIFY2(red ? isRed(decoded) : isBlue(decoded), qPrintable(QColor(decoded).name()));
    QVERIFY2(red ? isRed(painted) : isBlue(painted), qPrintable(QColor(painted).name()));
}

void tst_Preview::newerRequestWins()
{
    VideoPreviewWidget preview;
    preview.resize(160, 90);
    QSignalSpy got(&preview, &VideoPreviewWidget::gotFrame);
    preview.setFile(m_clip);
    // Four requests are made back to back with no wait; only the last, at 1500 ms and blue, may
    // deliver a frame.
    for (qint64 ms : {100, 300, 500, 1500}) {
        preview.setTimestamp(ms);
        preview.preview();
    }
    QVERIFY(got.wait(10000));
    // The extra wait lets a late frame from an earlier request arrive, so the count of one below
    // means it never came.
    QTest::qWait(200);
    QVERIFY(isBlue(centreOf(preview.image())));
    QCOMPARE(got.count(), 1);
}

void tst_Preview::badMedia_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("missing") << "missing.mp4" << QByteArray();
    // 20000 bytes, five repeated 4000 times, written as a file that is not a valid clip.
    QTest::newRow("random bytes") << "random.mp4" << QByteArray::fromHex("0badf00d17").repeated(4000);
    QTest::newRow("protocol-looking name") << "concat:redblue.mp4|redblue.mp4" << QByteArray();
}

void tst_Preview::badMedia()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString file = m_dir.filePath(name);
    // The "missing" and "concat:" rows write nothing, so no file exists under those names.
    if (!bytes.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    VideoPreviewWidget preview;
    QSignalSpy failed(&preview, &VideoPreviewWidget::gotError);
    QSignalSpy got(&preview, &VideoPreviewWidget::gotFrame);
    // The warning each failure logs is expected; if it never comes, the test fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^preview at 500 ms: "));
    // The "concat:" name is passed as it stands, not joined to the temporary folder, so its prefix
    // reaches the widget unchanged.
    preview.setFile(name.startsWith("concat:") ? name : file);
    preview.setTimestamp(500);
    preview.preview();
    QVERIFY(failed.wait(10000));
    QCOMPARE(got.count(), 0);
    QVERIFY(preview.image().isNull());
}

void tst_Preview::unload()
{
    VideoPreviewWidget preview;
    QSignalSpy got(&preview, &VideoPreviewWidget::gotFrame);
    preview.setFile(m_clip);
    preview.preview();
    QVERIFY(got.wait(10000));
    // An empty file name must clear the last image too.
    preview.setFile(QString());
    QVERIFY(preview.file().isEmpty());
    QVERIFY(preview.image().isNull());
    // Nothing to decode without a file.
    preview.preview();
    QTest::qWait(200);
    // Still one: the preview call with no file emitted no new frame.
    QCOMPARE(got.count(), 1);
}

ORVANTO_TEST_MAIN(tst_Preview)
#include "tst_preview.moc"
