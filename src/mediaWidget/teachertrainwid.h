#pragma once
// A teacher-training course card. Its picture, texts and detail request come with the card itself; here it
// hands the desktop and camera stream addresses of a course that the signed-in user
// teaches to the main window, which starts the broadcast.

#include "basewidget.h"

class TeacherTrainWid : public baseWidget
{
    Q_OBJECT
public:
    explicit TeacherTrainWid(QWidget* parent = nullptr);
    ~TeacherTrainWid() override;

signals:
    void startRtmpVideo(QString deskUrl, QString cameraUrl);
};
