// The libavfilter subtitle filter: which file beside a medium it takes, the UTF-8 copies in
// a private folder, the escaping of a name into the filter graph (checked by libavfilter
// itself on a real playback), and the auto-load on each start.

#include "player/avfiltersubtitle.h"
#include "playwidgettesthost.h"
#include "testsupport.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/LibAVFilter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <memory>

using namespace QtAV;

namespace {

// A one-cue SubRip text that every subtitle file in these tests holds; sameFileTwice compares a
// copy byte for byte against it.
const QByteArray kSrt = "1\n00:00:00,000 --> 00:00:05,000\nHello\n";

// Returns true only when the file opens and every byte is written, so a short write counts as
// failure. WriteOnly truncates an existing file, which lets sameFileTwice replace the source's
// content.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// The file the graph text names, with the option-level escapes removed.
QString graphFile(const QString& graph)
{
    // Drops the leading subtitles=' text and the closing quote, turns each '\'' back into one
    // quote, then removes each backslash and keeps the character after it. Example:
    // subtitles='C\:/subs/a.srt' gives C\:/subs/a.srt, then C:/subs/a.srt.
    QString inner = graph.mid(QStringLiteral("subtitles='").size());
    inner.chop(1);
    // This step must come before the backslash pass; otherwise that pass would strip the
    // backslashes of '\'' and leave three quotes where the name had one.
    inner.replace(QStringLiteral("'\\''"), QStringLiteral("'"));
    QString out;
    for (int i = 0; i < inner.size(); ++i) {
        if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
            ++i;
        out += inner.at(i);
    }
    return out;
}

// Counts the captured messages that begin with "subtitle loaded: ". autoLoadSearchesAtEachStart
// calls it once before playing so that its later count covers only the player's start.
int loadedLines()
{
    int n = 0;
    for (const QString& m : orvanto::test::takeMessages())
        n += m.startsWith(QLatin1String("subtitle loaded: "));
    return n;
}

} // namespace

// Each private slot is one test. m_dir holds the two-second clip made once in initTestCase, and
// the folder is removed together with the test object.
class tst_AVFilterSubtitle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void candidates_data();
    void candidates();
    void graphText_data();
    void graphText();
    void copyIsUtf8AndPrivate();
    void sameFileTwice();
    void unreadableFile();
    void escapedNameConfiguresOnPlayback();
    void autoLoadSearchesAtEachStart();
    void playerGoneFirst();

private:
    // The path is only usable after initTestCase has made the clip.
    QString clip() const { return m_dir.filePath("clip.mp4"); }
    QTemporaryDir m_dir;
};

void tst_AVFilterSubtitle::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    // The clip is silent and two seconds long; if initTestCase fails, QtTest skips every later
    // test.
    QVERIFY(makeTestClip(clip(), 2, false));
}

// Each row lists the files written beside a medium named lesson.mp4 and the one the filter should
// pick, or an empty name when none fits. For example, lesson.ass wins over lesson.en.srt, and
// other.srt never matches because its base name differs.
void tst_AVFilterSubtitle::candidates_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("chosen"); // empty: none
    QTest::newRow("ass before srt") << QStringList{"lesson.ass", "lesson.en.srt", "other.srt"} << "lesson.ass";
    QTest::newRow("ssa counts as ass") << QStringList{"lesson.ssa", "lesson.srt"} << "lesson.ssa";
    QTest::newRow("srt with a suffix") << QStringList{"lesson.en.srt", "other.srt"} << "lesson.en.srt";
    QTest::newRow("other name never") << QStringList{"other.srt"} << "";
    // The name match is case-sensitive: LESSON.ass is passed over and lesson.srt is taken.
    QTest::newRow("name case must match") << QStringList{"LESSON.ass", "lesson.srt"} << "lesson.srt";
    QTest::newRow("nothing") << QStringList{} << "";
}

