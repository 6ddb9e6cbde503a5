#pragma once
// The on-demand course catalogue page: the live page's subject filter box, the on-demand
// advert strip, a grid of twelve on-demand cards and the pager.

#include "listpagebase.h"

class PlayWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit PlayWidget(QWidget* parent = nullptr);
    ~PlayWidget() override;

    // Makes "全部" the current filter and lets the next load refresh the page; the page
    // number stays.
    void resetToAll();

signals:
    // A card or advert item was pressed: its details record, unchanged.
    void sendMousePressed(QJsonObject record);

public slots:
    // The list reply.
    void slotPostFinished(QNetworkReply* reply) override;
    // A subject button was clicked: its list at the current page number.
    void handleBtnSubject();
    // Relay of a pressed card or advert item.
    void onClickedMousePressedDemand(QJsonObject record);
    void handleHeightChanged();
    // Opens or closes the subject filter box.
    void hideOrShowAllBtn();
    // The advert reply.
    void slotPostFinishedTruns(QNetworkReply* reply);

private:
    void initWidget();
};
