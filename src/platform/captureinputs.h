#pragma once
// Stands for the DirectShow capture devices that the encoder opens on Windows
// (screen-capture-recorder, virtual-audio-capturer, named microphones and cameras) and
// for the AAC encoder that build used.
//
// Screen: x11grab of an area of the X display (physical pixels), read when the encoder starts.
// System sound: the monitor source of the PulseAudio default sink.
// Microphone: a PulseAudio source, by the name Qt Multimedia lists it under.
// Camera: the V4L2 device node of the camera whose description matches.

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

class CaptureInputs
{
public:
    // The inputs of this session: $DISPLAY and the PulseAudio default sink's monitor, as the
    // last lookup in the background named it (none yet: "@DEFAULT_MONITOR@"); never waits.
    static CaptureInputs current();
    // Looks the default sink up again in the background (current() does it each time).
    static void refreshDefaultSink();

    CaptureInputs(const QString& display, const QString& systemSoundSource);

    QString display() const { return m_display; }
    QString systemSoundSource() const { return m_systemSoundSource; }

    // "-framerate 25 -f x11grab -rtbufsize 1500M -thread_queue_size 48 -video_size WxH -i <display>+X,Y"
    QStringList screen(const QRect& area) const;
    // "-f pulse -i <default sink>.monitor"
    QStringList systemSound() const;
    // "-f pulse -i <source name>"; the name stays one argument, no name is "default".
    QStringList microphone(const QString& sourceName) const;
    // "-framerate 25 -f v4l2 -i <device node>"; empty when no camera has that description.
    QStringList camera(const QString& description) const;
    // The audio encoder arguments ("-c:a aac").
    static QStringList aacEncoder();

    // The primary screen in physical pixels (the coordinates of the capture area), and the
    // conversions between those and the widget coordinates of that screen.
    static QRect screenArea();
    static QRect toPhysical(const QRect& logical);
    static QRect toLogical(const QRect& physical);

    // Finds the default sink's name (real back end: "pactl get-default-sink"); an empty
    // result makes the monitor "@DEFAULT_MONITOR@". Tests replace it (current() then asks
    // it at once); empty restores. defaultSinkMonitor() waits for the lookup.
    using DefaultSinkLookup = std::function<QString()>;
    static void setDefaultSinkLookup(DefaultSinkLookup lookup);
    static QString defaultSinkMonitor();

    // Gives the input arguments of a camera by its description (real back end: the V4L2
    // node of the matching QCameraInfo). Tests, which have no camera, replace it; empty restores.
    using CameraLookup = std::function<QStringList(const QString& description)>;
    static void setCameraLookup(CameraLookup lookup);

    // The microphones to offer: the PulseAudio sources, by the names microphone() takes,
    // in the order Qt Multimedia lists them.
    static QStringList microphoneNames();
    // The cameras to offer: their descriptions, as camera() takes them, in the system's order
    // (real back end: QCameraInfo). Tests, which have no camera, replace it; empty restores.
    using CameraListLookup = std::function<QStringList()>;
    static void setCameraListLookup(CameraListLookup lookup);
    static QStringList cameraDescriptions();

private:
    QString m_display;
    QString m_systemSoundSource;
};

} // namespace platform
