// The download records in their order, found by file name without the partial suffix: records
// added, replaced at their place (also under another name) and removed; the records of one file
// that a file written so holds twice; changes of another client's records, which keep theirs;
// the record file's text, as Qt writes the document, however the list changed; and the list
// after many removals.

#include "constants.h"
#include "records/recordlist.h"
#include "testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

namespace {

// A record of fileName whose state is state (to tell records of one file apart).
QJsonObject record(const QString& fileName, const QString& state)
{
    return {{KEY_FILE_NAME, fileName},
            {KEY_FILE_URL, QStringLiteral("http://127.0.0.1/v.mp4")},
            {KEY_DOWNLOAD_STATE, state},
            {KEY_FILE_TOTAL_BYTE, QString()}};
}

// "name:state" of each record, in order.
QStringList namesAndStates(const QJsonArray& records)
{
    QStringList list;
    for (const QJsonValue& value : records)
        list << value.toObject().value(KEY_FILE_NAME).toString() + QLatin1Char(':')
                    + value.toObject().value(KEY_DOWNLOAD_STATE).toString();
    return list;
}

// Records from "name:state" items.
QJsonArray recordsOf(const QStringList& items)
{
    QJsonArray records;
    for (const QString& item : items)
        records.append(record(item.section(QLatin1Char(':'), 0, -2), item.section(QLatin1Char(':'), -1)));
    return records;
}

// The change a step makes, with what list holds: "+name:state" adds (or replaces) the record of
// name, "-name" removes the record of name, "~old>name:state" replaces the record of old.
RecordChange changeOf(const RecordList& list, const QString& step)
{
    const QString rest = step.mid(1);
    if (step.startsWith(QLatin1Char('-')))
        return list.changeFor(rest, QJsonObject());
    const QString replaced = step.startsWith(QLatin1Char('~')) ? rest.section(QLatin1Char('>'), 0, 0) : QString();
    const QString item = step.startsWith(QLatin1Char('~')) ? rest.section(QLatin1Char('>'), 1) : rest;
    return list.changeFor(replaced, recordsOf({item}).first().toObject());
}

QByteArray documentText(const RecordList& list)
{
    return QJsonDocument(QJsonObject{{KEY_CONFIG_DATA, list.toArray()}}).toJson(QJsonDocument::Indented);
}

QByteArray writtenText(const RecordList& list)
{
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    const qint64 written = list.writeTo(&buffer);
    return written == text.size() ? text : QByteArray("<written ") + QByteArray::number(written) + '>';
}

} // namespace

class tst_RecordList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { orvanto::test::installGuard(); }

    void key_data();
    void key();
    void changes_data();
    void changes();
    void otherClientsRecords_data();
    void otherClientsRecords();
    void fileText_data();
    void fileText();
    void fileTextRefused();
    void manyRemoved();
    void sourceAndCopies();
};

void tst_RecordList::key_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("key");
    QTest::newRow("final name") << "/d/a.mp4" << "/d/a.mp4";
    QTest::newRow("partial name") << "/d/a.mp4.kestrune" << "/d/a.mp4";
    QTest::newRow("the suffix inside the name") << "/d/x.kestrune.mp4" << "/d/x.mp4";
    QTest::newRow("the suffix twice") << "/d/a.kestrune.mp4.kestrune" << "/d/a.mp4";
    QTest::newRow("another case is another name") << "/d/a.mp4.KESTRUNE" << "/d/a.mp4.KESTRUNE";
    QTest::newRow("empty") << "" << "";
}

void tst_RecordList::key()
{
    QFETCH(QString, fileName);
    QFETCH(QString, key);
    QCOMPARE(RecordList::key(fileName), key);
}

