#pragma once
// The live-course catalogue page: the subject filter box, the live advert strip, a grid of
// twelve live course cards and the pager. Its records open as live courses.

#include "listpagebase.h"

class LiveWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit LiveWidget(QWidget* parent = nullptr);
    ~LiveWidget() override;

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
    void onClickedMousePressed(QJsonObject record);
    void handleHeightChanged();
    // Opens or closes the subject filter box.
    void hideOrShowAllBtn();
    // The advert reply.
    void slotPostFinishedTruns(QNetworkReply* reply);

private:
    void initWidget();
};
