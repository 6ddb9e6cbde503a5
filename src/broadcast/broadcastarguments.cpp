/*
 * Builds the encoder's argument lists for desktop and camera pushes, and holds the small rules
 * around them. build() and buildCamera() put the inputs from CaptureInputs first, then encoding().
 * A non-empty list ends with the push address, which withoutAddress(), redact() and
 * splitPushAddress() work on. The capture area is settled through captureArea(), keptArea(),
 * evenRect() and clampToScreen(); takeLines() cuts the encoder's output into log lines.
 */
#include "broadcastarguments.h"

#include "constants.h"
#include "platform/captureinputs.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

QStringList split(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

} // namespace

QStringList BroadcastArguments::build(const Settings& settings, const platform::CaptureInputs& inputs)
{
    QStringList args{QStringLiteral("-y")};
    args << inputs.screen(settings.area);

    // Both sources are mixed into one track lasting as long as the first input, the system sound.
    // With neither flag set, the system sound is still captured alone.
    if (settings.microphone && settings.systemSound) {
        args << inputs.systemSound() << inputs.microphone(settings.microphoneName)
             << QStringLiteral("-filter_complex") << QStringLiteral("amix=inputs=2:duration=first:dropout_transition=0");
    } else if (settings.microphone) {
        args << inputs.microphone(settings.microphoneName);
    } else {
        args << inputs.systemSound();
    }

    const QSize output = outputSize(settings.area.size(), settings.scale);
    if (output.isValid())
        args << QStringLiteral("-s") << QStringLiteral("%1x%2").arg(output.width()).arg(output.height());

    args << encoding() << settings.pushAddress;
    return args;
}

QStringList BroadcastArguments::encoding()
{
    // A live preset: the encoder has to keep up with the capture at 1920x1080 on an ordinary
    // machine.
    QStringList args;
    args << split("-vcodec libx264 -r 25 -vb 1500000") << platform::CaptureInputs::aacEncoder()
         << split("-ac 2 -ar 44100 -ab 64000 -pix_fmt yuv420p -preset veryfast -bf 0 -tune zerolatency -g 15 -f flv");
    return args;
}

QStringList BroadcastArguments::buildCamera(const QString& cameraName, const QString& microphoneName,
                                            const QString& pushAddress, const platform::CaptureInputs& inputs)
{
    const QStringList camera = inputs.camera(cameraName);
    if (camera.isEmpty())
        return {};
    QStringList args{QStringLiteral("-y")};
    args << camera << inputs.microphone(microphoneName)
         << split("-filter:v scale=640:480 -aspect 640:480") << encoding() << pushAddress;
    return args;
}

QStringList BroadcastArguments::takeLines(QByteArray* buffer, const QByteArray& bytes, bool flush)
{
    buffer->append(bytes);
    QStringList lines;
    int start = 0;
    // A carriage return and a newline each end a line, so a CRLF pair adds an empty line, which is
    // dropped. Given ab, a newline and cd, the result is ab, and cd stays in the buffer.
    for (int i = 0; i < buffer->size(); ++i) {
        const char c = buffer->at(i);
        if (c != '\n' && c != '\r')
            continue;
        const QString line = QString::fromUtf8(buffer->mid(start, i - start)).trimmed();
        if (!line.isEmpty())
            lines << line;
        start = i + 1;
    }
    buffer->remove(0, start);
    if (flush && !buffer->isEmpty()) {
        const QString rest = QString::fromUtf8(*buffer).trimmed();
        if (!rest.isEmpty())
            lines << rest;
        buffer->clear();
    }
    return lines;
}

QSize BroadcastArguments::outputSize(const QSize& capture, int scale)
{
    static const int lines[] = {1080, 720, 480, 360};
    if (scale < 1 || scale > 4)
        return QSize();
    const int preset = lines[scale - 1];
    const int h = capture.height();
    if (h <= preset)
        return QSize();
    // The ratio keeps the aspect, and both sides are rounded down to even. 2560x1440 at scale 2
    // gives r 0.5 and 1280x720. 1366x768 at scale 3 gives r 0.625, a width of 853 cut to 852, and
    // a height of 480.
    const double r = double(preset) / h;
    const int width = int(capture.width() * r) / 2 * 2;
    const int height = int(r * h) / 2 * 2;
    return QSize(width, height);
}

int BroadcastArguments::evenUp(int v)
{
    // 5 gives (1 + 2) * 2 = 6; 4 gives (0 + 2) * 2 = 4.
    return (v % 2 + v / 2) * 2;
}

QRect BroadcastArguments::evenRect(const QRect& rect)
{
    return QRect(rect.x(), rect.y(), evenUp(rect.width()), evenUp(rect.height()));
}

QRect BroadcastArguments::clampToScreen(const QRect& area, const QRect& screen)
{
    if (area.width() <= 0 || area.height() <= 0 || screen.width() <= 0 || screen.height() <= 0)
        return area;
    // Each side is cut to the screen's size rounded down to even, then the origin is clamped so
    // the rectangle ends on the screen. A 400-wide area at x 1800 on a 1920-wide screen starting
    // at x 0 moves to x 1520.
    const int w = std::min(area.width(), screen.width() / 2 * 2);
    const int h = std::min(area.height(), screen.height() / 2 * 2);
    const int x = std::clamp(area.x(), screen.x(), screen.x() + screen.width() - w);
    const int y = std::clamp(area.y(), screen.y(), screen.y() + screen.height() - h);
    return QRect(x, y, w, h);
}

