// PlayWidgetCore: full screen and back, the cursor and the control bar, closing and teardown.

#include "playwidgetcore.h"
#include "playwidgetcore_p.h"

#include "playlist.h"
#include "slider.h"
#include "statisticsview.h"

#include <QtAV/VideoPreviewWidget.h>
#include <QtAV/VideoRenderer.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QTimerEvent>
#include <QWidgetAction>

using namespace QtAV;
using namespace PlayWidgetCoreParts;

// ---------------------------------------------------------------- window state

void PlayWidgetCore::tryShowControlBar()
{
    m_self->unsetCursor();
    if (m_timeSlider->isHidden())
        m_timeSlider->show();
    if (m_controlBar->isHidden())
        m_controlBar->show();
}

void PlayWidgetCore::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_cursorTimer)
        return;
    if (!m_controlBar->isVisible())
        m_self->setCursor(Qt::BlankCursor);
}

void PlayWidgetCore::goFullScreen()
{
    m_self->setWindowFlags(Qt::Window);
    m_self->showFullScreen();
    qDebug("qt av test 222");
}

void PlayWidgetCore::leaveFullScreen(const char* debugText)
{
    m_self->setWindowFlags(Qt::SubWindow);
    resetPlayerNormal();
    m_self->showNormal();
    if (debugText)
        qDebug("%s", debugText);
}

void PlayWidgetCore::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape || !isFullScreenWindow())
        return;
    qDebug("qt av test 111");
    leaveFullScreen(nullptr);
}

void PlayWidgetCore::resetPlayerNormal()
{
    if (!m_renderer || !m_renderer->widget() || !m_self->parentWidget())
        return;
    const QSize s = m_self->parentWidget()->rect().size();
    log("resetPlayerNormal", __LINE__) << s;
    m_self->resize(s - QSize(1, 1));
    m_self->resize(s);
    m_renderer->widget()->resize(s + QSize(1, 1));
    m_renderer->widget()->resize(s);
    // A widget of fixed size (the pages' players) keeps its size through the resizes above,
    // and once nothing plays no frame lays the picture out again: the layout puts it back
    // above the time slider and the control bar now.
    if (QLayout* layout = m_self->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

void PlayWidgetCore::workaroundRendererSize()
{
    if (!m_renderer || !m_renderer->widget())
        return;
    log("workaroundRendererSize", __LINE__);
    const QSize s = m_self->rect().size();
    m_renderer->widget()->resize(s + QSize(1, 1));
    m_renderer->widget()->resize(s);
}

void PlayWidgetCore::logResize()
{
    log("resizeEvent", __LINE__);
}

void PlayWidgetCore::closeEvent(QCloseEvent* event)
{
    Q_UNUSED(event)
    if (m_player)
        m_player->stop();
    QCoreApplication::quit();
}

void PlayWidgetCore::saveAndRelease()
{
    // The player goes with the widget's children, after this class is gone: nothing it
    // emits on the way may reach the widget's slots any more.
    if (m_player)
        QObject::disconnect(m_player, nullptr, m_self, nullptr);
    if (m_preview) {
        m_preview->close();
        delete m_preview;
        m_preview = nullptr;
    }
    m_history->save();
    m_playList->save();
    if (!m_volumeSlider->parentWidget())
        delete m_volumeSlider;
    delete m_statisticsView;
    m_statisticsView = nullptr;
    // A menu gives its widget actions' widgets back when it goes; each action then deletes
    // its own widget (the lists, the picture and decoder pages, the menu rows).
    qDeleteAll(m_menus);
    m_menus.clear();
    qDeleteAll(m_widgetActions);
    m_widgetActions.clear();
    m_playList = m_history = nullptr;
    m_videoEQ = nullptr;
    m_decoderPage = nullptr;
    m_repeatAction = nullptr;
    m_audioTrackMenu = m_channelMenu = nullptr;
    m_audioTrackAction = m_channelAction = m_aspectRatioAction = m_voAction = m_repeatEnableAction = nullptr;
    m_voActions.clear();
}
