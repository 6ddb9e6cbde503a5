#pragma once
// The card of one family-education course; a press opens it for everybody.

#include "coursemediawidget.h"

class FamilyEduMediaWid : public CourseMediaWidget
{
    Q_OBJECT
public:
    explicit FamilyEduMediaWid(QWidget* parent = nullptr);
    ~FamilyEduMediaWid() override;

    void resetMeidaData(const QJsonObject& record);
};