void tst_RecordList::changes_data()
{
    // The list starts from the records of a file ("name:state"), then takes the steps (see
    // changeOf()); each record is then found under its name and its partial name.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("after");
    const QString a = QStringLiteral("/d/课程一.mp4");
    const QString b = QStringLiteral("/d/b.mp4");
    QTest::newRow("added in order") << QStringList() << QStringList{"+" + a + ":0", "+" + b + ":1"}
                                    << QStringList{a + ":0", b + ":1"};
    QTest::newRow("finished replaces partial at its place")
        << QStringList{a + ".kestrune:0", b + ":1"} << QStringList{"+" + a + ":2"} << QStringList{a + ":2", b + ":1"};
    QTest::newRow("removed by its partial name") << QStringList{a + ":0", b + ":1"}
                                                 << QStringList{"-" + a + ".kestrune"} << QStringList{b + ":1"};
    QTest::newRow("removing an unknown name") << QStringList{b + ":0"} << QStringList{"-/d/none.mp4"}
                                              << QStringList{b + ":0"};
    QTest::newRow("added again after its removal") << QStringList{a + ":0", b + ":1"}
                                                   << QStringList{"-" + a, "+" + a + ":2"}
                                                   << QStringList{b + ":1", a + ":2"};
    // A download renamed at its end ("a.mp4" taken, so "a(1).mp4"): its record is replaced at
    // its place, and no second record of the new name stays.
    QTest::newRow("renamed at its end onto a name that has a record")
        << QStringList() << QStringList{"+/d/first.mp4:0", "+/d/a.mp4.kestrune:1", "+/d/a(1).mp4:2",
                                        "~/d/a.mp4.kestrune>/d/a(1).mp4:3"}
        << QStringList{"/d/first.mp4:0", "/d/a(1).mp4:3"};
    QTest::newRow("replaced under an unknown name: added") << QStringList{b + ":0"}
                                                           << QStringList{"~/d/none.mp4>" + a + ":1"}
                                                           << QStringList{b + ":0", a + ":1"};
    // A file that holds two records of one file (written so by hand, or by an old client).
    QTest::newRow("twice in the file: the first is found") << QStringList{a + ".kestrune:0", b + ":1", a + ":2"}
                                                           << QStringList() << QStringList{a + ".kestrune:0", b + ":1", a + ":2"};
    QTest::newRow("twice in the file: a change keeps one, at the first's place")
        << QStringList{a + ".kestrune:0", b + ":1", a + ":2"} << QStringList{"+" + a + ":3"}
        << QStringList{a + ":3", b + ":1"};
    QTest::newRow("twice in the file: a removal takes the first")
        << QStringList{a + ".kestrune:0", b + ":1", a + ":2"} << QStringList{"-" + a}
        << QStringList{b + ":1", a + ":2"};
    QTest::newRow("twice in the file: renamed onto another file's name")
        << QStringList{a + ":0", b + ":1", a + ":2"} << QStringList{"~" + a + ">" + b + ":3"}
        << QStringList{b + ":3", a + ":2"};
}

void tst_RecordList::changes()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, after);
    RecordList list(recordsOf(before));
    for (const QString& step : steps)
        QVERIFY(list.apply(changeOf(list, step), false));
    QCOMPARE(namesAndStates(list.toArray()), after);
    QCOMPARE(list.size(), after.size());
    QCOMPARE(list.isEmpty(), after.isEmpty());
    // Each file's record is its first one, under either name.
    QSet<QString> seen;
    for (const QJsonValue& value : list.toArray()) {
        const QString name = value.toObject().value(KEY_FILE_NAME).toString();
        const QString key = RecordList::key(name);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        QCOMPARE(list.record(key), value.toObject());
        QCOMPARE(list.record(key + QStringLiteral(".kestrune")), value.toObject());
    }
    QCOMPARE(list.record(QStringLiteral("/d/none.mp4")), QJsonObject());
}

void tst_RecordList::otherClientsRecords_data()
{
    // A change made with the records "mine" is applied, checked, to "theirs": the records
    // another client wrote since. A record that is no longer what the change's maker saw stays.
    QTest::addColumn<QStringList>("mine");
    QTest::addColumn<QStringList>("theirs");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QStringList>("after");
    const QString a = QStringLiteral("/d/a.mp4");
    const QString b = QStringLiteral("/d/b.mp4");
    QTest::newRow("unchanged there: replaced") << QStringList{a + ":0"} << QStringList{a + ":0", b + ":1"}
                                               << "+" + a + ":2" << true << QStringList{a + ":2", b + ":1"};
    QTest::newRow("changed there: theirs stays") << QStringList{a + ".kestrune:0"} << QStringList{a + ":9"}
                                                 << "+" + a + ".kestrune:2" << false << QStringList{a + ":9"};
    QTest::newRow("removed here, changed there: theirs stays")
        << QStringList{a + ":0"} << QStringList{a + ":9", b + ":1"} << "-" + a << false
        << QStringList{a + ":9", b + ":1"};
    QTest::newRow("removed here, unchanged there: removed")
        << QStringList{a + ":0"} << QStringList{a + ":0", b + ":1"} << "-" + a << true << QStringList{b + ":1"};
    QTest::newRow("removed by both") << QStringList{a + ":0"} << QStringList{b + ":1"} << "-" + a << true
                                     << QStringList{b + ":1"};
    QTest::newRow("removed there, replaced here: here again") << QStringList{a + ":0"} << QStringList{b + ":1"}
                                                              << "+" + a + ":2" << true
                                                              << QStringList{b + ":1", a + ":2"};
    QTest::newRow("renamed here onto a name whose record came there")
        << QStringList{a + ".kestrune:0"} << QStringList{a + ".kestrune:0", "/d/a(1).mp4:7"}
        << "~" + a + ".kestrune>/d/a(1).mp4:2" << false << QStringList{a + ".kestrune:0", "/d/a(1).mp4:7"};
    QTest::newRow("renamed here onto a name free there too")
        << QStringList{a + ".kestrune:0"} << QStringList{a + ".kestrune:0", b + ":1"}
        << "~" + a + ".kestrune>/d/a(1).mp4:2" << true << QStringList{"/d/a(1).mp4:2", b + ":1"};
}

