// The encoder's argument list, the capture inputs it is built from, and the rules around
// a broadcast: output size, even capture size, screen clamping, the capture area chosen
// from the stored size, accepted push addresses, what of the address may be logged, and
// the restart back-off.

#include "broadcast/broadcastarguments.h"
#include "broadcast/restartbackoff.h"
#include "platform/captureinputs.h"
#include "testsupport.h"

// Lets Settings serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(BroadcastArguments::Settings)

namespace {

// Arguments written with "|" between them, so that a name with blanks stays one argument.
QStringList args(const QString& text)
{
    // Splitting on '|' alone keeps blanks inside an argument: "-i|USB Mic Pro" gives the two
    // arguments "-i" and "USB Mic Pro".
    return text.split(QLatin1Char('|'));
}

// The fixed encoder options that every expected list carries after its inputs and optional "-s"
// size, and before the push address.
const QString kEncoding = QStringLiteral(
    "-vcodec|libx264|-r|25|-vb|1500000|-c:a|aac|-ac|2|-ar|44100|-ab|64000|-pix_fmt|yuv420p|-preset|veryfast|-bf|0|"
    "-tune|zerolatency|-g|15|-f|flv");
// The last argument of every expected list; its final path part is the stream key that the redact
// rows expect to be hidden.
const QString kPush = QStringLiteral("rtmp://127.0.0.1:1935/live/teacher-desk-key");

QString video(const QString& size, const QString& at)
{
    // The screen capture input: ":99" is the display handed to CaptureInputs in build(), and the
    // area's offset follows it, so video("1366x768", "100,50") ends in "-i|:99+100,50".
    return QStringLiteral("-y|-framerate|25|-f|x11grab|-rtbufsize|1500M|-thread_queue_size|48|-video_size|%1|-i|:99+%2").arg(size, at);
}

} // namespace

class tst_BroadcastArguments : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void build_data();
    void build();
    void outputSize_data();
    void outputSize();
    void clampToScreen_data();
    void clampToScreen();
    void captureArea_data();
    void captureArea();
    void isPushAddress_data();
    void isPushAddress();
    void redact_data();
    void redact();
    void splitPushAddress_data();
    void splitPushAddress();
    void backoff_data();
    void backoff();
    void systemSoundSource_data();
    void systemSoundSource();
    void realDefaultSink();
};

void tst_BroadcastArguments::initTestCase()
{
    orvanto::test::installGuard();
}

void tst_BroadcastArguments::build_data()
{
    QTest::addColumn<BroadcastArguments::Settings>("settings");
    QTest::addColumn<QStringList>("expected");

    // Every row pushes to kPush; an empty microphone name means none was given.
    auto settings = [](QRect area, int scale, bool mic, bool sys, QString micName = QString()) {
        BroadcastArguments::Settings s;
        s.area = area;
        s.scale = scale;
        s.microphone = mic;
        s.systemSound = sys;
        s.microphoneName = micName;
        s.pushAddress = kPush;
        return s;
    };
    // The system sound input, named by the monitor that build() hands to CaptureInputs.
    const QString sys = QStringLiteral("-f|pulse|-i|orvanto_null.monitor");
    // Expected only in the row where both sources are chosen, right after the two audio inputs.
    const QString mix = QStringLiteral("-filter_complex|amix=inputs=2:duration=first:dropout_transition=0");

    // Arguments come in this order: screen, system sound, microphone, mix, "-s", encoding,
    // address. Scale 2 turns the 1920x1080 area into 1280x720.
    QTest::newRow("full screen, scale 720, both mixed, blank in the name")
        << settings(QRect(0, 0, 1920, 1080), 2, true, true, QStringLiteral("USB Mic Pro"))
        << args(video("1920x1080", "0,0") + "|" + sys + "|-f|pulse|-i|USB Mic Pro|" + mix + "|-s|1280x720|"
                + kEncoding + "|" + kPush);
    QTest::newRow("microphone only")
        << settings(QRect(0, 0, 1280, 720), 0, true, false, QStringLiteral("alsa_input.usb"))
        << args(video("1280x720", "0,0") + "|-f|pulse|-i|alsa_input.usb|" + kEncoding + "|" + kPush);
    // An unnamed microphone is read from the source called "default".
    QTest::newRow("microphone without a name uses the default source")
        << settings(QRect(0, 0, 1280, 720), 0, true, false)
        << args(video("1280x720", "0,0") + "|-f|pulse|-i|default|" + kEncoding + "|" + kPush);
    QTest::newRow("system sound only") << settings(QRect(0, 0, 1280, 720), 0, false, true)
                                       << args(video("1280x720", "0,0") + "|" + sys + "|" + kEncoding + "|" + kPush);
    // With neither source chosen, the list still carries the system sound input rather than no
    // audio.
    QTest::newRow("no audio chosen falls back to system sound")
        << settings(QRect(0, 0, 1280, 720), 0, false, false)
        << args(video("1280x720", "0,0") + "|" + sys + "|" + kEncoding + "|" + kPush);
    // Scale 1 means 1080 lines, equal to the area's height, so no "-s" is added, as in the
    // outputSize row "not higher than the lines".
    QTest::newRow("scale 1080 on a 1080 area adds no size")
        << settings(QRect(0, 0, 1920, 1080), 1, false, true)
        << args(video("1920x1080", "0,0") + "|" + sys + "|" + kEncoding + "|" + kPush);
    // Scale 3 is 480 lines: 1366 * 480 / 768 = 853.75, kept as 852 because the width is made even.
    QTest::newRow("stored start position of a preset size")
        << settings(QRect(100, 50, 1366, 768), 3, false, true)
        << args(video("1366x768", "100,50") + "|" + sys + "|-s|852x480|" + kEncoding + "|" + kPush);
    // Scale 4 is 360 lines: 802 * 360 / 452 = 638.76, giving 638.
    QTest::newRow("custom area")
        << settings(QRect(302, 118, 802, 452), 4, false, true)
        << args(video("802x452", "302,118") + "|" + sys + "|-s|638x360|" + kEncoding + "|" + kPush);
}

