// Stands for the Windows thread execution state that keeps the display awake during playback.
#include "screensaverbackend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// Desktops publish the service under one of these two paths.
const QString kPaths[] = {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")};
constexpr int kCallTimeoutMs = 3000;

// Tries each path in turn and moves on only when the object or method is unknown there, so any
// other outcome, a timeout included, ends the search; the last reply is returned either way.
QDBusMessage callScreenSaver(const QString& method, const QVariantList& arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The error reply makes callers fail on the reply type, and their errorString() reads "no
    // session bus".
    if (!bus.isConnected())
        return QDBusMessage::createError(QDBusError::Disconnected, QStringLiteral("no session bus"));
    QDBusMessage reply;
    for (const QString& path : kPaths) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kInterface, method);
        call.setArguments(arguments);
        reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        const QString error = reply.errorName();
        if (error != QLatin1String("org.freedesktop.DBus.Error.UnknownObject")
            && error != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            break;
    }
    return reply;
}
} // namespace

ScreenSaverBackend::ScreenSaverBackend() = default;

ScreenSaverBackend::~ScreenSaverBackend() = default;

bool ScreenSaverBackend::inhibit(const QString& application, const QString& reason, quint32* cookie)
{
    const QDBusMessage reply = callScreenSaver(QStringLiteral("Inhibit"), {application, reason});
    // A reply without arguments also fails, since the cookie comes from its first argument; on
    // failure *cookie is left unwritten.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // The readable message is preferred; the bare error name is used when the service sent
        // none.
        m_error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return false;
    }
    *cookie = reply.arguments().constFirst().toUInt();
    // Cleared on success so errorString() describes only the latest call.
    m_error.clear();
    return true;
}

bool ScreenSaverBackend::uninhibit(quint32 cookie)
{
    const QDBusMessage reply = callScreenSaver(QStringLiteral("UnInhibit"), {cookie});
    // Only the reply type is checked here: UnInhibit returns no value to read.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return false;
    }
    m_error.clear();
    return true;
}

} // namespace platform
