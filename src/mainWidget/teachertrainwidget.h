#pragma once
// The teacher-training catalogue page (no navigation of the client reaches it). Its card
// grid comes with the page itself.

#include "listpagebase.h"

class TeacherTrainWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit TeacherTrainWidget(QWidget* parent = nullptr);
    ~TeacherTrainWidget() override;

    void refreshMainWid() override;
};
