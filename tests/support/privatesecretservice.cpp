/*
 * Runs a private session bus and a gnome-keyring-daemon serving only the Secret Service, both
 * under a temporary folder, and points this process's DBUS_SESSION_BUS_ADDRESS at that bus so that
 * later D-Bus clients and child processes reach the private service. start must succeed before the
 * other calls; secret-tool then counts and clears the items whose purpose attribute is
 * user-data-key. pause and resume stop and continue the daemon with SIGSTOP and SIGCONT, and the
 * destructor resumes it before ending the daemon and then the bus.
 */
#include "privatesecretservice.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>

namespace {

// Each waiting step of starting the bus and the daemon gets up to 20 seconds.
constexpr int kStartMs = 20000;

// Starts a program that ends with the suite, also when the suite is killed.
void startChild(QProcess& process, const QString& program, const QStringList& arguments)
{
    // setpriv sets a parent-death signal of SIGKILL and then runs the program, so it is killed
    // when this process dies.
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("KILL"), QStringLiteral("--"), program}
                      + arguments);
}

void end(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // Ten seconds after SIGTERM the process is killed; a second wait lets the kill take effect.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
}

} // namespace

// The XXXXXX in the template is replaced to make a new folder for this instance.
PrivateSecretService::PrivateSecretService()
    : m_dir(QDir::tempPath() + QStringLiteral("/orvanto-secrets-XXXXXX"))
{
}

PrivateSecretService::~PrivateSecretService()
{
    // A stopped daemon would not act on SIGTERM, so it is continued before end.
    resume();
    end(m_daemon);
    end(m_bus);
}

bool PrivateSecretService::start(QString* error)
{
    const QString dir = m_dir.path();
    const QString address = QStringLiteral("unix:path=%1/bus").arg(dir);
    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startChild(m_bus, QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                 QStringLiteral("--address=") + address});
    // waitForStarted only says the program was launched; the bus's socket file appearing in the
    // folder shows it now takes connections.
    if (!m_bus.waitForStarted(kStartMs)
        || !QTest::qWaitFor([&] { return QFile::exists(dir + QStringLiteral("/bus")); }, kStartMs)) {
        *error = QStringLiteral("the private session bus did not start");
        return false;
    }
    // Set before the daemon's environment is copied below, so the daemon, secret-tool and
    // dbus-send all use the private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());

    const QString home = dir + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/.local/share"));
    QDir().mkpath(dir + QStringLiteral("/run"));
    // The runtime folder is made owner-only.
    QFile::setPermissions(dir + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // HOME and XDG_DATA_HOME put the keyrings under the temporary folder.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/run"));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startChild(m_daemon, QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_daemon.waitForStarted(kStartMs)) {
        *error = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // The login keyring's password, on standard input.
    m_daemon.write("orvanto-private-keyring");
    // Closing standard input ends the password that --unlock reads.
    m_daemon.closeWriteChannel();
    // GetNameOwner fails, and dbus-send exits non-zero, until some client owns
    // org.freedesktop.secrets; qWaitFor retries it while running the event loop.
    const bool named = QTest::qWaitFor(
        [] {
            return QProcess::execute(QStringLiteral("dbus-send"),
                                     {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                      QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                                      QStringLiteral("org.freedesktop.DBus.GetNameOwner"),
                                      QStringLiteral("string:org.freedesktop.secrets")})
                == 0;
        },
        kStartMs);
    if (!named)
        *error = QStringLiteral("the private Secret Service did not take its name");
    return named;
}

void PrivateSecretService::pause()
{
    // Only a running daemon is stopped, and only once, so resume undoes exactly one SIGSTOP.
    if (m_daemon.state() == QProcess::Running && !m_paused) {
        ::kill(pid_t(m_daemon.processId()), SIGSTOP);
        m_paused = true;
    }
}

void PrivateSecretService::resume()
{
    if (m_paused) {
        ::kill(pid_t(m_daemon.processId()), SIGCONT);
        m_paused = false;
    }
}

bool PrivateSecretService::runTool(const QStringList& arguments, QByteArray* output)
{
    QProcess tool;
    startChild(tool, QStringLiteral("secret-tool"), arguments);
    // A tool that hangs for 30 seconds, as on a paused daemon, is killed and counts as a failure.
    if (!tool.waitForFinished(30000)) {
        tool.kill();
        tool.waitForFinished(10000);
        return false;
    }
    // What the tool prints holds the keys: it stays here.
    if (output)
        *output = tool.readAllStandardOutput();
    // Success is a normal exit; the exit code is not looked at.
    return tool.exitStatus() == QProcess::NormalExit;
}

bool PrivateSecretService::clearKeys()
{
    // "clear" removes the items one call at a time; repeat until none is left.
    for (int i = 0; i < 100; ++i) {
        // A count of -1, from a failed search, ends with false; 0 ends with true.
        const int count = keyCount();
        if (count <= 0)
            return count == 0;
        if (!runTool({QStringLiteral("clear"), QStringLiteral("purpose"), QStringLiteral("user-data-key")}, nullptr))
            return false;
    }
    // Items still left after 100 rounds give false.
    return false;
}

int PrivateSecretService::keyCount()
{
    QByteArray output;
    if (!runTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("purpose"),
                  QStringLiteral("user-data-key")},
                 &output))
        return -1;
    int count = 0;
    for (const QByteArray& line : output.split('\n')) {
        // Lines starting with '[' are counted, one item each.
        if (line.startsWith('['))
            ++count;
    }
    return count;
}