void tst_AVFilterSubtitle::candidates()
{
    QFETCH(QStringList, files);
    QFETCH(QString, chosen);
    QTemporaryDir dir;
    for (const QString& f : qAsConst(files))
        QVERIFY(writeFile(dir.filePath(f), kSrt));
    AVFilterSubtitle filter(nullptr);
    // The medium path need not exist; only its folder and base name are used for the search.
    filter.findAndSetFile(dir.filePath("lesson.mp4"));
    // When nothing fits, file() is a null QString and the options stay empty, so picking a file
    // and setting the graph happen together.
    QCOMPARE(filter.file(), chosen.isEmpty() ? QString() : dir.filePath(chosen));
    QCOMPARE(filter.options().isEmpty(), chosen.isEmpty());
}

// As C++ literals, each doubled backslash is one backslash in the graph text. For a drive letter,
// the colon becomes \:. A quote closes the quoted text, is escaped and reopens it as '\''.
// Brackets, commas and semicolons pass unchanged inside the quotes.
void tst_AVFilterSubtitle::graphText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("graph");
    QTest::newRow("plain") << "/tmp/a.srt" << "subtitles='/tmp/a.srt'";
    QTest::newRow("drive letter") << "C:/subs/a.srt" << "subtitles='C\\:/subs/a.srt'";
    QTest::newRow("quote") << "/tmp/it's.srt" << "subtitles='/tmp/it\\'\\''s.srt'";
    QTest::newRow("backslash and equals") << "/tmp/a\\b=c.srt" << "subtitles='/tmp/a\\\\b\\=c.srt'";
    QTest::newRow("graph separators") << "/tmp/[a],b;c.srt" << "subtitles='/tmp/[a],b;c.srt'";
}

void tst_AVFilterSubtitle::graphText()
{
    QFETCH(QString, path);
    QFETCH(QString, graph);
    QCOMPARE(AVFilterSubtitle::graphFor(path), graph);
    // The round trip shows that graphFile undoes graphFor, so the graph names exactly the original
    // path.
    QCOMPARE(graphFile(graph), path);
}

void tst_AVFilterSubtitle::copyIsUtf8AndPrivate()
{
    QTemporaryDir dir;
    // The text contains non-ASCII characters, so a copy that is not UTF-8 would fail the
    // comparison below.
    const QString text = QString::fromUtf8("1\n00:00:00,000 --> 00:00:01,000\n你好\n");
    QByteArray utf16 = QTextCodec::codecForName("UTF-16LE")->fromUnicode(text);
    // Prepends the UTF-16LE byte order mark, so the source is a UTF-16 file with a BOM.
    utf16.prepend("\xff\xfe");
    QVERIFY(writeFile(dir.filePath("a.srt"), utf16));
    QString copy;
    {
        AVFilterSubtitle filter(nullptr);
        QVERIFY(filter.setFile(dir.filePath("a.srt")));
        copy = graphFile(filter.options());
        // The graph names the filter's copy, not the source file.
        QVERIFY(copy != dir.filePath("a.srt"));
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), text);
        // The folder holding the copy must not grant read or write access to the group or to
        // others.
        const QFileInfo folder(QFileInfo(copy).absolutePath());
        QCOMPARE(folder.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                 QFile::Permissions());

        // Two sources of the same name get copies of their own.
        QVERIFY(QDir(dir.path()).mkdir("other"));
        // A second a.srt in another folder must not take over or overwrite the first copy.
        QVERIFY(writeFile(dir.filePath("other/a.srt"), kSrt));
        QVERIFY(filter.setFile(dir.filePath("other/a.srt")));
        QVERIFY(graphFile(filter.options()) != copy);
        QVERIFY(QFile::exists(copy));
    }
    // The copies last only as long as the filter object; once it goes out of scope they are gone.
    QVERIFY(!QFile::exists(copy));
}

