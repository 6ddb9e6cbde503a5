// Stands for the DirectShow capture devices that the encoder opens on Windows.
#include "captureinputs.h"

#include "childprocess.h"

#include <QAudioDeviceInfo>
#include <QCameraInfo>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace platform {

namespace {

const QString kPactl = QStringLiteral("pactl");
const QStringList kGetDefaultSink{QStringLiteral("get-default-sink")};

QString sinkOf(QProcess& pactl)
{
    if (pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return QString();
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}

QString pactlDefaultSink()
{
    ChildProcess pactl;
    pactl.start(kPactl, kGetDefaultSink, QIODevice::ReadOnly);
    if (!pactl.waitForFinished(3000)) {
        pactl.kill();
        pactl.waitForFinished(1000);
        return QString();
    }
    return sinkOf(pactl);
}

// The default sink's monitor as the last lookup in the background found it.
QString& cachedMonitor()
{
    static QString monitor;
    return monitor;
}

QString monitorOf(const QString& sink)
{
    if (sink.isEmpty())
        return QStringLiteral("@DEFAULT_MONITOR@");
    return sink + QStringLiteral(".monitor");
}

CaptureInputs::DefaultSinkLookup& sinkLookup()
{
    static CaptureInputs::DefaultSinkLookup lookup;
    return lookup;
}

CaptureInputs::CameraLookup& cameraLookup()
{
    static CaptureInputs::CameraLookup lookup;
    return lookup;
}

CaptureInputs::CameraListLookup& cameraListLookup()
{
    static CaptureInputs::CameraListLookup lookup;
    return lookup;
}

qreal screenRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

} // namespace

CaptureInputs::CaptureInputs(const QString& display, const QString& systemSoundSource)
    : m_display(display)
    , m_systemSoundSource(systemSoundSource)
{
}

CaptureInputs CaptureInputs::current()
{
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = QStringLiteral(":0");
    if (sinkLookup())
        return CaptureInputs(display, defaultSinkMonitor());
    // No wait for pactl here: the sound server resolves @DEFAULT_MONITOR@ itself until a
    // lookup has named the sink.
    const QString monitor = cachedMonitor().isEmpty() ? monitorOf(QString()) : cachedMonitor();
    refreshDefaultSink();
    return CaptureInputs(display, monitor);
}

void CaptureInputs::refreshDefaultSink()
{
    static ChildProcess* running = nullptr;
    if (running || !QCoreApplication::instance())
        return;
    running = new ChildProcess();
    QObject::connect(running, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), [] {
        cachedMonitor() = monitorOf(sinkOf(*running));
        running->deleteLater();
        running = nullptr;
    });
    QObject::connect(running, &QProcess::errorOccurred, [](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        running->deleteLater();
        running = nullptr;
    });
    running->start(kPactl, kGetDefaultSink, QIODevice::ReadOnly);
}

void CaptureInputs::setDefaultSinkLookup(DefaultSinkLookup lookup)
{
    sinkLookup() = std::move(lookup);
}

QString CaptureInputs::defaultSinkMonitor()
{
    return monitorOf(sinkLookup() ? sinkLookup()() : pactlDefaultSink());
}

QStringList CaptureInputs::screen(const QRect& area) const
{
    return {QStringLiteral("-framerate"), QStringLiteral("25"), QStringLiteral("-f"), QStringLiteral("x11grab"),
            QStringLiteral("-rtbufsize"), QStringLiteral("1500M"),
            // The sound inputs hand over their samples in blocks (up to about two seconds from an
            // idle sink's monitor) and the encoder waits for them before it takes more frames:
            // with the grabber's default queue of 8 frames the grabber stalls and misses frames.
            // 48 frames hold those two seconds.
            QStringLiteral("-thread_queue_size"), QStringLiteral("48"), QStringLiteral("-video_size"),
            QStringLiteral("%1x%2").arg(area.width()).arg(area.height()), QStringLiteral("-i"),
            QStringLiteral("%1+%2,%3").arg(m_display).arg(area.x()).arg(area.y())};
}

QStringList CaptureInputs::systemSound() const
{
    return microphone(m_systemSoundSource);
}

QStringList CaptureInputs::microphone(const QString& sourceName) const
{
    // No name chosen: the PulseAudio default source.
    return {QStringLiteral("-f"), QStringLiteral("pulse"), QStringLiteral("-i"),
            sourceName.isEmpty() ? QStringLiteral("default") : sourceName};
}

void CaptureInputs::setCameraLookup(CameraLookup lookup)
{
    cameraLookup() = std::move(lookup);
}

QStringList CaptureInputs::camera(const QString& description) const
{
    if (cameraLookup())
        return cameraLookup()(description);
    const auto cameras = QCameraInfo::availableCameras();
    for (const QCameraInfo& info : cameras) {
        if (info.description() == description)
            return {QStringLiteral("-framerate"), QStringLiteral("25"), QStringLiteral("-f"), QStringLiteral("v4l2"),
                    QStringLiteral("-i"), info.deviceName()};
    }
    return {};
}

QStringList CaptureInputs::microphoneNames()
{
    // Qt's PulseAudio back end is registered under the key "default"; the ALSA back end
    // ("alsa") adds ALSA PCM names ("oss", "upmix", ...) that no pulse input can open.
    QStringList names;
    const auto devices = QAudioDeviceInfo::availableDevices(QAudio::AudioInput);
    for (const QAudioDeviceInfo& device : devices) {
        if (device.realm() == QLatin1String("default"))
            names << device.deviceName();
    }
    return names;
}

void CaptureInputs::setCameraListLookup(CameraListLookup lookup)
{
    cameraListLookup() = std::move(lookup);
}

QStringList CaptureInputs::cameraDescriptions()
{
    if (cameraListLookup())
        return cameraListLookup()();
    QStringList descriptions;
    const auto cameras = QCameraInfo::availableCameras();
    for (const QCameraInfo& info : cameras)
        descriptions << info.description();
    return descriptions;
}

QStringList CaptureInputs::aacEncoder()
{
    return {QStringLiteral("-c:a"), QStringLiteral("aac")};
}

QRect CaptureInputs::screenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? toPhysical(screen->geometry()) : QRect();
}

QRect CaptureInputs::toPhysical(const QRect& logical)
{
    const qreal ratio = screenRatio();
    return QRect(qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
                 qRound(logical.height() * ratio));
}

QRect CaptureInputs::toLogical(const QRect& physical)
{
    const qreal ratio = screenRatio();
    return QRect(qRound(physical.x() / ratio), qRound(physical.y() / ratio), qRound(physical.width() / ratio),
                 qRound(physical.height() / ratio));
}

} // namespace platform
