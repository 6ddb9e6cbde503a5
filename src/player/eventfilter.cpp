/*
 * Turns keyboard and drag-and-drop input on the video widget into AVPlayer commands and also
 * provides slots for menu actions (open file, open URL, about boxes, help). The player is the
 * filter's parent QObject, looked up on each call, so every handler quietly does nothing if that
 * parent is not an AVPlayer. eventFilter accepts only events addressed to the renderer's widget,
 * forwards key presses to handleKey, and consumes drags, drops and context menus. The speed and
 * volume steps live in static helpers so the arithmetic can be called without a player.
 */
#include "eventfilter.h"

#include <QtAV/AVPlayer.h>
#include <QtAV/AudioOutput.h>
#include <QtAV/QtAV.h>
#include <QtAV/VideoCapture.h>
#include <QtAV/VideoRenderer.h>

#include <QApplication>
#include <QDebug>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QWidget>

#include <cmath>

using namespace QtAV;

EventFilter::EventFilter(QObject* player)
    : QObject(player)
{
}

AVPlayer* EventFilter::player() const
{
    // The cast gives null when the parent is not an AVPlayer; callers check for that.
    return qobject_cast<AVPlayer*>(parent());
}

void EventFilter::openLocalFile()
{
    const QString file = QFileDialog::getOpenFileName(nullptr, tr("Open a video"));
    if (file.isEmpty())
        return;
    if (AVPlayer* p = player())
        p->play(file);
}

void EventFilter::openUrl()
{
    const QString url = QInputDialog::getText(nullptr, tr("Open an url"), tr("Url"));
    if (url.isEmpty())
        return;
    if (AVPlayer* p = player())
        p->play(url);
}

void EventFilter::about()
{
    QtAV::about();
}

void EventFilter::aboutFFmpeg()
{
    QtAV::aboutFFmpeg();
}

void EventFilter::help()
{
    emit helpRequested();
}

qreal EventFilter::nextSpeed(qreal speed, bool up)
{
    // The step is 0.02 below 1.4 and 0.05 from 1.4 up, so 1.4 down gives 1.35 and 1.5 up gives
    // 1.55.
    const qreal step = speed < 1.4 ? 0.02 : 0.05;
    qreal next = up ? speed + step : speed - step;
    // A result within 0.01 of 1.0 snaps to exactly 1.0, so stepping returns to normal speed
    // despite rounding.
    if (std::fabs(next - 1.0) <= 0.01)
        next = 1.0;
    // Only a downward step is clamped at 0; an upward step has no cap here.
    if (!up && next < 0)
        next = 0;
    return next;
}

qreal EventFilter::nextVolume(qreal volume, bool up)
{
    // The step grows with the volume: 0.6 down gives 0.5 (step 0.1), then 0.5 down gives 0.45
    // (step 0.05). The result is not clamped here.
    qreal step = 0.025;
    if (volume > 0.5)
        step = 0.1;
    else if (volume > 0.1)
        step = 0.05;
    return up ? volume + step : volume - step;
}

bool EventFilter::eventFilter(QObject* watched, QEvent* event)
{
    AVPlayer* p = player();
    // Returning false passes the event on unchanged; the checks go in this order so no null
    // renderer or widget is dereferenced.
    if (!p || !p->renderer() || !p->renderer()->widget() || watched != p->renderer()->widget())
        return false;

    switch (event->type()) {
    case QEvent::KeyPress:
        return handleKey(p, static_cast<QKeyEvent*>(event));
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Accepting DragEnter and DragMove is what lets the Drop arrive; the event is consumed
        // either way.
        if (drag->mimeData()->hasUrls())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->mimeData()->hasUrls()) {
            // Only the first of several dropped URLs is played, taken as a local path.
            const QString path = drop->mimeData()->urls().constFirst().toLocalFile();
            p->stop();
            p->play(path);
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        return true;
    }
    case QEvent::ContextMenu:
    case QEvent::GraphicsSceneContextMenu:
        // Context menus on the video widget are swallowed, so none opens there.
        return true;
    default:
        return false;
    }
}