void tst_BroadcastArguments::build()
{
    QFETCH(BroadcastArguments::Settings, settings);
    QFETCH(QStringList, expected);
    // A fixed display and monitor are used instead of the machine's own, so the lists do not
    // depend on where the test runs.
    const platform::CaptureInputs inputs(QStringLiteral(":99"), QStringLiteral("orvanto_null.monitor"));
    const QStringList built = BroadcastArguments::build(settings, inputs);
    QCOMPARE(built, expected);
    // withoutAddress() must drop just the final argument, the push address, and keep every other
    // one.
    QCOMPARE(BroadcastArguments::withoutAddress(built), expected.mid(0, expected.size() - 1));
}

void tst_BroadcastArguments::outputSize_data()
{
    QTest::addColumn<QSize>("capture");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QSize>("expected"); // invalid: no "-s"

    // Scales 1 to 4 stand for 1080, 720, 480 and 360 lines, and the width follows the capture's
    // shape: 1366 * 720 / 768 = 1280.6 becomes 1280.
    QTest::newRow("1366x768 at 720") << QSize(1366, 768) << 2 << QSize(1280, 720);
    QTest::newRow("1920x1080 at 480, width made even") << QSize(1920, 1080) << 3 << QSize(852, 480);
    // 1280 * 720 / 1024 = 900, already even.
    QTest::newRow("1280x1024 at 720") << QSize(1280, 1024) << 2 << QSize(900, 720);
    QTest::newRow("2560x1440 at 1080") << QSize(2560, 1440) << 1 << QSize(1920, 1080);
    // The height is not always the line count: a 954x537 capture comes out as 852x478.
    QTest::newRow("537 high at 480 truncates to 478") << QSize(954, 537) << 3 << QSize(852, 478);
    QTest::newRow("1920x1080 at 360") << QSize(1920, 1080) << 4 << QSize(640, 360);
    // Only a capture taller than the chosen lines is scaled; 1080 high at scale 1 and 600 high at
    // scale 2 keep their size.
    QTest::newRow("not higher than the lines") << QSize(1920, 1080) << 1 << QSize();
    QTest::newRow("smaller than the lines") << QSize(800, 600) << 2 << QSize();
    // Scale 0 and any value above 4 give no output size.
    QTest::newRow("scale 0 keeps the size") << QSize(1920, 1080) << 0 << QSize();
    QTest::newRow("unknown scale keeps the size") << QSize(1920, 1080) << 5 << QSize();
}

void tst_BroadcastArguments::outputSize()
{
    QFETCH(QSize, capture);
    QFETCH(int, scale);
    QFETCH(QSize, expected);
    QCOMPARE(BroadcastArguments::outputSize(capture, scale), expected);
}

