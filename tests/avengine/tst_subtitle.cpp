// Subtitles: charset detection, decoding of SRT/ASS files, drawing with both engines, and
// loading the subtitle beside a medium when the player starts.

#include <QtAV/AVPlayer.h>
#include <QtAV/QPainterFilterContext.h>
#include <QtAV/SubtitleFilter.h>
#include <QtAV/VideoFrame.h>
#include <QtAV/VideoRenderer.h>

#include "internal/subtitlecharset.h"
#include "internal/subtitletrack.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QWidget>
#include <QtTest>

#include "brightpixels.h"
#include "testclip.h"
#include "testsupport.h"

using namespace QtAV;

namespace {

const QString kChinese = QStringLiteral("这是第二行字幕，我们用它来检查中文编码是否正确。今天天气很好，学生们在教室里认真地学习。");

QString srtText()
{
    // Two cues: 500 to 2000 ms with an italic tag, and 2500 to 4000 ms with kChinese. The gap from
    // 2000 to 2500 ms lets rows expect empty text at 2200 ms, and the non-ASCII second cue is what
    // charset detection must get right in each encoded copy.
    return QStringLiteral("1\n00:00:00,500 --> 00:00:02,000\nHello <i>world</i>\n\n"
                          "2\n00:00:02,500 --> 00:00:04,000\n%1\n\n")
        .arg(kChinese);
}

// One Dialogue event from 0.5 s to 2.0 s whose bold override and \N break must disappear from the
// plain text, giving "Styled\nline". Alignment 2 in the Default style is bottom centre in ASS,
// which is why drawing is checked in the lower half of the picture.
const char kAss[] =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,40,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,-1,0,0,0,100,100,0,0,1,2,0,2,10,10,"
    "10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.50,0:00:02.00,Default,,0,0,0,,{\\b1}Styled\\Nline\n";

// The BOM is prepended as raw bytes, so each caller passes the BOM that matches the codec's byte
// order, for example FF FE with UTF-16LE.
QByteArray encoded(const QString& text, const char* codec, const QByteArray& bom = QByteArray())
{
    return bom + QTextCodec::codecForName(codec)->fromUnicode(text);
}

bool writeFile(const QString& path, const QByteArray& data)
{
    // Succeeds only if the file opens and every byte is written. Empty data writes 0 bytes, which
    // equals its size, so an empty file is created and reported as a success.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Runs the filter as a renderer does (over a picture, with a QPainter context) or as a
// player does (into the frame, no context).
QImage drawAt(SubtitleFilter& filter, qint64 ms, bool onPlayer = false)
{
    // A black picture, so any bright pixel counted afterwards can only come from subtitle drawing.
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(Qt::black);
    // The frame carries the time in ms that the filter uses to look up the cue to draw.
    VideoFrame frame(image, ms);
    if (onPlayer) {
        // With no context the filter has to draw into the frame itself, so the result is read back
        // from the frame and not from the image.
        filter.apply(nullptr, nullptr, &frame);
        return frame.toImage();
    }
    QPainter painter(&image);
    QPainterFilterContext context(&painter);
    // The context rect covers the whole picture, so the subtitle is placed relative to all 320x240
    // pixels.
    context.rect = image.rect();
    filter.apply(&context, nullptr, &frame);
    // Ending the painter flushes its drawing into the image before the image is returned.
    painter.end();
    return image;
}

} // namespace

class tst_Subtitle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void charset_data();
    void charset();
    void decodesFiles_data();
    void decodesFiles();
    void plainText_data();
    void plainText();
    void brokenFiles_data();
    void brokenFiles();
    void drawsInTime_data();
    void drawsInTime();
    void autoLoadBesideMedium_data();
    void autoLoadBesideMedium();
    void drawnOnRenderer_data();
    void drawnOnRenderer();

private:
    // Every file the suite writes or reads is resolved inside m_dir.
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Holds the generated subtitles, the clip and the per-row folders. QTemporaryDir removes it
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    // The generated clip, which is copied next to subtitle files for the tests that need a player.
    QString m_clip;
};

void tst_Subtitle::initTestCase()
{
    orvanto::test::installGuard();
    QVERIFY(m_dir.isValid());
    // The same cues are written as UTF-8, GBK and BOM-prefixed UTF-16LE, so decodesFiles can
    // expect identical text from each file.
    QVERIFY(writeFile(path("utf8.srt"), srtText().toUtf8()));
    QVERIFY(writeFile(path("gbk.srt"), encoded(srtText(), "GBK")));
    QVERIFY(writeFile(path("utf16.srt"), encoded(srtText(), "UTF-16LE", "\xff\xfe")));
    QVERIFY(writeFile(path("styled.ass"), kAss));
    m_clip = path("clip.mp4");
    orvanto::test::TestClip clip;
    clip.video = QStringLiteral("color=c=0x3050a0");
    // "-g 10" is the ffmpeg keyframe interval, passed through to the clip generator.
    clip.extraArgs = QStringList{"-g", "10"};
    QVERIFY(clip.make(m_clip));
}

