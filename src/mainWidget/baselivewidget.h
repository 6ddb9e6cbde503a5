#pragma once
// The card grid of the live catalogue: twelve LiveMediaWidget cards (see BaseGridWidget).

#include "basegridwidget.h"

namespace Ui {
class BaseLiveWidget;
}

class BaseLiveWidget : public BaseGridWidget
{
    Q_OBJECT
public:
    explicit BaseLiveWidget(QWidget* parent = nullptr);
    ~BaseLiveWidget() override;

private:
    Ui::BaseLiveWidget* ui;
};
