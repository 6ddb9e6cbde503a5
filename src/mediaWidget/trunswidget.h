#pragma once
// The home page's advert carousel. Its picture, texts and detail request come with the card itself; here it
// hands the desktop and camera stream addresses of a course that the signed-in user
// teaches to the main window, which starts the broadcast.

#include "basewidget.h"

class TrunsWidget : public baseWidget
{
    Q_OBJECT
public:
    explicit TrunsWidget(QWidget* parent = nullptr);
    ~TrunsWidget() override;

signals:
    void startRtmpVideo(QString deskUrl, QString cameraUrl);
};
