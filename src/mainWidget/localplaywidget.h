#pragma once
// The local playback page: plays a finished download from the disk in a centred panel.

#include "absFiles/basemainwid.h"

class LocalPlayWid;

class LocalPlayWidget : public baseMainWid
{
    Q_OBJECT
public:
    explicit LocalPlayWidget(QWidget* parent = nullptr);
    ~LocalPlayWidget() override;

    // Plays the file (nothing for an empty path).
    void playLocalFile(QString path);
    // Stops the playback; safe when nothing plays.
    void closedPlayer();
    QString filePath() const;
    LocalPlayWid* panel() const { return m_localPlayWid; }

signals:
    void closeWidget();

private:
    LocalPlayWid* m_localPlayWid;
};
