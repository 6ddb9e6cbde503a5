#pragma once
// Keeps the display awake while any player of the process plays: a disable() takes one
// inhibition when none is held, the enable() that balances the last disable() releases
// it, and an enable() without a matching disable() does nothing.

#include <QObject>

#include <memory>

namespace platform {
class ScreenSaverBackend;
}

class ScreenSaver : public QObject
{
    Q_OBJECT
public:
    static ScreenSaver& instance();

    // Replaces the back end (tests); null restores the desktop's screen saver service.
    void setBackend(std::unique_ptr<platform::ScreenSaverBackend> backend);
    bool isInhibited() const { return m_inhibited; }
    int activePlayers() const { return m_players; }

public slots:
    // A player stopped: the screen saver may work again once no player plays.
    void enable();
    // A player started: keep the display awake.
    void disable();

private:
    ScreenSaver();
    ~ScreenSaver() override;

    std::unique_ptr<platform::ScreenSaverBackend> m_backend;
    int m_players = 0;
    bool m_inhibited = false;
    quint32 m_cookie = 0;
    bool m_modified = false;
};
