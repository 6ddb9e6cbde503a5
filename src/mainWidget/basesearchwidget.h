#pragma once
// The card grid of the search page: twelve SearchMediaWidget cards (see BaseGridWidget).

#include "basegridwidget.h"

namespace Ui {
class BaseSearchWidget;
}

class BaseSearchWidget : public BaseGridWidget
{
    Q_OBJECT
public:
    explicit BaseSearchWidget(QWidget* parent = nullptr);
    ~BaseSearchWidget() override;

private:
    Ui::BaseSearchWidget* ui;
};
