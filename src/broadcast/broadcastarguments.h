#pragma once
// The encoder's argument list for a desktop broadcast, and the small rules around it:
// the capture rectangle's even size, the output size of a scale choice, which push
// addresses are accepted, and what of the address may appear in a log line.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

namespace platform {
class CaptureInputs;
}

class BroadcastArguments
{
public:
    struct Settings
    {
        QRect area;            // capture area, physical pixels
        int scale = 0;         // 0 unchanged, 1 1080 lines, 2 720, 3 480, 4 360
        bool microphone = false;
        bool systemSound = false;
        QString microphoneName; // the PulseAudio source of the microphone
        QString pushAddress;
    };

    // Where a broadcast's capture area comes from.
    struct CaptureChoice
    {
        bool byHand = false; // the stored size is "自定义": the user draws the area
        QRect area;          // otherwise the area to capture, physical pixels
    };

    // "-y", the screen input, the audio inputs, "-s WxH" when scaled down, the encoding and
    // output format arguments, and the push address as the last argument.
    static QStringList build(const Settings& settings, const platform::CaptureInputs& inputs);
    // The encoding and output format arguments that follow the inputs (no push address).
    static QStringList encoding();
    // A camera and microphone push at 640 x 480: "-y", the camera's input, the microphone's,
    // the scale, the encoding arguments and the push address last. Empty when there is no
    // camera of that description.
    static QStringList buildCamera(const QString& cameraName, const QString& microphoneName,
                                   const QString& pushAddress, const platform::CaptureInputs& inputs);

    // The output size for a capture size and a scale choice; an invalid size when the
    // capture is left as it is (scale 0 or unknown, or not higher than the chosen lines).
    static QSize outputSize(const QSize& capture, int scale);

    // v rounded up to an even number ((v % 2 + v / 2) * 2).
    static int evenUp(int v);
    // The rectangle with its width and height made even.
    static QRect evenRect(const QRect& rect);
    // An area with positive size moved and cut so that it lies on the screen, keeping
    // its size even; other rectangles come back unchanged.
    static QRect clampToScreen(const QRect& area, const QRect& screen);
    // A chosen area as the broadcast keeps it: its size made even and, when positive, moved
    // and cut onto the screen.
    static QRect keptArea(const QRect& area, const QRect& screen);
    // The capture area for the stored size choice: one of the offered presets at the stored
    // start position, drawn by hand for "自定义", and the full screen for any other value;
    // the area is kept as keptArea() keeps it.
    static CaptureChoice captureArea(const QString& storedSize, const QPoint& storedStart, const QRect& screen);

    // Only rtmp:// and rtmps:// URLs with a host are pushed to.
    static bool isPushAddress(const QString& address);
    // The text with the push address and its stream key cut out.
    static QString redact(const QString& text, const QString& pushAddress);
    // The complete lines of encoder output that bytes adds to what buffer kept, trimmed and
    // without empty ones; the unfinished rest stays in buffer, unless flush takes it too.
    static QStringList takeLines(QByteArray* buffer, const QByteArray& bytes, bool flush);
    // The push address as the encoder is given it: the scheme, host and port on its command
    // line, which every user of the machine can read, and the application and stream name
    // as its options "rtmp_app" and "rtmp_playpath", which it reads from a file only the user
    // can read. The two are cut from the path as the encoder cuts a whole address: the first
    // path component is the application, with the second one when a further "/" follows it
    // (an application instance) and no ":" comes before that "/"; the rest, query included,
    // is the stream name, a name ending in ".flv" without that ending and one ending in ".mp4"
    // or ".f4v" with "mp4:" put in front unless it holds a ":". A user name and password are
    // left out: the encoder has no option for them, and the command line must not show them.
    struct PushTarget
    {
        QString server;   // "rtmp://host[:port]"
        QString app;      // empty: none
        QString playpath; // empty: none
    };
    static PushTarget splitPushAddress(const QString& address);
    // The argument list without its last element (the push address), for log lines.
    static QStringList withoutAddress(const QStringList& arguments);
};
