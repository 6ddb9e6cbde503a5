#include "clientstart.h"
#include "settingdata.h"
#include "platform/fontsetup.h"
#include "platform/terminationsignals.h"

#include <QApplication>
#include <QLoggingCategory>

// The application version reported by QCoreApplication::applicationVersion().
const QString APP_VERSION = QStringLiteral("2.8.8");

int main(int argc, char* argv[])
{
    // 1. High-DPI scaling, before the application object exists.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // The web views and the player, loaded after the application exists, share their OpenGL
    // resources through the context the application makes for that.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // 2. Only the version: the application name comes from the executable's name.
    QApplication::setApplicationVersion(APP_VERSION);
    // 3. The application object; no command-line option of our own is read.
    QApplication app(argc, argv);
    // Traces stay out of a user's terminal; QT_LOGGING_RULES still turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // The style sheets name the family 宋体.
    platform::installFontSubstitutions();
    // 4. The server base URL is known before any window exists.
    SettingData::getInstance().loadSetting();

    // A logout, a shutdown or Ctrl+C closes the window as its close button does (the
    // broadcast ends with "q", the settings are saved); the window's end waits for the encoder.
    // They are caught before the login window is built: one that comes meanwhile waits in
    // its pipe and ends the client once the event loop runs.
    platform::TerminationSignals terminationSignals;
    // 5, 6. The login window shows first, on its own; the main window and its pages follow
    // while the user types (ClientStart). Nothing is requested yet.
    ClientStart start;
    start.showLogin();

    QObject::connect(&terminationSignals, &platform::TerminationSignals::received, &start, [&start] {
        start.close();
        QCoreApplication::quit();
    });

    // 7. The event loop.
    return app.exec();
}
