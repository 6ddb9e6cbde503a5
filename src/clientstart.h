#pragma once
// The client's start: the login window first, on its own. The program itself holds only what
// the login window needs (the request helpers, the settings and session, the platform
// facilities); the main window, its pages, the player and the web views are in the client's
// library, which links the media and web engine libraries. Those take longer to load than
// everything else the login window waits for, so the library is loaded in the background once
// the login window is on screen, and then the main window takes the login window over and
// builds its pages while the user types (MainWindow). A login that succeeds before the library
// is there waits for it and the main window is built at once.
//
//   ClientStart start;
//   start.showLogin();
//   return app.exec(); // start goes first: the main window before the application

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

class LiveLogin;
class QMainWindow;

class ClientStart : public QObject
{
    Q_OBJECT
public:
    ClientStart();
    // Waits for a load still under way, then destroys the main window (with the login window).
    ~ClientStart() override;

    void showLogin();
    // The main window, built now as far as it can be, or null when the library does not load
    // (said once in a message box).
    QMainWindow* mainWindow();
    // Closes the main window as its close button does, where there is one.
    void close();

    // Where the client's library is looked for: beside the program, then where it is installed.
    static QStringList libraryPaths();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadInBackground();
    void signedIn();
    void failed();

    LiveLogin* m_login;
    QLibrary m_library;
    QThreadPool m_loading;
    QPointer<QMainWindow> m_window;
    bool m_loadStarted = false;
    bool m_failed = false;
};
