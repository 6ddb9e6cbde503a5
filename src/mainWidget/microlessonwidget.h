#pragma once
// The micro-lesson catalogue page: the live page's subject filter box, the micro-lesson
// advert strip, a grid of twelve micro-lesson cards and the pager.

#include "listpagebase.h"

class MicroLessonWidget : public ListPageBase
{
    Q_OBJECT
public:
    explicit MicroLessonWidget(QWidget* parent = nullptr);
    ~MicroLessonWidget() override;

signals:
    // A card or advert item was pressed: its details record, unchanged.
    void sendMousePressed(QJsonObject record);

public slots:
    // The list reply.
    void slotPostFinished(QNetworkReply* reply) override;
    // A subject button was clicked: its list at the current page number.
    void handleBtnSubject();
    // Relay of a pressed card or advert item.
    void onClickedMousePressedMicro(QJsonObject record);
    void handleHeightChanged();
    // Opens or closes the subject filter box.
    void hideOrShowAllBtn();
    // The advert reply.
    void slotPostFinishedTruns(QNetworkReply* reply);

protected:
    // Logs each list request before it goes out.
    void startPostLiveWidJson(QJsonObject body) override;

private:
    void initWidget();
};
