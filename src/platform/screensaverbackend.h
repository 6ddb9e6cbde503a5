#pragma once
// Stands for the Windows thread execution state that keeps the display awake during
// playback: asks the desktop's screen saver (org.freedesktop.ScreenSaver on the session
// bus) to hold off, and releases that request again.

#include <QString>

namespace platform {

class ScreenSaverBackend
{
public:
    ScreenSaverBackend();
    virtual ~ScreenSaverBackend();

    // Keeps the display awake; on success the cookie names the request for uninhibit().
    virtual bool inhibit(const QString& application, const QString& reason, quint32* cookie);
    virtual bool uninhibit(quint32 cookie);
    // Why the last call failed.
    QString errorString() const { return m_error; }

protected:
    QString m_error;
};

} // namespace platform
