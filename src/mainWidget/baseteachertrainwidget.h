#pragma once
// The card grid of the teacher-training catalogue: twelve TeacherTrainWid cards (see
// BaseGridWidget).

#include "basegridwidget.h"

namespace Ui {
class BaseTeacherTrainWidget;
}

class BaseTeacherTrainWidget : public BaseGridWidget
{
    Q_OBJECT
public:
    explicit BaseTeacherTrainWidget(QWidget* parent = nullptr);
    ~BaseTeacherTrainWidget() override;

private:
    Ui::BaseTeacherTrainWidget* ui;
};
