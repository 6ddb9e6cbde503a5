/*
 * Tests PlayList storage, its insertion rules and its double-click path, PlayListItem's clock
 * texts and PlayListDelegate's hover sizing. Every storage test points a PlayList at the one path
 * m_file, which initTestCase sets under the test home directory. The test then either saves and
 * reloads, or writes raw bytes and loads. Tests that depend on what the file holds remove or
 * overwrite it first. Items are built by entry() and read back row by row through rowItem();
 * urlsOf() collects only their order. The hover test drives the delegate directly with a bare
 * model and hand-made style options, with no view.
 */
#include "player/playlist.h"
#include "player/playlistdelegate.h"
#include "player/playlistitem.h"
#include "player/playlistmodel.h"
#include "testsupport.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>

namespace {

// Builds an item whose last position is zero. A null title falls back to the url, so entry("a")
// has the title "a". An explicit empty title "" is not null, so it stays empty.
PlayListItem entry(const QString& url, const QString& title = QString(), qint64 duration = 0)
{
    PlayListItem item;
    item.setUrl(url);
    item.setTitle(title.isNull() ? url : title);
    item.setLastPosition(0);
    item.setDuration(duration);
    return item;
}

// Urls in the order the list holds them, top row first; an empty list gives an empty QStringList.
QStringList urlsOf(const PlayList& list)
{
    QStringList urls;
    for (int row = 0; row < list.rowCount(); ++row)
        urls << list.rowItem(row).url();
    return urls;
}

// A file that cannot be opened reads as marker bytes rather than as empty. A deleted file
// therefore never matches an expected empty file, such as the "zero bytes" row of corruptFile.
QByteArray readAllOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// On failure, QVERIFY inside a void helper returns only from this helper; the calling test goes on
// and fails later at its own checks. WriteOnly truncates, so the file holds exactly these bytes.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class tst_PlayList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void fileBytes_data();
    void fileBytes();

    void corruptFile_data();
    void corruptFile();

    void fullHistoryRoundTrip();

    void insertRules_data();
    void insertRules();

    void clockTexts_data();
    void clockTexts();

    void doubleClickPlaysAndSaves();
    void hoveredRowGrows();

private:
    // Shared storage path; the tests reuse it in turn, so rows left by an earlier test would
    // change counts wherever a test loads without clearing it first.
    QString m_file;
};

// The QSignalSpy on layoutChanged in hoveredRowGrows can record that signal's argument types only
// once they are registered metatypes.
void tst_PlayList::initTestCase()
{
    orvanto::test::installGuard();
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    m_file = orvanto::test::homeDir() + QStringLiteral("/list.qds");
}

// Each row pairs the items, inserted in order, with the exact bytes save() must write. The rows
// cover an empty list, a titled item, an item whose title was never set, and a non-Latin title
// next to an explicitly empty one.
void tst_PlayList::fileBytes_data()
{
    QTest::addColumn<QList<PlayListItem>>("items");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty list") << QList<PlayListItem>{} << QByteArray::fromHex("00000000");
    QTest::newRow("url a, title b, 1000 ms")
        << QList<PlayListItem>{entry("a", "b", 1000)}
        << QByteArray::fromHex("00000001" "000000020061" "000000020062" "00000000000003e8" "0000000000000000" "00000000");
    PlayListItem untitled;
    untitled.setUrl("a");
    QTest::newRow("title never set is a null string")
        << QList<PlayListItem>{untitled}
        << QByteArray::fromHex("00000001" "000000020061" "ffffffff" "0000000000000000" "0000000000000000" "00000000");
    QTest::newRow("chinese title, two records")
        << QList<PlayListItem>{entry("x", "课", 1), entry("y", "", 0)}
        << QByteArray::fromHex("00000002" "000000020078" "000000028bfe" "0000000000000001" "0000000000000000" "00000000"
                               "000000020079" "00000000" "0000000000000000" "0000000000000000" "00000000");
}

