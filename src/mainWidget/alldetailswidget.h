#pragma once
// The course details page (page 6 of the main window): one DetailsWidget, whose signals it
// passes on and whose height it follows, never below the main window's page area.

#include "absFiles/basemainwid.h"

#include <QJsonObject>

class DetailsWidget;
class QHBoxLayout;

class AllDetailsWidget : public baseMainWid
{
    Q_OBJECT
public:
    explicit AllDetailsWidget(QWidget* parent = nullptr);
    ~AllDetailsWidget() override;

    void closedPlayer();
    QString getCourseId() const;
    void resetDataJson(QJsonObject record);
    void setBtnVideoVisible(bool visible);
    void setQaBrowserVisible(bool visible);

signals:
    void newDownLoadWid(QJsonObject record);
    void closeWidget();
    void clickedBtnCamera();
    void clickedBtnIChat();

private slots:
    void handleHeightChanged();

private:
    DetailsWidget* m_detailsWid;
    QHBoxLayout* m_layout;
};
