// How many scans a JPEG's markers tell (a cover of thousands of scans is refused before it is
// decoded): the entropy-coded data of a scan runs to the next real marker, past its stuffed
// zeros (0xFF 0x00), restart markers and fill bytes.

#include "picture/picturebounds.h"
#include "testsupport.h"

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A start of scan (its header of 6 bytes after the length) and its entropy-coded data.
QByteArray scan(const QByteArray& data)
{
    return bytes({0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 63, 0}) + data;
}

QByteArray jpeg(const QByteArray& body)
{
    // start of image, a quantisation table segment of 4 bytes, the body, end of image
    return bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0, 0}) + body + bytes({0xFF, 0xD9});
}

} // namespace

class tst_PictureBounds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { orvanto::test::installGuard(); }
    void jpegScans_data();
    void jpegScans();
};

void tst_PictureBounds::jpegScans_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("scans");

    const QByteArray plain = bytes({0x12, 0x34, 0x56});
    QTest::newRow("one scan") << jpeg(scan(plain)) << 100 << 1;
    // Read as a marker, the stuffed zero's next two bytes would be taken for a length of
    // 0x4000 that jumps over the scans after it.
    const QByteArray stuffed = bytes({0x12, 0xFF, 0x00, 0x40, 0x00, 0x56});
    QTest::newRow("stuffed zeros in the data") << jpeg(scan(stuffed) + scan(stuffed) + scan(stuffed)) << 100 << 3;
    const QByteArray restarts = bytes({0x12, 0xFF, 0xD0, 0x40, 0x00, 0xFF, 0xD7, 0x56});
    QTest::newRow("restart markers in the data") << jpeg(scan(restarts) + scan(restarts)) << 100 << 2;
    QTest::newRow("fill bytes before a marker") << jpeg(scan(plain) + bytes({0xFF, 0xFF}) + scan(plain)) << 100 << 2;
    QByteArray many;
    for (int i = 0; i < 300; ++i)
        many += scan(stuffed);
    QTest::newRow("counted no further than past the limit") << jpeg(many) << 100 << 101;
    QTest::newRow("a segment longer than the file") << bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x7F, 0xFF, 1}) << 100 << 1;
}

void tst_PictureBounds::jpegScans()
{
    QFETCH(QByteArray, picture);
    QFETCH(int, limit);
    QFETCH(int, scans);
    QCOMPARE(PictureBounds::jpegScans(picture, limit), scans);
}

ORVANTO_TEST_MAIN(tst_PictureBounds)
#include "tst_picturebounds.moc"
