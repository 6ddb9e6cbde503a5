/*
 * Shows the login window and, once that window is first exposed, loads the client's library on a
 * one-thread pool. The main window is built from the library's entry, either when the load ends
 * (queued back to this object) or at once when a login succeeds first. mainWindow waits for the
 * load, so the entry is resolved only after load() returns. A missing entry is reported once and
 * ends the application with 1.
 */
#include "clientstart.h"

#include "constants.h"
#include "livelogin.h"
#include "logprefix.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QWindow>
#include <QtConcurrent>

namespace {

const QString kLibrary = QStringLiteral("liborvanto_client.so");

using MainWindowEntry = QMainWindow* (*)(LiveLogin*);

} // namespace

ClientStart::ClientStart()
    : m_login(new LiveLogin())
{
    // With one thread, waitForDone waits for the single load job.
    m_loading.setMaxThreadCount(1);
    // Connected before the main window connects its own: a login that comes first finds no
    // main window and has one built.
    connect(m_login, &LiveLogin::loginSuccessed, this, &ClientStart::signedIn);
}

ClientStart::~ClientStart()
{
    // The load job uses this object, so it must end before the object goes.
    m_loading.waitForDone();
    if (m_window)
        delete m_window.data(); // and the login window with it
    else
        delete m_login;
}

QStringList ClientStart::libraryPaths()
{
    return {QCoreApplication::applicationDirPath() + QLatin1Char('/') + kLibrary,
            QStringLiteral(ORVANTO_LIBRARY_DIR "/") + kLibrary};
}

void ClientStart::showLogin()
{
    m_login->show();
    // With no native window there is no expose to wait for, so the load starts at once.
    if (QWindow* window = m_login->windowHandle())
        window->installEventFilter(this);
    else
        loadInBackground();
}

bool ClientStart::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWindow*>(watched);
    // The filter goes with the first expose, and loadInBackground also runs only once.
    if (window && event->type() == QEvent::Expose && window->isExposed()) {
        window->removeEventFilter(this);
        LOG_DEBUG << "login window shown";
        loadInBackground();
    }
    return QObject::eventFilter(watched, event);
}

void ClientStart::loadInBackground()
{
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    const QStringList paths = libraryPaths();
    const auto found = std::find_if(paths.begin(), paths.end(), [](const QString& p) { return QFileInfo::exists(p); });
    // When no path exists, the first one is tried so that errorString names it.
    m_library.setFileName(found != paths.end() ? *found : paths.first());
    QtConcurrent::run(&m_loading, [this] {
        m_library.load();
        // Queued so the window is built on this object's thread, not the pool's.
        QMetaObject::invokeMethod(this, [this] { mainWindow(); }, Qt::QueuedConnection);
    });
}

QMainWindow* ClientStart::mainWindow()
{
    // A failed load returns null here without another message box.
    if (m_window || m_failed)
        return m_window;
    loadInBackground();
    m_loading.waitForDone();
    const auto entry = reinterpret_cast<MainWindowEntry>(m_library.resolve("orvantoMainWindow"));
    if (!entry) {
        failed();
        return nullptr;
    }
    m_window = entry(m_login);
    LOG_DEBUG << "main window created";
    return m_window;
}

void ClientStart::signedIn()
{
    if (m_window)
        return; // the main window answers the login itself
    // The main window is built now; its own connection missed this login.
    if (QMainWindow* window = mainWindow())
        QMetaObject::invokeMethod(window, "handleLoginSuccessed");
}

void ClientStart::close()
{
    if (m_window)
        m_window->close();
}

void ClientStart::failed()
{
    m_failed = true;
    LOG_DEBUG << "the client's library does not load:" << m_library.errorString();
    QMessageBox::critical(m_login, APP_TITLE,
                          QStringLiteral("程序文件不完整，无法继续：\n%1").arg(m_library.errorString()));
    QCoreApplication::exit(1);
}
