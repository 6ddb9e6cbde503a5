#include "screensaver.h"

#include "platform/screensaverbackend.h"

#include <QCoreApplication>
#include <QDebug>

ScreenSaver& ScreenSaver::instance()
{
    static ScreenSaver screenSaver;
    return screenSaver;
}

ScreenSaver::ScreenSaver()
    : m_backend(std::make_unique<platform::ScreenSaverBackend>())
{
    qDebug("ScreenSaver::retrieveState");
}

ScreenSaver::~ScreenSaver()
{
    // Whatever is still held ends with the process's bus connection.
    if (!m_modified)
        qDebug("ScreenSaver::restoreState: state did not change, doing nothing");
    else
        qWarning("ScreenSaver::restoreState: no data, doing nothing");
}

void ScreenSaver::setBackend(std::unique_ptr<platform::ScreenSaverBackend> backend)
{
    m_backend = backend ? std::move(backend) : std::make_unique<platform::ScreenSaverBackend>();
    m_inhibited = false;
    m_players = 0;
}

void ScreenSaver::disable()
{
    m_modified = true;
    ++m_players;
    // Asked again at every start while no request is held, also after an earlier one failed.
    if (m_inhibited) {
        qDebug("Succeed to enable screen saver (%d)", 0);
        return;
    }
    m_inhibited = m_backend->inhibit(QCoreApplication::applicationName(), QStringLiteral("Playing a video"), &m_cookie);
    if (m_inhibited)
        qDebug("Succeed to enable screen saver (%d)", 0);
    else
        qWarning() << "Failed to enable screen saver (0):" << m_backend->errorString();
}

void ScreenSaver::enable()
{
    m_modified = true;
    if (m_players == 0) {
        qWarning("Failed to enable screen saver (%d)", 1);
        return;
    }
    if (--m_players > 0 || !m_inhibited) {
        qDebug("Succeed to enable screen saver (%d)", 1);
        return;
    }
    if (m_backend->uninhibit(m_cookie)) {
        m_inhibited = false;
        qDebug("Succeed to enable screen saver (%d)", 1);
    } else {
        // The service may have gone; a new inhibition is taken at the next start.
        m_inhibited = false;
        qWarning() << "Failed to enable screen saver (1):" << m_backend->errorString();
    }
}
