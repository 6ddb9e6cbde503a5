#pragma once
// The live-course catalogue page: the subject filter box, the live advert strip, a grid of
// twelve live course cards and the pager. Its records open as live courses.

#include "listpagebase.h"

class LiveWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit LiveWidget(QWidget* parent = nullptr);
    ~LiveWidget() override;

    // Makes "全部" the current filter and lets the next load refresh the page; the page
    // number stays.
    void resetToAll();

private:
    void initWidget();
};
