#pragma once
// The family-education catalogue page: a row of five category picture buttons, the
// family-education advert strip, a grid of twelve family-education cards and the pager.
// A category click starts again at page 1.

#include "listpagebase.h"

class FamilyEduBtn;

class FamilyEduWidget : public ListPageBase
{
    Q_OBJECT
public:
    static constexpr int CategoryCount = 5;

    explicit FamilyEduWidget(QWidget* parent = nullptr);
    ~FamilyEduWidget() override;

    // Makes the first category (all) the current one and lets the next load refresh the
    // page; no request, no picture change, the page number stays.
    void resetToAll();
    // The advert step, the category's picture and the list request.
    void startPost(QObject* filterButton) override;

    FamilyEduBtn* categoryButton(int index) const { return m_categoryButtons[index]; }

signals:
    // A card or advert item was pressed: its details record, unchanged.
    void sendMousePressed(QJsonObject record);

public slots:
    // The list reply.
    void slotPostFinished(QNetworkReply* reply) override;
    // A category button was clicked: its list from page 1.
    void handleBtnOne();
    // Relay of a pressed card or advert item.
    void onClickedMousePressed(QJsonObject record);
    void handleHeightChanged();
    // The advert reply.
    void slotPostFinishedTruns(QNetworkReply* reply);

private:
    void initWidget();

    FamilyEduBtn* m_categoryButtons[CategoryCount] = {};
};
