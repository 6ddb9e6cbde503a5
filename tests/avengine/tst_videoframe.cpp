// Conversion of decoded pictures to RGB: the colour matrix and range of the frame hold on
// every row, scaled or not (a scaled picture is converted in slices on several threads).

#include "testsupport.h"
#include <QtAV/VideoFrame.h>
#include <QtTest>

extern "C" {
#include <libavutil/frame.h>
}

using namespace QtAV;

class tst_VideoFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void toImageKeepsColours_data();
    void toImageKeepsColours();
};

namespace {
// RGB of a Y'CbCr colour by the matrix's Kr and Kb (limited or full range), to compare with.
QRgb expected(int y, int u, int v, double kr, double kb, bool full)
{
    const double yy = full ? y / 255.0 : (y - 16) / 219.0;
    const double pb = full ? (u - 128) / 255.0 : (u - 128) / 224.0;
    const double pr = full ? (v - 128) / 255.0 : (v - 128) / 224.0;
    const double kg = 1 - kr - kb;
    const double r = yy + 2 * (1 - kr) * pr;
    const double b = yy + 2 * (1 - kb) * pb;
    const double g = (yy - kr * r - kb * b) / kg;
    auto c = [](double x) { return qBound(0, qRound(x * 255), 255); };
    return qRgb(c(r), c(g), c(b));
}
} // namespace

void tst_VideoFrame::initTestCase()
{
    orvanto::test::installGuard();
}

void tst_VideoFrame::toImageKeepsColours_data()
{
    QTest::addColumn<int>("colorspace");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QSize>("out");

    const QSize same(1920, 1080), scaled(1280, 720);
    QTest::newRow("BT.709 limited, scaled") << int(AVCOL_SPC_BT709) << false << scaled;
    QTest::newRow("BT.709 limited, same size") << int(AVCOL_SPC_BT709) << false << same;
    QTest::newRow("BT.601 limited, scaled") << int(AVCOL_SPC_BT470BG) << false << scaled;
    QTest::newRow("BT.601 full, scaled") << int(AVCOL_SPC_BT470BG) << true << scaled;
    QTest::newRow("BT.709 full, same size") << int(AVCOL_SPC_BT709) << true << same;
}

void tst_VideoFrame::toImageKeepsColours()
{
    QFETCH(int, colorspace);
    QFETCH(bool, full);
    QFETCH(QSize, out);

    // a plain orange 1080p picture, as a decoder gives it
    const int y = 150, u = 70, v = 190;
    AVFrame* f = av_frame_alloc();
    QVERIFY(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 1920;
    f->height = 1080;
    f->colorspace = AVColorSpace(colorspace);
    f->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    QCOMPARE(av_frame_get_buffer(f, 0), 0);
    for (int p = 0; p < 3; ++p) {
        const int rows = p ? f->height / 2 : f->height;
        memset(f->data[p], p == 0 ? y : p == 1 ? u : v, size_t(f->linesize[p]) * size_t(rows));
    }
    const VideoFrame frame(f);
    av_frame_free(&f);

    const bool bt709 = colorspace == AVCOL_SPC_BT709;
    const QRgb want = expected(y, u, v, bt709 ? 0.2126 : 0.299, bt709 ? 0.0722 : 0.114, full);
    const QImage image = frame.toImage(out);
    QCOMPARE(image.size(), out);
    // the first rows, the middle and the last rows: each slice of the conversion
    for (int row : {0, out.height() / 2, out.height() - 1}) {
        const QRgb got = image.pixel(out.width() / 2, row);
        const bool close = qAbs(qRed(got) - qRed(want)) <= 4 && qAbs(qGreen(got) - qGreen(want)) <= 4
                        && qAbs(qBlue(got) - qBlue(want)) <= 4;
        QVERIFY2(close, qPrintable(QStringLiteral("row %1: got #%2, want #%3")
                                       .arg(row)
                                       .arg(got & 0xffffff, 6, 16, QLatin1Char('0'))
                                       .arg(want & 0xffffff, 6, 16, QLatin1Char('0'))));
    }
}

ORVANTO_TEST_MAIN(tst_VideoFrame)
#include "tst_videoframe.moc"
