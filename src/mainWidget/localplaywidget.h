#pragma once
// The local playback page: plays a downloaded file. The player comes with the page
// itself; here it keeps the file to play and its close button.

#include "basemainwid.h"

class QPushButton;
class QtAVPlayWidget;

class LocalPlayWidget : public baseMainWid
{
    Q_OBJECT
public:
    explicit LocalPlayWidget(QWidget* parent = nullptr);
    ~LocalPlayWidget() override;

    void refreshMainWid() override;
    void leaveMainWid() override;

    // Stores the path and plays it when it is not empty.
    void playLocalFile(QString path);
    // Stops the playback; safe when nothing plays.
    void closedPlayer();
    QString filePath() const { return m_filePath; }

signals:
    void closeWidget();

private:
    QString m_filePath;
    QPushButton* m_btnClose;
    QtAVPlayWidget* m_playWid;
};
