#pragma once
// The card grid of the micro-lesson catalogue: twelve MicroLessonMediaWidget cards (see BaseGridWidget).

#include "basegridwidget.h"

namespace Ui {
class BaseMicroLsnWidget;
}

class BaseMicroLsnWidget : public BaseGridWidget
{
    Q_OBJECT
public:
    explicit BaseMicroLsnWidget(QWidget* parent = nullptr);
    ~BaseMicroLsnWidget() override;

private:
    Ui::BaseMicroLsnWidget* ui;
};
