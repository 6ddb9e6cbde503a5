// VideoCapture: snapshots of the current frame in the chosen format, folder and quality.

#include <QtAV/AVPlayer.h>
#include <QtAV/VideoCapture.h>

#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "testclip.h"
#include "testsupport.h"

using namespace QtAV;

// Every test after initTestCase shares one paused 160x120 player and its single VideoCapture, so
// folder, format, quality and original flag carry over between tests, and each test sets what it
// relies on.
class tst_Capture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void savesFormat_data();
    void savesFormat();
    void qualityChangesSize();
    void failures_data();
    void failures();
    void noFrame();

private:
    QString capture();

    QTemporaryDir m_dir;
    AVPlayer* m_player = nullptr;
};

void tst_Capture::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    // A name with blanks and a dot: the snapshot takes the base name only.
    const QString clip = m_dir.filePath("my lesson.v2.mp4");
    orvanto::test::TestClip lesson;
    lesson.size = QSize(160, 120);
    lesson.seconds = 10;
    QVERIFY(lesson.make(clip));
    m_player = new AVPlayer(this);
    QSignalSpy started(m_player, &AVPlayer::started);
    m_player->play(clip);
    QVERIFY(started.wait(10000));
    // The started signal alone does not promise a decoded frame, so this waits for one before
    // pausing; the pause holds that frame for all later captures.
    QTRY_VERIFY_WITH_TIMEOUT(m_player->currentVideoFrame().isValid(), 10000);
    m_player->pause(true);
}

void tst_Capture::cleanupTestCase()
{
    if (m_player)
        m_player->stop();
}

// The spy is read without waiting, so saved must be emitted before capture() returns; zero or
// several emissions give an empty string.
QString tst_Capture::capture()
{
    VideoCapture* cap = m_player->videoCapture();
    QSignalSpy saved(cap, &VideoCapture::saved);
    cap->capture();
    return saved.count() == 1 ? saved.first().first().toString() : QString();
}

void tst_Capture::savesFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("original");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("png") << "png" << false << "png";
    QTest::newRow("jpg") << "jpg" << false << "jpg";
    QTest::newRow("upper case bmp") << "BMP" << false << "bmp";
    // In original mode the raw frame bytes are written with the pixel format as the suffix, so the
    // png save format does not show in the name.
    QTest::newRow("original") << "png" << true << "yuv420p";
}

void tst_Capture::savesFormat()
{
    QFETCH(QString, format);
    QFETCH(bool, original);
    QFETCH(QString, suffix);
    VideoCapture* cap = m_player->videoCapture();
    // A second call must return the same object, or settings made on it would not reach later
    // captures.
    QCOMPARE(m_player->videoCapture(), cap);
    // The folder shots/<tag> does not exist yet, so capture has to create it.
    const QString dir = m_dir.filePath(QStringLiteral("shots/%1").arg(QTest::currentDataTag()));
    cap->setCaptureDir(dir);
    cap->setSaveFormat(format);
    cap->setOriginalFormat(original);
    cap->setQuality(90);

    const QString first = capture();
    const QString second = capture();
    QVERIFY(!first.isEmpty());
    // Both shots are of the same paused frame, yet each must get its own file name.
    QVERIFY2(first != second, "two snapshots in a row get two files");
    const QFileInfo info(first);
    QCOMPARE(info.absolutePath(), QDir(dir).absolutePath());
    QCOMPARE(info.suffix(), suffix);
    // "my lesson.v2.mp4" gives the base "my lesson.v2" without its last suffix, with the blank
    // turned into an underscore.
    QVERIFY2(info.fileName().startsWith("my_lesson.v2_"), qPrintable(info.fileName()));
    if (original) {
        // yuv420p is a full luma plane plus two quarter-size chroma planes: 19200 + 4800 + 4800 =
        // 28800 bytes.
        QCOMPARE(info.size(), qint64(160 * 120 * 3 / 2));
    } else {
        QImageReader reader(first);
        // QImageReader reports JPEG as "jpeg", so "jpg" is mapped; "BMP" is lowercased to "bmp".
        QCOMPARE(reader.format(), format.toLower() == "jpg" ? QByteArray("jpeg") : format.toLower().toLatin1());
        QCOMPARE(reader.read().size(), QSize(160, 120));
    }
    // Restored because the player is shared and later tests expect encoded images.
    cap->setOriginalFormat(false);
}

void tst_Capture::qualityChangesSize()
{
    VideoCapture* cap = m_player->videoCapture();
    cap->setCaptureDir(m_dir.filePath("quality"));
    cap->setSaveFormat("jpg");
    cap->setQuality(5);
    const QString low = capture();
    cap->setQuality(100);
    const QString high = capture();
    QVERIFY(!low.isEmpty() && !high.isEmpty());
    // The same frame is saved both times, so only the quality setting can explain the difference
    // in size.
    QVERIFY(QFileInfo(low).size() < QFileInfo(high).size());
}

void tst_Capture::failures_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("format");
    QTest::newRow("unknown format") << "shots/bad" << "no-such-format";
    QTest::newRow("folder is a file") << "plain-file/sub" << "png";
}

void tst_Capture::failures()
{
    QFETCH(QString, dir);
    QFETCH(QString, format);
    // A plain file at plain-file means "plain-file/sub" cannot be made as a folder; the "unknown
    // format" row does not use it.
    QFile plain(m_dir.filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    VideoCapture* cap = m_player->videoCapture();
    cap->setCaptureDir(m_dir.filePath(dir));
    cap->setSaveFormat(format);
    QSignalSpy failed(cap, &VideoCapture::failed);
    QSignalSpy saved(cap, &VideoCapture::saved);
    // QTest also fails the test if no warning matches this pattern.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^video capture failed: "));
    cap->capture();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(saved.count(), 0);
    QVERIFY(!failed.first().first().toString().isEmpty());
}

void tst_Capture::noFrame()
{
    AVPlayer idle;
    QSignalSpy failed(idle.videoCapture(), &VideoCapture::failed);
    // An idle player has decoded nothing, so capture must fail with this exact message.
    QTest::ignoreMessage(QtWarningMsg, "video capture failed: no video frame to capture");
    idle.videoCapture()->setCaptureDir(m_dir.filePath("idle"));
    idle.videoCapture()->capture();
    QCOMPARE(failed.count(), 1);
    // The folder may or may not be created, but it must stay empty.
    QVERIFY(!QFileInfo::exists(m_dir.filePath("idle")) || QDir(m_dir.filePath("idle")).isEmpty());
}

ORVANTO_TEST_MAIN(tst_Capture)
#include "tst_capture.moc"