void tst_BroadcastArguments::clampToScreen_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("inside stays") << QRect(100, 50, 1366, 768) << QRect(100, 50, 1366, 768);
    // The area keeps its size and moves back in: 1000 + 1280 passes 1920, so x becomes 1920 - 1280
    // = 640, and y likewise becomes 1080 - 720 = 360.
    QTest::newRow("past the right and bottom edges moves back") << QRect(1000, 600, 1280, 720)
                                                                << QRect(640, 360, 1280, 720);
    QTest::newRow("left of the screen moves in") << QRect(-40, -2, 640, 480) << QRect(0, 0, 640, 480);
    // An area bigger than the screen is cut down to the screen's size.
    QTest::newRow("larger than the screen is cut") << QRect(0, 0, 2560, 1440) << QRect(0, 0, 1920, 1080);
    // An area with no width is returned unchanged, even far off the screen.
    QTest::newRow("no width is left alone") << QRect(5000, 10, 0, 300) << QRect(5000, 10, 0, 300);
}

void tst_BroadcastArguments::clampToScreen()
{
    QFETCH(QRect, area);
    QFETCH(QRect, expected);
    // Every row clamps to a 1920x1080 screen at the origin.
    QCOMPARE(BroadcastArguments::clampToScreen(area, QRect(0, 0, 1920, 1080)), expected);
}

void tst_BroadcastArguments::captureArea_data()
{
    QTest::addColumn<QString>("storedSize");
    QTest::addColumn<QPoint>("storedStart");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<bool>("byHand");
    QTest::addColumn<QRect>("expected");

    const QRect fullHd(0, 0, 1920, 1080);
    // The stored start is ignored for the full screen.
    QTest::newRow("full screen") << QStringLiteral("全屏") << QPoint(100, 50) << fullHd << false << fullHd;
    QTest::newRow("nothing stored captures the full screen") << QString() << QPoint() << fullHd << false << fullHd;
    // Preset sizes are written with an upper-case 'X'. They start at the stored position and are
    // then kept on the screen the way the clampToScreen rows show.
    QTest::newRow("preset at its stored start") << QStringLiteral("1366X768") << QPoint(100, 50) << fullHd << false
                                                << QRect(100, 50, 1366, 768);
    QTest::newRow("preset past the edges moves back") << QStringLiteral("1280X720") << QPoint(1000, 600) << fullHd
                                                      << false << QRect(640, 360, 1280, 720);
    QTest::newRow("preset larger than the screen is cut")
        << QStringLiteral("1920X1080") << QPoint() << QRect(0, 0, 1366, 768) << false << QRect(0, 0, 1366, 768);
    // A start outside the chosen screen ends up inside it: (0, 0) on a screen starting at x 1920
    // gives an area at x 1920.
    QTest::newRow("preset on a screen right of another")
        << QStringLiteral("640X480") << QPoint(0, 0) << QRect(1920, 0, 1280, 1024) << false
        << QRect(1920, 0, 640, 480);
    // A size that is not one of the presets, or one written with a lower-case 'x', falls back to
    // the full screen.
    QTest::newRow("size not offered captures the full screen")
        << QStringLiteral("1000X500") << QPoint(10, 10) << fullHd << false << fullHd;
    QTest::newRow("lower-case x is not a preset") << QStringLiteral("1280x720") << QPoint() << fullHd << false
                                                  << fullHd;
    // Odd screen sides are rounded down to even ones, so 1365x767 becomes 1364x766.
    QTest::newRow("odd screen size captures an even area")
        << QStringLiteral("全屏") << QPoint() << QRect(0, 0, 1365, 767) << false << QRect(0, 0, 1364, 766);
    // The custom choice only asks for drawing by hand and carries an empty area.
    QTest::newRow("custom is drawn by hand") << QStringLiteral("自定义") << QPoint(100, 50) << fullHd << true
                                             << QRect();
}

void tst_BroadcastArguments::captureArea()
{
    QFETCH(QString, storedSize);
    QFETCH(QPoint, storedStart);
    QFETCH(QRect, screen);
    QFETCH(bool, byHand);
    QFETCH(QRect, expected);
    const BroadcastArguments::CaptureChoice choice = BroadcastArguments::captureArea(storedSize, storedStart, screen);
    QCOMPARE(choice.byHand, byHand);
    QCOMPARE(choice.area, expected);
}