void tst_Subtitle::charset_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("charset");

    // Every row must decode back to exactly this text, whatever the bytes and the requested
    // charset.
    const QString text = kChinese;
    QTest::newRow("utf-8 detected") << encoded(text, "UTF-8") << QByteArray("AutoDetect");
    QTest::newRow("utf-8 bom") << encoded(text, "UTF-8", "\xef\xbb\xbf") << QByteArray("AutoDetect");
    QTest::newRow("utf-16le bom") << encoded(text, "UTF-16LE", "\xff\xfe") << QByteArray("AutoDetect");
    QTest::newRow("utf-16be bom") << encoded(text, "UTF-16BE", "\xfe\xff") << QByteArray("AutoDetect");
    QTest::newRow("gbk detected") << encoded(text, "GBK") << QByteArray("AutoDetect");
    QTest::newRow("gbk named") << encoded(text, "GBK") << QByteArray("GBK");
    // A BOM takes precedence over a named charset that contradicts it.
    QTest::newRow("bom beats a wrong name") << encoded(text, "UTF-16LE", "\xff\xfe") << QByteArray("GBK");
    // An unknown codec name falls back to detection; charset() expects the warning that this
    // produces.
    QTest::newRow("unknown name detects") << encoded(text, "GBK") << QByteArray("no-such-codec");
    // An empty name behaves like "AutoDetect".
    QTest::newRow("empty name detects") << encoded(text, "UTF-8") << QByteArray();
}

void tst_Subtitle::charset()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, charset);
    // ignoreMessage has to come before the call that warns. If the expected message never arrives,
    // QTest fails the row, so this also checks that the warning is emitted.
    if (charset == "no-such-codec")
        QTest::ignoreMessage(QtWarningMsg, "unknown subtitle charset 'no-such-codec', detecting it instead");
    QCOMPARE(internal::decodeSubtitleText(bytes, charset), kChinese);
}

void tst_Subtitle::decodesFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<QString>("text");

    // At 1000 ms the first cue is active and its <i> tags are stripped.
    QTest::newRow("srt tags removed") << "utf8.srt" << qint64(1000) << "Hello world";
    QTest::newRow("srt gap") << "utf8.srt" << qint64(2200) << "";
    // 100 ms is before the first cue starts at 500 ms.
    QTest::newRow("srt before start") << "utf8.srt" << qint64(100) << "";
    QTest::newRow("srt chinese") << "utf8.srt" << qint64(3000) << kChinese;
    QTest::newRow("gbk") << "gbk.srt" << qint64(3000) << kChinese;
    QTest::newRow("utf-16") << "utf16.srt" << qint64(3000) << kChinese;
    // 600 ms is just inside the first cue of the UTF-16 file, so the BOM and the start of the text
    // decode correctly.
    QTest::newRow("utf-16 first") << "utf16.srt" << qint64(600) << "Hello world";
    QTest::newRow("ass") << "styled.ass" << qint64(1000) << "Styled\nline";
    // 2500 ms is past the ASS event's end at 2000 ms.
    QTest::newRow("ass after end") << "styled.ass" << qint64(2500) << "";
}

void tst_Subtitle::decodesFiles()
{
    QFETCH(QString, file);
    QFETCH(qint64, at);
    QFETCH(QString, text);
    internal::SubtitleTrack track;
    // On failure, errorString is printed as the message of the failed check.
    QVERIFY2(track.load(path(file), "AutoDetect"), qPrintable(track.errorString()));
    QCOMPARE(track.textAt(at), text);
    // Even an SRT track gives a non-empty ASS header once it has loaded.
    QVERIFY(!track.assHeader().isEmpty());
}

void tst_Subtitle::plainText_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    // The text field is everything after the eighth comma, so commas inside the text survive, as
    // the next row checks.
    QTest::newRow("fields") << "0,0,Default,,0,0,0,,plain" << "plain";
    QTest::newRow("commas in text") << "0,0,Default,,0,0,0,,a, b, c" << "a, b, c";
    // Override blocks in braces are removed whole, including the comma inside \pos(1,2).
    QTest::newRow("overrides") << "1,0,Default,,0,0,0,,{\\pos(1,2)}x{\\i1}y{\\i0}" << "xy";
    // \N and \n both become a newline, and \h becomes a space.
    QTest::newRow("breaks") << "1,0,Default,,0,0,0,,a\\Nb\\nc\\hd" << "a\nb\nc d";
}

