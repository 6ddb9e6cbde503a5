#pragma once
// The card of one on-demand course; a press opens it for everybody.

#include "coursemediawidget.h"

class DemandMediaWidget : public CourseMediaWidget
{
    Q_OBJECT
public:
    explicit DemandMediaWidget(QWidget* parent = nullptr);
    ~DemandMediaWidget() override;

    void resetMeidaData(const QJsonObject& record);
};