void tst_BroadcastArguments::isPushAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");

    // Only rtmp and rtmps addresses with a host pass, with the scheme in any case. Files, file
    // URLs, http, an option such as "-f" and an empty text do not.
    QTest::newRow("rtmp") << kPush << true;
    QTest::newRow("rtmps") << QStringLiteral("rtmps://live.example.org/app/key") << true;
    QTest::newRow("upper-case scheme") << QStringLiteral("RTMP://live.example.org/app/key") << true;
    QTest::newRow("local file") << QStringLiteral("/home/teacher/.bashrc") << false;
    QTest::newRow("file URL") << QStringLiteral("file:///tmp/out.flv") << false;
    QTest::newRow("http") << QStringLiteral("http://live.example.org/app/key") << false;
    QTest::newRow("no host") << QStringLiteral("rtmp:///live/key") << false;
    QTest::newRow("option-like") << QStringLiteral("-f") << false;
    QTest::newRow("empty") << QString() << false;
}

void tst_BroadcastArguments::isPushAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QCOMPARE(BroadcastArguments::isPushAddress(address), accepted);
}

void tst_BroadcastArguments::redact_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    // The whole address becomes "<push address>".
    QTest::newRow("whole address") << QStringLiteral("Output #0, flv, to '%1':").arg(kPush) << kPush
                                   << QStringLiteral("Output #0, flv, to '<push address>':");
    // The address's last path part, the stream key, becomes "<stream key>" wherever it appears on
    // its own.
    QTest::newRow("key alone") << QStringLiteral("stream teacher-desk-key not found") << kPush
                               << QStringLiteral("stream <stream key> not found");
    // A key with its query is replaced as one piece; the next row shows that the query value alone
    // is replaced too.
    QTest::newRow("key with its query")
        << QStringLiteral("publish k1234?auth=s3cr3t failed") << QStringLiteral("rtmp://h/live/k1234?auth=s3cr3t")
        << QStringLiteral("publish <stream key> failed");
    QTest::newRow("query value alone") << QStringLiteral("auth s3cr3t rejected")
                                       << QStringLiteral("rtmp://h/live/k1234?auth=s3cr3t")
                                       << QStringLiteral("auth <stream key> rejected");
    // Text that holds no part of the address is returned as it was.
    QTest::newRow("other text unchanged") << QStringLiteral("frame=  25 fps=25") << kPush
                                          << QStringLiteral("frame=  25 fps=25");
}

void tst_BroadcastArguments::redact()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(BroadcastArguments::redact(text, address), expected);
}

void tst_BroadcastArguments::splitPushAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("playpath");

    // Forms the relay suite (tst_broadcastpushaddress) cannot publish to; the application
    // and stream name are those the encoder names in its debug output for the whole address.
    QTest::newRow("server only") << "rtmp://h" << "rtmp://h" << "" << "";
    // The server is the scheme, host and port; the application is the first path part when nothing
    // follows it.
    QTest::newRow("application only") << "rtmp://h:1935/live" << "rtmp://h:1935" << "live" << "";
    QTest::newRow("application and a slash") << "rtmp://h/live/" << "rtmp://h" << "live" << "";
    // ".FLV" in capitals stays in the stream name, because only lower-case endings are matched.
    QTest::newRow("endings are matched in lower case only") << "rtmp://h/live/x.FLV" << "rtmp://h" << "live" << "x.FLV";
    // The split falls at the last '/', even one inside the query, so the application takes
    // "desk?a=b".
    QTest::newRow("a slash in the query counts") << "rtmp://h/live/desk?a=b/c" << "rtmp://h" << "live/desk?a=b" << "c";
    // A slist value in the query becomes the stream name, while the whole path stays the
    // application.
    QTest::newRow("stream list in the query")
        << "rtmp://h/live/x?a=1&slist=foo&b=2" << "rtmp://h" << "live/x?a=1&slist=foo&b=2" << "foo";
    // User and password are left out of the server, and the IPv6 host keeps its brackets.
    QTest::newRow("IPv6 host, user and password")
        << "rtmps://user:pw@[::1]:443/live/k" << "rtmps://[::1]:443" << "live" << "k";
    // The host follows the last "@": nothing of the password reaches the server's part.
    QTest::newRow("password with @") << "rtmp://user:p@ss@h:1935/live/k" << "rtmp://h:1935" << "live" << "k";
}

void tst_BroadcastArguments::splitPushAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, server);
    QFETCH(QString, app);
    QFETCH(QString, playpath);
    const BroadcastArguments::PushTarget target = BroadcastArguments::splitPushAddress(address);
    QCOMPARE(target.server, server);
    QCOMPARE(target.app, app);
    QCOMPARE(target.playpath, playpath);
}

