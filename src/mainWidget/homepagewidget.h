#pragma once
// The home page: the advert carousel and the live, on-demand and family sections. Its
// sections come with the page itself; here it posts the page's requests.

#include "basemainwid.h"

#include <QJsonObject>

class HomePageWidget : public baseMainWid
{
    Q_OBJECT
public:
    explicit HomePageWidget(QWidget* parent = nullptr);
    ~HomePageWidget() override;

    // The advert, live and on-demand requests (the family request is prepared, not sent).
    void refreshMainWid() override;

signals:
    void clickBtnMoreLive();
    void clickBtnMoreDemand();
    void clickBtnMoreFamilyEdu();
    void sendMousePressed(QJsonObject record);
    void sendLiveMousePressed(QJsonObject record);

private slots:
    void slotReplyFinished(QNetworkReply* reply);

private:
    PostDataJson* m_advertPost;
    PostDataJson* m_livePost;
    PostDataJson* m_demandPost;
    PostDataJson* m_familyPost;
};
