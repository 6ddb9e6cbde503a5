#pragma once
// The micro-lesson catalogue page. Its subject filters, advert strip and card grid come with the page itself.

#include "listpagebase.h"

class MicroLessonWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit MicroLessonWidget(QWidget* parent = nullptr);
    ~MicroLessonWidget() override;
};
