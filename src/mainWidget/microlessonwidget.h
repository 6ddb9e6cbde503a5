#pragma once
// The micro-lesson catalogue page: the live page's subject filter box, the micro-lesson
// advert strip, a grid of twelve micro-lesson cards and the pager.

#include "listpagebase.h"

class MicroLessonWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit MicroLessonWidget(QWidget* parent = nullptr);
    ~MicroLessonWidget() override;

private:
    void initWidget();
};
