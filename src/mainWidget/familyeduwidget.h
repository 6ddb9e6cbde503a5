#pragma once
// The family-education catalogue page. Its subject filters, advert strip and card grid come with the page itself.

#include "listpagebase.h"

class FamilyEduWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit FamilyEduWidget(QWidget* parent = nullptr);
    ~FamilyEduWidget() override;

    // Makes the first category the current one and lets the next load refresh the page.
    void resetToAll();
};
