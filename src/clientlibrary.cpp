// The entry of the client's library (orvanto_client), which the start-up resolves by name
// once the login window is on screen.

#include "livelogin.h"
#include "mainwindow.h"

extern "C" Q_DECL_EXPORT QMainWindow* orvantoMainWindow(LiveLogin* login)
{
    return new MainWindow(login);
}