// The first list lives in its own scope, so it is gone before the reload. The reload checks url,
// title and duration but not the last position.
void tst_PlayList::fileBytes()
{
    QFETCH(QList<PlayListItem>, items);
    QFETCH(QByteArray, bytes);
    QFile::remove(m_file);
    {
        PlayList list;
        list.setStorageFile(m_file);
        for (int i = 0; i < items.size(); ++i)
            list.insertItem(items.at(i), i);
        list.save();
        // Compared as hex so a mismatch prints readable bytes on both sides.
        QCOMPARE(readAllOf(m_file).toHex(), bytes.toHex());
    }
    PlayList again;
    again.setStorageFile(m_file);
    again.load();
    QCOMPARE(again.rowCount(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(again.rowItem(i).url(), items.at(i).url());
        QCOMPARE(again.rowItem(i).title(), items.at(i).title());
        QCOMPARE(again.rowItem(i).duration(), items.at(i).duration());
    }
}

// record is one complete entry as fileBytes writes it. The later rows cut it short, pad it, or
// give a count that disagrees with it. Every damaged file must load as zero rows, not as the
// records read so far: "count claims more records" holds one whole record and still expects 0.
void tst_PlayList::corruptFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rows");
    const QByteArray record = QByteArray::fromHex("000000020061" "000000020062" "00000000000003e8" "0000000000000000" "00000000");
    QTest::newRow("whole record loads") << QByteArray::fromHex("00000001") + record << 1;
    QTest::newRow("zero bytes") << QByteArray() << 0;
    QTest::newRow("count cut short") << QByteArray::fromHex("000000") << 0;
    QTest::newRow("count 0") << QByteArray::fromHex("00000000") << 0;
    QTest::newRow("part of a record") << QByteArray::fromHex("00000001") + record.left(15) << 0;
    QTest::newRow("count claims more records") << QByteArray::fromHex("00000002") + record << 0;
    QTest::newRow("huge count, no records") << QByteArray::fromHex("ffffffff") << 0;
    QTest::newRow("huge string length") << QByteArray::fromHex("00000001" "7ffffffe0061") << 0;
    QTest::newRow("odd string length") << QByteArray::fromHex("00000001" "000000030061ff") + record.mid(6) << 0;
    QTest::newRow("cut inside the numbers") << QByteArray::fromHex("00000001") + record.left(record.size() - 5) << 0;
}

void tst_PlayList::corruptFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rows);
    writeBytes(m_file, bytes);
    // The list is still alive at the final comparison. The check therefore covers load() alone,
    // not whatever the list's destruction may write afterwards.
    PlayList list;
    list.setStorageFile(m_file);
    list.load();
    QCOMPARE(list.rowCount(), rows);
    QCOMPARE(readAllOf(m_file), bytes); // loading never rewrites the file
}

// Twenty-five urls are inserted at row 0 with a limit of 20. Each insert pushes the rest down, and
// once the list is full the bottom row drops. The oldest five (0 to 4) are lost, leaving 24 at the
// top and 5 at the bottom. Calling removeUrl before each insert keeps one row per url.
void tst_PlayList::fullHistoryRoundTrip()
{
    QFile::remove(m_file);
    QStringList urls;
    {
        PlayList history;
        history.setMaximumRows(20);
        history.setStorageFile(m_file);
        for (int i = 0; i < 25; ++i) {
            const QString url = QStringLiteral("/videos/%1.mp4").arg(i);
            history.removeUrl(url);
            history.insertItem(entry(url, PlayListItem::titleFor(url), 1000 * i), 0);
        }
        QCOMPARE(history.rowCount(), 20);
        urls = urlsOf(history);
        QCOMPARE(urls.constFirst(), QStringLiteral("/videos/24.mp4"));
        QCOMPARE(urls.constLast(), QStringLiteral("/videos/5.mp4"));
    } // saved by its destructor
    PlayList reloaded;
    reloaded.setMaximumRows(20);
    reloaded.setStorageFile(m_file);
    reloaded.load();
    QCOMPARE(urlsOf(reloaded), urls);
    QCOMPARE(reloaded.rowItem(0).title(), QStringLiteral("24.mp4"));
    // Item 24 got duration 1000 * 24 = 24000 ms, which shows as "00:00:24"; titleFor gave it the
    // bare file name.
    QCOMPARE(reloaded.rowItem(0).durationText(), QStringLiteral("00:00:24"));
}

// Traced rows: a full list of twenty with "new" inserted at 0 loses u19. With b inserted at 0, b
// leaves row 1, giving b, a, c. With u inserted at 2, u leaves row 0 and lands between y and z.
// With a inserted at 0 where a already sits, a duplicate remains. A row past the end adds nothing,
// while row == count appends.
void tst_PlayList::insertRules_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("after");
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << QStringLiteral("u%1").arg(i);
    QTest::newRow("full history drops the bottom") << twenty << 20 << "new" << 0
                                                   << (QStringList{"new"} + twenty.mid(0, 19));
    QTest::newRow("known url moves to the top") << QStringList{"a", "b", "c"} << 20 << "b" << 0
                                                << QStringList{"b", "a", "c"};
    QTest::newRow("known url above the insertion point") << QStringList{"u", "y", "z"} << -1 << "u" << 2
                                                         << QStringList{"y", "u", "z"};
    QTest::newRow("same url at the insertion point stays") << QStringList{"a", "b"} << -1 << "a" << 0
                                                           << QStringList{"a", "a", "b"};
    QTest::newRow("beyond the end inserts nothing") << QStringList{"a"} << -1 << "x" << 5 << QStringList{"a"};
    QTest::newRow("append at the end") << QStringList{"a"} << -1 << "x" << 1 << QStringList{"a", "x"};
}

