#pragma once
// The on-demand course catalogue page: the live page's subject filter box, the on-demand
// advert strip, a grid of twelve on-demand cards and the pager.

#include "listpagebase.h"

class PlayWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit PlayWidget(QWidget* parent = nullptr);
    ~PlayWidget() override;

    // Makes "全部" the current filter and lets the next load refresh the page; the page
    // number stays.
    void resetToAll();

private:
    void initWidget();
};
