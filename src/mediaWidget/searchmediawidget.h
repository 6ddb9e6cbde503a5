#pragma once
// The card of one search hit, of any course kind (sl_key_type); a press opens it through the
// detail path of its kind for everybody, without the live logic.

#include "coursemediawidget.h"

class SearchMediaWidget : public CourseMediaWidget
{
    Q_OBJECT
public:
    explicit SearchMediaWidget(QWidget* parent = nullptr);
    ~SearchMediaWidget() override;

    void resetMeidaData(const QJsonObject& record);

    QString keyType() const { return m_keyType; }

private:
    QString m_keyType;
};
