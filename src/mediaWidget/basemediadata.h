#pragma once
// A clickable advert item of an advert strip. Its picture, texts and detail request come with the card itself; here it
// hands the desktop and camera stream addresses of a course that the signed-in user
// teaches to the main window, which starts the broadcast.

#include "basewidget.h"

class baseMediaData : public baseWidget
{
    Q_OBJECT
public:
    explicit baseMediaData(QWidget* parent = nullptr);
    ~baseMediaData() override;

signals:
    void startRtmpVideo(QString deskUrl, QString cameraUrl);
};
