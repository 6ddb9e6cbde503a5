#pragma once
// Application-wide event filter that turns keys and file drops on its player's video widget
// into player commands and swallows that widget's context menus. It acts only on the
// widget of its own player (its parent), although it sees the events of the whole process.

#include <QObject>

class QKeyEvent;

namespace QtAV {
class AVPlayer;
}

class EventFilter : public QObject
{
    Q_OBJECT
public:
    explicit EventFilter(QObject* player);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Ctrl+Up / Ctrl+Down on the current speed.
    static qreal nextSpeed(qreal speed, bool up);
    // Up / Down on the current volume; the step follows the volume before the change.
    static qreal nextVolume(qreal volume, bool up);

signals:
    void helpRequested();
    void showNextOSD();

public slots:
    void openLocalFile();
    void openUrl();
    void about();
    void aboutFFmpeg();
    void help();

private:
    QtAV::AVPlayer* player() const;
    bool handleKey(QtAV::AVPlayer* player, QKeyEvent* key);
};