void tst_RecordList::otherClientsRecords()
{
    QFETCH(QStringList, mine);
    QFETCH(QStringList, theirs);
    QFETCH(QString, step);
    QFETCH(bool, applied);
    QFETCH(QStringList, after);
    const RecordList made(recordsOf(mine));
    RecordList other(recordsOf(theirs));
    QCOMPARE(other.apply(changeOf(made, step), true), applied);
    QCOMPARE(namesAndStates(other.toArray()), after);
}

void tst_RecordList::fileText_data()
{
    // The records, then changes (see changeOf()), each followed by a write.
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("no records") << QStringList() << QStringList();
    QTest::newRow("records of a file") << QStringList{"/d/a.mp4:s", "/下载/第1课 数学（上）.mp4:s"} << QStringList();
    QTest::newRow("a value with quotes, line breaks and a backslash")
        << QStringList{"/d/\"a\"\n\tb\\c.mp4:s"} << QStringList();
    QTest::newRow("changed between writes") << QStringList{"/d/a.mp4.kestrune:0", "/d/b.mp4:1", "/d/c.mp4:2"}
                                            << QStringList{"+/d/a.mp4:3", "-/d/b.mp4", "+/d/e.mp4:4",
                                                           "~/d/c.mp4>/d/c(1).mp4:5", "-/d/a.mp4", "-/d/e.mp4",
                                                           "-/d/c(1).mp4"};
}

void tst_RecordList::fileText()
{
    // The text written is the document Qt writes of the records, at every write: each record's
    // text is kept from one write to the next only while the record stays as it is.
    QFETCH(QStringList, records);
    QFETCH(QStringList, steps);
    RecordList list(recordsOf(records));
    QCOMPARE(writtenText(list), documentText(list));
    for (const QString& step : steps) {
        list.apply(changeOf(list, step), false);
        QCOMPARE(writtenText(list), documentText(list));
    }
    QCOMPARE(QJsonDocument::fromJson(writtenText(list)).object().value(KEY_CONFIG_DATA).toArray(), list.toArray());
}

void tst_RecordList::fileTextRefused()
{
    // A device that takes no byte: the write says it failed.
    const RecordList list(recordsOf({"/d/a.mp4:s"}));
    QTemporaryFile file;
    QVERIFY(file.open());
    QFile readOnly(file.fileName());
    QVERIFY(readOnly.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ReadOnly device")));
    QCOMPARE(list.writeTo(&readOnly), qint64(-1));
}

void tst_RecordList::manyRemoved()
{
    // Most of many records removed: those left are found, in their order, and written as the
    // document of them.
    QStringList items;
    for (int i = 0; i < 3000; ++i)
        items << QStringLiteral("/d/%1.mp4.kestrune:%1").arg(i);
    RecordList list(recordsOf(items));
    QCOMPARE(writtenText(list), documentText(list));
    QStringList left;
    for (int i = 0; i < 3000; ++i) {
        if (i % 3 == 0) {
            left << items.at(i);
            continue;
        }
        QVERIFY(list.apply(changeOf(list, QStringLiteral("-/d/%1.mp4").arg(i)), false));
    }
    QCOMPARE(list.size(), 1000);
    QCOMPARE(namesAndStates(list.toArray()), left);
    for (int i = 0; i < 3000; ++i)
        QCOMPARE(list.record(QStringLiteral("/d/%1.mp4").arg(i)).isEmpty(), i % 3 != 0);
    QVERIFY(list.apply(changeOf(list, QStringLiteral("+/d/2997.mp4:done")), false));
    QCOMPARE(list.record(QStringLiteral("/d/2997.mp4.kestrune")).value(KEY_DOWNLOAD_STATE).toString(),
             QStringLiteral("done"));
    QCOMPARE(list.toArray().last().toObject().value(KEY_FILE_NAME).toString(), QStringLiteral("/d/2997.mp4"));
    QCOMPARE(writtenText(list), documentText(list));
}

void tst_RecordList::sourceAndCopies()
{
    // The array the list was made from is given back whole while nothing has changed, and only
    // once; a detached copy changes apart from the list.
    const QJsonArray records = recordsOf({"/d/a.mp4:0", "/d/b.mp4:1"});
    RecordList list(records);
    QCOMPARE(list.toArray(), records);
    QCOMPARE(list.takeSource(), records);
    QCOMPARE(list.takeSource(), QJsonArray());
    RecordList copy = list.detached();
    QVERIFY(copy.apply(changeOf(copy, QStringLiteral("-/d/a.mp4")), false));
    QCOMPARE(namesAndStates(copy.toArray()), QStringList{"/d/b.mp4:1"});
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.record(QStringLiteral("/d/a.mp4")).value(KEY_DOWNLOAD_STATE).toString(), QStringLiteral("0"));
    QVERIFY(list.apply(changeOf(list, QStringLiteral("+/d/c.mp4:2")), false));
    QCOMPARE(list.takeSource(), QJsonArray());
    QCOMPARE(copy.size(), 1);
    QCOMPARE(writtenText(copy), documentText(copy));
}

ORVANTO_TEST_MAIN(tst_RecordList)
#include "tst_recordlist.moc"