// setFile is called twice with the same path. The second call returns true, keeps the graph on the
// first copy (whose bytes are still kSrt) and emits no second fileChanged.
void tst_AVFilterSubtitle::sameFileTwice()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("a.srt"), kSrt));
    AVFilterSubtitle filter(nullptr);
    QSignalSpy changed(&filter, SIGNAL(fileChanged(QString)));
    QVERIFY(filter.setFile(dir.filePath("a.srt")));
    const QString copy = graphFile(filter.options());
    // A second call reuses the copy: a changed source is not read again.
    QVERIFY(writeFile(dir.filePath("a.srt"), "changed"));
    QVERIFY(filter.setFile(dir.filePath("a.srt")));
    QCOMPARE(graphFile(filter.options()), copy);
    QFile f(copy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kSrt);
    QCOMPARE(changed.count(), 1);
}

void tst_AVFilterSubtitle::unreadableFile()
{
    AVFilterSubtitle filter(nullptr);
    // The expected warning does not fail the test, and the test fails if that warning never
    // appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^open '.*missing.srt' error: "));
    QVERIFY(!filter.setFile(m_dir.filePath("missing.srt")));
    QVERIFY(filter.options().isEmpty());
    // Even after a failed read, file() records the requested path while the options stay empty.
    QCOMPARE(filter.file(), m_dir.filePath("missing.srt"));
}

void tst_AVFilterSubtitle::escapedNameConfiguresOnPlayback()
{
    // Builds of libavfilter without the subtitles filter skip this test.
    if (!LibAVFilter::videoFilters().contains(QStringLiteral("subtitles")))
        QSKIP("libavfilter has no subtitles filter here");
    // The graph names the original file here, so every character of its name must survive.
    const QString sub = m_dir.filePath("it's [a], b;c=d:e.srt");
    // The name holds a quote, brackets, a comma, a semicolon, an equals sign and a colon: every
    // character that graphFor escapes or protects with quotes.
    QVERIFY(writeFile(sub, kSrt));
    AVPlayer player;
    AVFilterSubtitle filter(&player);
    QSignalSpy loaded(&filter, SIGNAL(loaded()));
    QSignalSpy failed(&filter, SIGNAL(loadError()));
    // The graph is set directly to the source, bypassing the copy that setFile would make.
    filter.setOptions(AVFilterSubtitle::graphFor(sub));
    player.play(clip());
    // Waits up to ten seconds for either outcome; no loadError means libavfilter parsed the
    // escaped name.
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() + failed.count() > 0, 10000);
    QCOMPARE(failed.count(), 0);
    player.stop();
}

void tst_AVFilterSubtitle::autoLoadSearchesAtEachStart()
{
    // clip.srt lies beside clip.mp4, so the search on start finds it.
    QVERIFY(writeFile(m_dir.filePath("clip.srt"), kSrt));
    AVPlayer player;
    AVFilterSubtitle filter(&player);
    QSignalSpy autoLoad(&filter, SIGNAL(autoLoadChanged(bool)));
    filter.setAutoLoad(true);
    filter.setAutoLoad(true); // unchanged: nothing
    filter.setAutoLoad(false);
    filter.setAutoLoad(true);
    // autoLoadChanged fires only on a real change: true, then false, then true again make 3; the
    // repeated true adds nothing.
    QCOMPARE(autoLoad.count(), 3);
    QSignalSpy started(&player, &AVPlayer::started);
    loadedLines();
    player.play(clip());
    QVERIFY(started.wait(10000));
    // Switched on twice: the start runs the search twice.
    QCOMPARE(loadedLines(), 2);
    QCOMPARE(filter.file(), m_dir.filePath("clip.srt"));
    player.stop();
}

// The player is deleted before the filter. Neither setAutoLoad nor onPlayerStart may use it, and
// with no player, the start leaves the options empty.
void tst_AVFilterSubtitle::playerGoneFirst()
{
    auto player = std::make_unique<AVPlayer>();
    AVFilterSubtitle filter(player.get());
    player.reset();
    // Neither the switch nor the filter's own end may reach the deleted player.
    filter.setAutoLoad(true);
    filter.onPlayerStart();
    QVERIFY(filter.options().isEmpty());
}

ORVANTO_TEST_MAIN(tst_AVFilterSubtitle)
#include "tst_avfiltersubtitle.moc"
