#pragma once
// The card grid of the family-education catalogue: twelve FamilyEduMediaWid cards (see BaseGridWidget).

#include "basegridwidget.h"

namespace Ui {
class BaseFamilyEduWidet;
}

class BaseFamilyEduWidet : public BaseGridWidget
{
    Q_OBJECT
public:
    explicit BaseFamilyEduWidet(QWidget* parent = nullptr);
    ~BaseFamilyEduWidet() override;

private:
    Ui::BaseFamilyEduWidet* ui;
};