// Returns true for each key it handles, so the widget never sees it; unknown keys, Escape, and F
// or T with no active window return false.
bool EventFilter::handleKey(AVPlayer* p, QKeyEvent* key)
{
    VideoRenderer* renderer = p->renderer();
    const Qt::KeyboardModifiers modifiers = key->modifiers();
    switch (key->key()) {
    case Qt::Key_Space:
        qDebug("isPaused = %d", p->isPaused());
        p->pause(!p->isPaused());
        return true;
    case Qt::Key_0:
        p->seek(0);
        return true;
    case Qt::Key_A:
        // Taking the mode plus one, modulo 2, flips between the first two aspect ratio modes.
        renderer->setOutAspectRatioMode(OutAspectRatioMode((renderer->outAspectRatioMode() + 1) % 2));
        return true;
    case Qt::Key_B:
        p->stepBackward();
        return true;
    case Qt::Key_C:
        p->videoCapture()->capture();
        return true;
    case Qt::Key_D:
        // D and U change the notify interval by 100 ms, with no bound applied here.
        p->setNotifyInterval(p->notifyInterval() - 100);
        return true;
    case Qt::Key_F: {
        QWidget* window = QApplication::activeWindow();
        if (!window)
            return false;
        // XOR flips only the full-screen bit and keeps the other window state flags.
        window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
        return true;
    }
    case Qt::Key_M:
        if (AudioOutput* audio = p->audio())
            audio->setMute(!audio->isMute());
        return true;
    case Qt::Key_N:
        p->stepForward();
        return true;
    case Qt::Key_O:
        // Only Ctrl alone opens a file; O with any other modifiers steps the OSD.
        if (modifiers == Qt::ControlModifier)
            openLocalFile();
        else
            emit showNextOSD();
        return true;
    case Qt::Key_P:
        p->stop();
        p->play();
        return true;
    case Qt::Key_Q:
        QCoreApplication::quit();
        return true;
    case Qt::Key_Escape:
        // Escape only leaves full screen, which the player widget does on its release.
        return false;
    case Qt::Key_R: {
        // Each press adds 90 degrees to the current orientation value.
        const int orientation = renderer->orientation() + 90;
        renderer->setOrientation(orientation);
        qDebug("orientation: %d", renderer->orientation());
        return true;
    }
    case Qt::Key_S:
        p->stop();
        return true;
    case Qt::Key_T: {
        QWidget* window = QApplication::activeWindow();
        if (!window)
            return false;
        window->setWindowFlags(window->windowFlags() ^ Qt::WindowStaysOnTopHint);
        // Changing window flags hides a shown window, so it is shown again.
        window->show();
        return true;
    }
    case Qt::Key_U:
        p->setNotifyInterval(p->notifyInterval() + 100);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        qDebug(key->key() == Qt::Key_Left ? "<-" : "->");
        // Auto-repeat uses key-frame seeking so a held key stays fast, while a single press seeks
        // accurately.
        p->setSeekType(key->isAutoRepeat() ? KeyFrameSeek : AccurateSeek);
        if (key->key() == Qt::Key_Left)
            p->seekBackward();
        else
            p->seekForward();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = key->key() == Qt::Key_Up;
        // Ctrl alone changes speed; any other modifiers fall through to volume, which changes only
        // when an audio output is available, but the key is consumed either way.
        if (modifiers == Qt::ControlModifier) {
            p->setSpeed(nextSpeed(p->speed(), up));
            return true;
        }
        AudioOutput* audio = p->audio();
        if (audio && audio->isAvailable()) {
            audio->setVolume(nextVolume(audio->volume(), up));
            qDebug("vol = %.3f", audio->volume());
        }
        return true;
    }
    case Qt::Key_F1:
        emit helpRequested();
        return true;
    default:
        return false;
    }
}