void tst_Subtitle::plainText()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    QCOMPARE(internal::SubtitleTrack::plainText(line), text);
}

void tst_Subtitle::brokenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A size of 0 means the bytes are written as they are, -1 means no file is created, and a
    // positive size resizes the written file to that length.
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << QByteArray() << qint64(0);
    // Arbitrary binary bytes repeated 300 times, which match no subtitle format.
    QTest::newRow("random bytes") << QByteArray::fromHex("00ff13a7c0de0000417b99").repeated(300) << qint64(0);
    QTest::newRow("prose") << QByteArray("just some words, no timing at all\n").repeated(20) << qint64(0);
    // This file is never created, so loading fails on a missing path.
    QTest::newRow("missing") << QByteArray() << qint64(-1);
    // A video picked as subtitle by mistake is not read into memory.
    QTest::newRow("huge") << srtText().toUtf8() << qint64(65) * 1024 * 1024;
}

void tst_Subtitle::brokenFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    // Each row gets its own file name from its data tag. The path contains "broken", which the
    // expected warning below matches.
    const QString file = path(QStringLiteral("broken-%1.srt").arg(QTest::currentDataTag()));
    if (size >= 0)
        QVERIFY(writeFile(file, bytes));
    // The file grows far past its valid SRT content, so only its size decides the outcome.
    if (size > 0)
        QVERIFY(QFile::resize(file, size));
    SubtitleFilter filter;
    QSignalSpy failed(&filter, &SubtitleFilter::loadError);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^subtitle .*broken")));
    filter.setFile(file);
    // Exactly one loadError is emitted, synchronously within setFile.
    QCOMPARE(failed.count(), 1);
    // file() still reports the requested path after a failed load.
    QCOMPARE(filter.file(), file);
    // Nothing is drawn at 1000 ms, where a valid first cue would show.
    QCOMPARE(brightPixels(drawAt(filter, 1000), QRect(0, 0, 320, 240)), 0);
}

void tst_Subtitle::drawsInTime_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("onPlayer");
    // Each engine is paired with each format; the last two rows take the player path, drawing into
    // the frame without a painter.
    QTest::newRow("ffmpeg srt") << "FFmpeg" << "utf8.srt" << false;
    QTest::newRow("libass srt") << "LibASS" << "utf8.srt" << false;
    QTest::newRow("libass ass") << "LibASS" << "styled.ass" << false;
    QTest::newRow("ffmpeg ass") << "FFmpeg" << "styled.ass" << false;
    QTest::newRow("ffmpeg on player") << "FFmpeg" << "utf8.srt" << true;
    QTest::newRow("libass on player") << "LibASS" << "styled.ass" << true;
}

void tst_Subtitle::drawsInTime()
{
    QFETCH(QString, engine);
    QFETCH(QString, file);
    QFETCH(bool, onPlayer);
    SubtitleFilter filter;
    // Only the named engine is allowed, so the row exercises that engine and not another one.
    filter.setEngines({engine});
    QSignalSpy loaded(&filter, &SubtitleFilter::loaded);
    filter.setFile(path(file));
    // loaded is counted straight after setFile without waiting, so loading completes inside that
    // call.
    QCOMPARE(loaded.count(), 1);
    const QRect lowerHalf(0, 120, 320, 120);
    // 1000 ms is inside the first cue of both files, and the text has to appear in the bottom half
    // of the picture.
    QVERIFY(brightPixels(drawAt(filter, 1000, onPlayer), lowerHalf) > 50);
    // At 2200 ms the SRT is in its gap and the ASS event has ended, so no pixel may be bright.
    QCOMPARE(brightPixels(drawAt(filter, 2200, onPlayer), QRect(0, 0, 320, 240)), 0);
    filter.setEnabled(false);
    // A disabled filter draws nothing, even inside a cue.
    QCOMPARE(brightPixels(drawAt(filter, 1000, onPlayer), QRect(0, 0, 320, 240)), 0);
}