// The before rows are inserted at increasing rows and checked first, so a setup failure is told
// apart from a failure of the insert under test.
void tst_PlayList::insertRules()
{
    QFETCH(QStringList, before);
    QFETCH(int, maxRows);
    QFETCH(QString, url);
    QFETCH(int, row);
    QFETCH(QStringList, after);
    PlayList list;
    list.setStorageFile(m_file);
    list.setMaximumRows(maxRows);
    for (int i = 0; i < before.size(); ++i)
        list.insertItem(entry(before.at(i)), i);
    QCOMPARE(urlsOf(list), before);
    list.insertItem(entry(url), row);
    QCOMPARE(urlsOf(list), after);
}

// 307000 ms is 307 s, that is 5 min 7 s. 90000000 ms is 25 h, yet the text reads "01:00:00", so
// the hours wrap at 24.
void tst_PlayList::clockTexts_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("5:07") << qint64(307000) << "00:05:07";
    QTest::newRow("one hour") << qint64(3600000) << "01:00:00";
    QTest::newRow("25 hours wrap") << qint64(90000000) << "01:00:00";
}

// A fresh item's duration text is empty, while an explicit 0 gives "00:00:00"; the empty text
// comes from the unset state, not from the value zero. Both texts use the same format.
void tst_PlayList::clockTexts()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    PlayListItem item;
    QVERIFY(item.durationText().isEmpty());
    item.setDuration(ms);
    item.setLastPosition(ms);
    QCOMPARE(item.durationText(), text);
    QCOMPARE(item.lastPositionText(), text);
}

// The double-click is emitted straight on the list's own QListView child for row 1. aboutToPlay
// carries that row's url as its first argument. The storage file already holds both rows while the
// list is still alive, so the save happens on the double-click, not at destruction.
void tst_PlayList::doubleClickPlaysAndSaves()
{
    QFile::remove(m_file);
    PlayList list;
    list.setStorageFile(m_file);
    list.insertItem(entry("/videos/a.mp4"), 0);
    list.insertItem(entry("http://host/live.m3u8"), 1);
    QSignalSpy play(&list, &PlayList::aboutToPlay);
    auto* view = list.findChild<QListView*>();
    QVERIFY(view);
    emit view->doubleClicked(view->model()->index(1, 0));
    QCOMPARE(play.count(), 1);
    QCOMPARE(play.first().first().toString(), QStringLiteral("http://host/live.m3u8"));
    QCOMPARE(readAllOf(m_file).left(4), QByteArray::fromHex("00000002"));
}

// Unhovered rows are 20 high. Painting a row with State_MouseOver makes the delegate remember it
// as hovered and emit layoutChanged once, so views ask for sizes again. That row then measures 30
// even with plain options. Painting another row hovered moves the extra height there.
void tst_PlayList::hoveredRowGrows()
{
    PlayListModel model;
    model.insertRows(0, 2);
    model.setData(model.index(0), QVariant::fromValue(entry("a", "first", 307000)));
    model.setData(model.index(1), QVariant::fromValue(entry("b", "second")));
    PlayListDelegate delegate;
    QStyleOptionViewItem plain;
    plain.rect = QRect(0, 0, 320, 20);
    QCOMPARE(delegate.sizeHint(plain, model.index(0)), QSize(320, 20));

    QStyleOptionViewItem hovered = plain;
    hovered.state |= QStyle::State_MouseOver;
    QSignalSpy relayout(&model, &QAbstractItemModel::layoutChanged);
    QImage canvas(320, 40, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    delegate.paint(&painter, hovered, model.index(0));
    QCOMPARE(relayout.count(), 1);
    QCOMPARE(delegate.sizeHint(plain, model.index(0)), QSize(320, 30)); // the hovered row stays tall
    QCOMPARE(delegate.sizeHint(plain, model.index(1)), QSize(320, 20));

    delegate.paint(&painter, hovered, model.index(1)); // the mouse moves on
    QCOMPARE(delegate.sizeHint(plain, model.index(0)), QSize(320, 20));
    QCOMPARE(delegate.sizeHint(plain, model.index(1)), QSize(320, 30));
}

ORVANTO_TEST_MAIN(tst_PlayList)
#include "tst_playlist.moc"
