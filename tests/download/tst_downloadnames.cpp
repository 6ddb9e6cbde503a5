// The file names of downloads: the partial name that a title gets in a folder where names are
// taken, and hostile titles made into one safe name inside the folder.

#include "download/disk/downloadnames.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_DownloadNames : public QObject {
    Q_OBJECT

private slots:
    // Each row runs after this one-time setup, so the guard from the test support is in place
    // before any name is chosen.
    void initTestCase() { orvanto::test::installGuard(); }

    void partialNames_data();
    void partialNames();
    void hostileTitles_data();
    void hostileTitles();
};

void tst_DownloadNames::partialNames_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    // With nothing in the folder, title "t" gets the partial name "t.mp4.kestrune", which is the
    // final name "t.mp4" plus the partial suffix.
    QTest::newRow("free") << QStringList() << "t.mp4.kestrune";
    QTest::newRow("partial taken") << QStringList{"t.mp4.kestrune"} << "t(1).mp4.kestrune";
    QTest::newRow("two partials taken") << QStringList{"t.mp4.kestrune", "t(1).mp4.kestrune"}
                                        << "t(2).mp4.kestrune";
    // A finished file counts as taken too: with "t.mp4" present, the partial name moves to number
    // (1) even though "t.mp4.kestrune" is free.
    QTest::newRow("final taken") << QStringList{"t.mp4"} << "t(1).mp4.kestrune";
    QTest::newRow("final and next partial taken") << QStringList{"t.mp4", "t(1).mp4.kestrune"}
                                                  << "t(2).mp4.kestrune";
    // Only names built from this exact title block it, so "tt.mp4" does not, and neither does
    // "t(1).mp4", since the unnumbered name is still free.
    QTest::newRow("other titles do not count") << QStringList{"tt.mp4", "t(1).mp4"} << "t.mp4.kestrune";
}

void tst_DownloadNames::partialNames()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    // Opening each name for writing creates it empty, which is enough to make it taken.
    for (const QString& name : existing) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(DownloadNames::choosePartialName(dir.path(), "t"), dir.filePath(expected));
}

void tst_DownloadNames::hostileTitles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Lesson 1" << "Lesson 1";
    QTest::newRow("chinese with dots") << "第1.2课 a.b" << "第1.2课 a.b";
    QTest::newRow("slash") << "a/b" << "a_b";
    QTest::newRow("backslash") << "a\\b" << "a_b";
    // Read together with the other rows: "/" becomes "_" ("..\_..\_etc\_passwd"), each run of dots
    // shrinks to one ("._._etc_passwd"), and the leading dot goes ("_._etc_passwd").
    QTest::newRow("parent folders") << "../../etc/passwd" << "_._etc_passwd";
    // ".." shrinks to ".", and dropping that leading dot leaves nothing, which becomes "_", as in
    // the empty row.
    QTest::newRow("dots only") << ".." << "_";
    QTest::newRow("leading dot") << ".hidden" << "hidden";
    QTest::newRow("dot dot inside") << "a..b" << "a.b";
    // The NUL is appended as a QChar because a char literal would end the string at it.
    QTest::newRow("control characters") << QString("a\nb\tc") + QChar(0) << "a_b_c_";
    QTest::newRow("empty") << "" << "_";
    QTest::newRow("characters FAT refuses") << "a<b>c:d\"e|f?g*h" << "a_b_c_d_e_f_g_h";
    // The name goes on with ".mp4": a dot or blank at the title's end is none at the name's.
    QTest::newRow("trailing dots and blanks kept") << "abc. ." << "abc. .";
    // The title read back from a stored "abc..mp4" is "abc.", and making it safe must keep it
    // unchanged.
    QTest::newRow("title of a stored abc..mp4") << DownloadNames::titleOf("/d/abc..mp4") << "abc.";
    QTest::newRow("inner blanks and dots kept") << "a . b" << "a . b";
}

void tst_DownloadNames::hostileTitles()
{
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(DownloadNames::safeTitle(title), expected);
    QTemporaryDir dir;
    // Every title, hostile or not, must give a partial path that lies inside the chosen folder.
    QVERIFY(DownloadNames::isInside(dir.path(), DownloadNames::choosePartialName(dir.path(), title)));
}

ORVANTO_TEST_MAIN(tst_DownloadNames)
#include "tst_downloadnames.moc"
