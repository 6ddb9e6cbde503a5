#pragma once
// The card grid of the on-demand catalogue: twelve DemandMediaWidget cards (see BaseGridWidget).

#include "basegridwidget.h"

namespace Ui {
class BaseDemandWidgeta;
}

class BaseDemandWidgeta : public BaseGridWidget
{
    Q_OBJECT
public:
    explicit BaseDemandWidgeta(QWidget* parent = nullptr);
    ~BaseDemandWidgeta() override;

private:
    Ui::BaseDemandWidgeta* ui;
};