void tst_BroadcastArguments::backoff_data()
{
    // Each run: how long it lasted (ms); expected: the waits and where the warning comes.
    QTest::addColumn<QList<int>>("runs");
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QList<int>>("warnings"); // the runs after which the user is warned

    // Delays double from 1000 ms and stop at 30000, since the next step of 32000 would pass the
    // cap. The warning comes at the fifth quick failure in a row, and only once in the series.
    QTest::newRow("quick failures double up to 30 s, warn once at the fifth")
        << QList<int>{0, 100, 0, 0, 0, 0, 0, 0} << QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}
        << QList<int>{4};
    // A run longer than 10 s puts the delay back at 1000 ms and restarts the count of quick
    // failures toward the warning.
    QTest::newRow("a long run starts over")
        << QList<int>{0, 0, 0, 10001, 0} << QList<int>{1000, 2000, 4000, 1000, 2000} << QList<int>();
    QTest::newRow("exactly 10 s counts as quick")
        << QList<int>{10000, 10000, 10000, 10000, 10000} << QList<int>{1000, 2000, 4000, 8000, 16000} << QList<int>{4};
    // After the long run at index 5, the quick failures at 6 to 10 make five in a row again, so a
    // second warning comes at 10.
    QTest::newRow("a long run lets a new series warn again")
        << QList<int>{0, 0, 0, 0, 0, 20000, 0, 0, 0, 0, 0}
        << QList<int>{1000, 2000, 4000, 8000, 16000, 1000, 2000, 4000, 8000, 16000, 30000} << QList<int>{4, 10};
}

void tst_BroadcastArguments::backoff()
{
    QFETCH(QList<int>, runs);
    QFETCH(QList<int>, delays);
    QFETCH(QList<int>, warnings);

    RestartBackoff backoff;
    QList<int> got;
    QList<int> warned;
    for (int i = 0; i < runs.size(); ++i) {
        // failed() takes how long the run lasted and returns the wait before the next start, and
        // whether to warn now.
        const RestartBackoff::Step step = backoff.failed(runs.at(i));
        got << step.delayMs;
        if (step.warn)
            warned << i;
    }
    QCOMPARE(got, delays);
    QCOMPARE(warned, warnings);

    // reset() after a series at its highest delay brings the next wait back to the first one.
    backoff.reset();
    QCOMPARE(backoff.failed(0).delayMs, RestartBackoff::kFirstDelayMs);
}

void tst_BroadcastArguments::systemSoundSource_data()
{
    QTest::addColumn<QString>("sink");
    QTest::addColumn<QString>("monitor");
    QTest::newRow("named sink") << QStringLiteral("alsa_output.pci") << QStringLiteral("alsa_output.pci.monitor");
    QTest::newRow("no sink known") << QString() << QStringLiteral("@DEFAULT_MONITOR@");
}

void tst_BroadcastArguments::systemSoundSource()
{
    QFETCH(QString, sink);
    QFETCH(QString, monitor);
    // The lookup is replaced so that the row decides what the default sink is.
    platform::CaptureInputs::setDefaultSinkLookup([sink] { return sink; });
    // A known sink gives its name plus ".monitor"; an empty one gives "@DEFAULT_MONITOR@".
    QCOMPARE(platform::CaptureInputs::defaultSinkMonitor(), monitor);
    QCOMPARE(platform::CaptureInputs::current().systemSound(),
             (QStringList{QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-i"), monitor}));
    // Passes an empty function so the lambda holding this row's sink does not stay installed.
    platform::CaptureInputs::setDefaultSinkLookup({});
}

void tst_BroadcastArguments::realDefaultSink()
{
    // Without PULSE_SERVER there is no server to ask, so the test is skipped.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        QSKIP("needs the test PulseAudio server (scripts/lib/with-services)");
    QByteArray out;
    QCOMPARE(orvanto::test::runTool(QStringLiteral("pactl"), {QStringLiteral("get-default-sink")}, 5000, &out), 0);
    // The monitor must be the sink that pactl reports as default, trimmed of its newline, plus
    // ".monitor".
    QCOMPARE(platform::CaptureInputs::defaultSinkMonitor(), QString::fromUtf8(out).trimmed() + ".monitor");
}

ORVANTO_TEST_MAIN(tst_BroadcastArguments)
#include "tst_broadcastarguments.moc"
