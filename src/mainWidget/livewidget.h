#pragma once
// The live-course catalogue page. Its subject filters, advert strip and card grid come with the page itself.

#include "listpagebase.h"

class LiveWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit LiveWidget(QWidget* parent = nullptr);
    ~LiveWidget() override;

    // Makes the "all" filter the current one and lets the next load refresh the page.
    void resetToAll();
};
