#pragma once
// The family-education catalogue page: a row of five category picture buttons, the
// family-education advert strip, a grid of twelve family-education cards and the pager.
// A category click starts again at page 1.

#include "listpagebase.h"

class FamilyEduBtn;

class FamilyEduWidget : public ListPageBase
{
    Q_OBJECT
public:
    static constexpr int CategoryCount = 5;

    explicit FamilyEduWidget(QWidget* parent = nullptr);
    ~FamilyEduWidget() override;

    // Makes the first category (all) the current one and lets the next load refresh the
    // page; no request, no picture change, the page number stays.
    void resetToAll();
    // The advert step, the category's picture and the list request.
    void startPost(QObject* filterButton) override;

    FamilyEduBtn* categoryButton(int index) const { return m_categoryButtons[index]; }

public slots:
    // A category button was clicked.
    void handleBtnOne();

private:
    void initWidget();

    FamilyEduBtn* m_categoryButtons[CategoryCount] = {};
};
