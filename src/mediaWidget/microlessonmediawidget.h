#pragma once
// The card of one micro-lesson course; a press opens it for everybody.

#include "coursemediawidget.h"

class MicroLessonMediaWidget : public CourseMediaWidget
{
    Q_OBJECT
public:
    explicit MicroLessonMediaWidget(QWidget* parent = nullptr);
    ~MicroLessonMediaWidget() override;

    void resetMeidaData(const QJsonObject& record);
};
