// Video recorded turned (a display matrix in the track header, as phones write it) is
// shown upright: the player turns its renderer by the stream's rotation.

#include "testclip.h"
#include "testsupport.h"
#include "widgetsupport.h"
#include <QtAV/AVPlayer.h>
#include <QtAV/Statistics.h>
#include <QtAV/VideoRenderer.h>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <memory>

using namespace QtAV;

class tst_AVRotation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shownUpright_data();
    void shownUpright();

private:
    QTemporaryDir m_dir;
    QByteArray m_clip;
};

void tst_AVRotation::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    // a white picture wider than high, long enough to look at
    const QString path = m_dir.filePath("plain.mp4");
    orvanto::test::TestClip plain;
    plain.video = QStringLiteral("color=c=white");
    plain.size = QSize(320, 160);
    plain.seconds = 8;
    QVERIFY(plain.make(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    m_clip = f.readAll();
}

void tst_AVRotation::shownUpright_data()
{
    // the 2x2 part of the track header's matrix (16.16 fixed point): a b / c d
    QTest::addColumn<QVector<int>>("matrix");
    QTest::addColumn<int>("clockwise");

    QTest::newRow("not turned") << QVector<int>{1, 0, 0, 1} << 0;
    QTest::newRow("a quarter clockwise") << QVector<int>{0, 1, -1, 0} << 90;
    QTest::newRow("upside down") << QVector<int>{-1, 0, 0, -1} << 180;
    QTest::newRow("a quarter counter-clockwise") << QVector<int>{0, -1, 1, 0} << 270;
}

void tst_AVRotation::shownUpright()
{
    QFETCH(QVector<int>, matrix);
    QFETCH(int, clockwise);

    // tkhd (version 0): the matrix follows 40 bytes of fields after the box type
    QByteArray bytes = m_clip;
    const int tkhd = bytes.indexOf("tkhd");
    QVERIFY(tkhd > 0);
    char* m = bytes.data() + tkhd + 44;
    const int values[4] = {matrix[0] * 0x10000, matrix[1] * 0x10000, matrix[2] * 0x10000, matrix[3] * 0x10000};
    qToBigEndian<qint32>(values[0], m);
    qToBigEndian<qint32>(values[1], m + 4);
    qToBigEndian<qint32>(values[2], m + 12);
    qToBigEndian<qint32>(values[3], m + 16);
    const QString path = m_dir.filePath(QString("turned%1.mp4").arg(clockwise));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(bytes), qint64(bytes.size()));
    out.close();

    std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(VideoRendererId_Widget));
    QVERIFY(renderer);
    renderer->widget()->resize(400, 400);
    renderer->widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(renderer->widget()));
    AVPlayer player;
    player.setRenderer(renderer.get());
    player.play(path);
    QTRY_VERIFY_WITH_TIMEOUT(renderer->currentFrame().isValid(), 10000);
    QCOMPARE(player.statistics().video_only.rotate, clockwise);
    QCOMPARE(renderer->orientation(), clockwise);

    // the white picture on the screen: wider than high upright, higher than wide turned
    QRect box;
    QTRY_VERIFY_WITH_TIMEOUT((box = [&] {
                                 const QImage shot = orvanto::test::shownPicture(renderer->widget());
                                 QRect r;
                                 for (int y = 0; y < shot.height(); y += 2)
                                     for (int x = 0; x < shot.width(); x += 2)
                                         if (qGray(shot.pixel(x, y)) > 200)
                                             r |= QRect(x, y, 1, 1);
                                 return r;
                             }()).isValid(),
                             10000);
    const bool upright = clockwise % 180 == 0;
    QVERIFY2(upright ? box.width() > box.height() : box.height() > box.width(),
             qPrintable(QString("%1x%2").arg(box.width()).arg(box.height())));
    // the next medium brings its own rotation; the user's turn comes on top
    player.stop();
    renderer->setOrientation(renderer->orientation() + 90);
    player.play(m_dir.filePath("plain.mp4"));
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
    QCOMPARE(player.statistics().video_only.rotate, 0);
    QCOMPARE(renderer->orientation(), 90);
    player.stop();
    player.setRenderer(nullptr);
}

ORVANTO_TEST_MAIN(tst_AVRotation)
#include "tst_avrotation.moc"