QRect BroadcastArguments::keptArea(const QRect& area, const QRect& screen)
{
    const QRect kept = evenRect(area);
    // A rectangle without positive size comes back made even but not placed; clampToScreen() would
    // return it unchanged anyway.
    if (kept.width() <= 0 || kept.height() <= 0)
        return kept;
    return clampToScreen(kept, screen);
}

BroadcastArguments::CaptureChoice BroadcastArguments::captureArea(const QString& storedSize,
                                                                  const QPoint& storedStart, const QRect& screen)
{
    // This one stored value means the user draws the area; the rectangle returned is empty.
    if (storedSize == QStringLiteral("自定义"))
        return {true, QRect()};
    // Only the offered presets: any other stored size captures the full screen.
    if (CAPTURE_SIZE_PRESETS.contains(storedSize)) {
        // The preset is read as width, a capital X and height, such as 1280X720, and placed at the
        // stored start.
        const QStringList parts = storedSize.split(QLatin1Char('X'));
        return {false, keptArea(QRect(storedStart, QSize(parts.at(0).toInt(), parts.at(1).toInt())), screen)};
    }
    return {false, keptArea(screen, screen)};
}

bool BroadcastArguments::isPushAddress(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("rtmp") || scheme == QLatin1String("rtmps")) && !url.host().isEmpty();
}

QString BroadcastArguments::redact(const QString& text, const QString& pushAddress)
{
    QString out = text;
    if (pushAddress.isEmpty())
        return out;
    // The whole address goes first, so the parts inside it become one placeholder rather than
    // several.
    out.replace(pushAddress, QStringLiteral("<push address>"));
    // The stream key is the last part of the path or a value of the query; the encoder may
    // print either alone.
    const QUrl url(pushAddress);
    const QString name = url.path().section(QLatin1Char('/'), -1);
    QStringList keys;
    if (url.hasQuery()) {
        // With a query, the keys are the name with its query, the query alone and each query
        // value. The combined key comes before its parts so it is replaced whole. Keys shorter
        // than four characters are never replaced.
        keys << name + QLatin1Char('?') + url.query() << url.query();
        for (const auto& item : QUrlQuery(url).queryItems())
            keys << item.second;
    }
    keys << name;
    for (const QString& key : qAsConst(keys)) {
        if (key.size() >= 4)
            out.replace(key, QStringLiteral("<stream key>"));
    }
    return out;
}

BroadcastArguments::PushTarget BroadcastArguments::splitPushAddress(const QString& address)
{
    PushTarget target;
    const int scheme = address.indexOf(QLatin1String("://"));
    // Without a scheme the whole text is the server, and app and playpath stay empty.
    if (scheme < 0) {
        target.server = address;
        return target;
    }
    // The authority ends where the path, the query or a fragment begins; a user name and
    // password end at its last "@".
    const int hostStart = scheme + 3;
    int pathStart = address.size();
    for (const QLatin1Char c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const int at = address.indexOf(c, hostStart);
        if (at >= 0)
            pathStart = std::min(pathStart, at);
    }
    const QString authority = address.mid(hostStart, pathStart - hostStart);
    target.server = address.left(hostStart) + authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);

    const QString path = address.mid(pathStart);
    const int query = path.indexOf(QLatin1Char('?'));
    const int list = query < 0 ? -1 : path.indexOf(QLatin1String("slist="), query);
    if (list >= 0) {
        // A stream list in the query names the stream; the whole path is the application.
        target.app = path.mid(1);
        // Six characters skip the slist= prefix; the stream name runs to the next & or the end of
        // the path.
        const int from = list + 6;
        const int end = path.indexOf(QLatin1Char('&'), from);
        target.playpath = path.mid(from, end < 0 ? -1 : end - from);
    } else if (path.startsWith(QLatin1String("/ondemand/"))) {
        target.app = QStringLiteral("ondemand");
        target.playpath = path.mid(10);
    } else {
        const QString rest = path.mid(1);
        const int first = rest.indexOf(QLatin1Char('/'));
        if (first < 0) {
            target.app = rest;
        } else {
            const int second = rest.indexOf(QLatin1Char('/'), first + 1);
            const int colon = rest.indexOf(QLatin1Char(':'), first + 1);
            // The cut is the second slash unless it is missing or a colon comes before it.
            // app/inst/key gives app app/inst and playpath key, and app/mp4:dir/file gives app app
            // and playpath mp4:dir/file.
            const int cut = second < 0 || (colon >= 0 && colon < second) ? first : second;
            target.app = rest.left(cut);
            target.playpath = rest.mid(cut + 1);
        }
    }

    QString& name = target.playpath;
    // key.mp4 becomes mp4:key.mp4, key.flv becomes key, and mp4:a.mp4 stays as it is.
    if (!name.contains(QLatin1Char(':'))
        && (name.endsWith(QLatin1String(".mp4")) || name.endsWith(QLatin1String(".f4v"))))
        name.prepend(QLatin1String("mp4:"));
    else if (name.endsWith(QLatin1String(".flv")))
        name.chop(4);
    return target;
}

QStringList BroadcastArguments::withoutAddress(const QStringList& arguments)
{
    return arguments.mid(0, arguments.size() - 1);
}
