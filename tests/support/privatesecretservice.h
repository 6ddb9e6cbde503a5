#pragma once
// A Secret Service of the suite's own: a session bus and an unlocked gnome-keyring-daemon on
// it, both children of the suite that end with it, so that a suite may take the key away or
// stop the daemon without touching the service other suites share.
//
// start() points DBUS_SESSION_BUS_ADDRESS at the private bus: call it before anything in the
// process has used the session bus through GLib (libsecret keeps its first connection).

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateSecretService
{
public:
    PrivateSecretService();
    ~PrivateSecretService();

    bool start(QString* error);
    // Stops the daemon (SIGSTOP): it keeps its name on the bus and answers nothing.
    void pause();
    void resume();
    // Removes every data-protection key the service holds; false when that did not work.
    bool clearKeys();
    // How many data-protection keys the service holds; -1 when it cannot be asked.
    int keyCount();

private:
    bool runTool(const QStringList& arguments, QByteArray* output);

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_daemon;
    bool m_paused = false;
};
