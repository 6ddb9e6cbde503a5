#pragma once
// The on-demand course catalogue page. Its subject filters, advert strip and card grid come with the page itself.

#include "listpagebase.h"

class PlayWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit PlayWidget(QWidget* parent = nullptr);
    ~PlayWidget() override;

    // Makes the "all" filter the current one and lets the next load refresh the page.
    void resetToAll();
};