void tst_Subtitle::autoLoadBesideMedium_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("srt") << QStringList{"lesson.srt"} << "lesson.srt";
    // An .ass file with the medium's base name is preferred over the .srt file with that base
    // name.
    QTest::newRow("ass before srt") << QStringList{"lesson.srt", "lesson.ass"} << "lesson.ass";
    // A language suffix after the base name still matches.
    QTest::newRow("language suffix") << QStringList{"other.srt", "lesson.en.srt"} << "lesson.en.srt";
    // Neither "other" nor "lessons" matches "lesson", so nothing is chosen.
    QTest::newRow("other name only") << QStringList{"other.srt", "lessons.srt"} << "";
}

void tst_Subtitle::autoLoadBesideMedium()
{
    QFETCH(QStringList, files);
    QFETCH(QString, chosen);
    const QString folder = path(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder));
    const QString media = folder + "/lesson.mp4";
    QVERIFY(QFile::copy(m_clip, media));
    for (const QString& f : files)
        QVERIFY(QFile::copy(path(f.endsWith(".ass") ? "styled.ass" : "utf8.srt"), folder + "/" + f));

    AVPlayer player;
    SubtitleFilter filter;
    filter.setPlayer(&player);
    filter.setAutoLoad(true);
    // In the row with no match the earlier file is cleared, so file() becomes empty, as checked
    // below.
    filter.setFile(path("styled.ass"));  // replaced at the start
    QSignalSpy started(&player, &AVPlayer::started);
    player.play(media);
    // The choice is made when playback starts, so the checks wait for started.
    QVERIFY(started.wait(10000));
    QCOMPARE(filter.file(), chosen.isEmpty() ? QString() : QDir(folder).absoluteFilePath(chosen));
    const QString text = chosen.isEmpty() ? QString() : chosen.endsWith(".ass") ? "Styled\nline" : "Hello world";
    QCOMPARE(filter.textAt(1000), text);
    player.stop();
}

void tst_Subtitle::drawnOnRenderer_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("qpainter") << int(VideoRendererId_Widget);
    QTest::newRow("opengl") << int(VideoRendererId_OpenGLWidget);
    QTest::newRow("x11") << int(VideoRendererId_X11);
}

void tst_Subtitle::drawnOnRenderer()
{
    QFETCH(int, id);
    // A folder for each renderer, so clip.srt sits beside its own clip.mp4.
    const QString folder = path(QStringLiteral("renderer-%1").arg(id));
    QVERIFY(QDir().mkpath(folder));
    const QString media = folder + "/clip.mp4";
    QVERIFY(QFile::copy(m_clip, media));
    // The filter is never given a file, so the expected text can only come from this file beside
    // the medium. Its single cue covers 0 to 3 s.
    QVERIFY(writeFile(folder + "/clip.srt", "1\n00:00:00,000 --> 00:00:03,000\nSUBTITLE TEXT\n"));

    std::unique_ptr<VideoRenderer> renderer(VideoRenderer::create(id));
    QVERIFY(renderer && renderer->isAvailable() && renderer->widget());
    renderer->widget()->resize(320, 240);
    // The suite has an X server of its own: nothing covers the window.
    renderer->widget()->move(1100, 780);
    renderer->widget()->show();
    renderer->widget()->raise();
    // The window has to be exposed before playback, or frames have nowhere to be shown.
    QVERIFY(QTest::qWaitForWindowExposed(renderer->widget()));
    AVPlayer player;
    player.setRenderer(renderer.get());
    SubtitleFilter filter;
    filter.setPlayer(&player);
    // The filter draws while the renderer paints each frame.
    QVERIFY(renderer->installFilter(&filter));
    QSignalSpy started(&player, &AVPlayer::started);
    player.play(media);
    QVERIFY(started.wait(10000));
    // Grabbing starts only once the renderer holds a frame.
    QTRY_VERIFY_WITH_TIMEOUT(renderer->currentFrame().isValid(), 10000);
    // What the screen shows: the X11 renderer draws on its window, not into a Qt backing store.
    const auto shown = [&] {
        return QGuiApplication::primaryScreen()->grabWindow(renderer->widget()->winId()).toImage();
    };
    // Checks are retried until the text shows in the lower half. The upper 100 rows show only the
    // clip and must have no bright pixel.
    QTRY_VERIFY_WITH_TIMEOUT(brightPixels(shown(), QRect(0, 120, 320, 120)) > 50, 10000);
    QCOMPARE(brightPixels(shown(), QRect(0, 0, 320, 100)), 0);
    player.stop();
    // The filter is removed from the renderer before it is destroyed. It was declared last, so it
    // is destroyed first at scope end.
    renderer->uninstallFilter(&filter);
}

ORVANTO_TEST_MAIN(tst_Subtitle)
#include "tst_subtitle.moc"
