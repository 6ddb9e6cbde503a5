#pragma once
// The micro-lesson catalogue page: the live page's subject filter box, the micro-lesson
// advert strip, a grid of twelve micro-lesson cards and the pager.

#include "listpagebase.h"

class BaseMicroLsnWidget;

class MicroLessonWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit MicroLessonWidget(QWidget* parent = nullptr);
    ~MicroLessonWidget() override;

public slots:
    // Relay of a pressed card or advert item.
    void onClickedMousePressedMicro(QJsonObject record);

private:
    void initWidget();

    BaseMicroLsnWidget* m_cardGrid = nullptr;
};
