#pragma once
// The home page, page 0 of the main window's stack: the advert carousel over a section of
// four featured live courses and a section of four popular on-demand courses, each with a
// "more" button that leads to the full catalogue. A family-education section is laid out
// below but stays hidden and empty. Every load posts the advert, live and on-demand
// requests under one busy cursor and rebuilds both sections from their replies.

#include "absFiles/basemainwid.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>

class PostDataJson;
class QLabel;
class QNetworkReply;
class QSpacerItem;
class TrunsWidget;
class myPushButton;

class HomePageWidget : public baseMainWid
{
    Q_OBJECT
public:
    // Cards per section; the places without a course show a blank placeholder.
    static constexpr int kSectionCards = 4;

    explicit HomePageWidget(QWidget* parent = nullptr);
    ~HomePageWidget() override;

    void refreshMainWid() override;

    TrunsWidget* carousel() const { return m_trunsWidget; }

signals:
    void clickBtnMoreLive();
    void clickBtnMoreDemand();
    void clickBtnMoreFamilyEdu();
    void sendMousePressed(QJsonObject record);
    void sendLiveMousePressed(QJsonObject record);

public slots:
    void slotPostFinishedTruns(QNetworkReply* reply);
    void slotPostFinishedLive(QNetworkReply* reply);
    void slotPostFinishedDemand(QNetworkReply* reply);
    void slotPostFinishedFamilyEdu(QNetworkReply* reply);
    void onClickedMousePressedLive(QJsonObject record);
    void onClickedMousePressedDemand(QJsonObject record);
    void onClickedMousePressedFamily(QJsonObject record);

private slots:
    void releaseRetiredWidgets();

private:
    enum Section { Live, Demand, Family, SectionCount };

    void buildLayout();
    QHBoxLayout* addTitleRow(int row, QLabel* title, myPushButton* more);
    QHBoxLayout* addRow(int row, int spacing, int leadingHeight);
    // Pops the busy cursor level of a refresh, once per level, whichever reply comes first.
    void popCursor();
    void fillSection(Section section, QNetworkReply* reply, bool logReply);
    void clearSection(Section section);
    QWidget* makeCard(Section section, const QJsonObject& record);
    void retire(QWidget* widget);

    myPushButton* m_btnMore[SectionCount] = {};
    QLabel* m_titles[SectionCount] = {};
    PostDataJson* m_postTruns;
    PostDataJson* m_postLive;
    PostDataJson* m_postDemand;
    PostDataJson* m_postFamilyEdu;
    QList<QWidget*> m_sectionWidgets[SectionCount];
    QList<QSpacerItem*> m_sectionSpacers[SectionCount];
    QHBoxLayout* m_sectionRows[SectionCount] = {};
    TrunsWidget* m_trunsWidget = nullptr;
    // Busy cursor levels pushed by refreshes and not yet popped.
    int m_cursorLevels = 0;
    // Cards taken out while a broadcast start is running: one of them may be the caller.
    QList<QPointer<QWidget>> m_retired;
};
