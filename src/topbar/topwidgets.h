#pragma once
// The strip across the top of the main window: logo and title, the section buttons, the
// search box, the user's avatar, the user-name button with its menu, and the my-cache and
// my-space buttons. It turns clicks into signals and marks the current section.

#include "absFiles/basewidget.h"

#include <QPixmap>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class myPushButton;

class TopWidgets : public baseWidget
{
    Q_OBJECT
public:
    explicit TopWidgets(QWidget* parent = nullptr);
    ~TopWidgets() override;

    void setUserName(const QString& name);
    void setUserHeadImg(const QPixmap& pixmap);
    void setUserRole(bool teacher);

signals:
    void clickedBtnHomePage();
    void clickedBtnLiveMedia();
    void clickedBtnTeacherTrain();
    void clickedBtnPlayMedia();
    void clickedBtnMicroLsnMedia();
    void clickedBtnFamilyEdu();
    void clickedBtnVideoSession();
    void clickedBtnPersonInfo();
    void clickedbtnMySetting();
    void clickedBtnPersonCache();
    void clickedBtnPersonSpace();
    void clickedBtnSearch(const QString& text);
    void clickedBtnLogout();
    void clickedBtnCancelRtmp();
    void clickedBtnUpdateSoft();

public slots:
    void onClickHomePage();
    void onClickLiveMedia();
    void onClickTeacherTrain();
    void onClickPlayMedia();
    void onClickMicroLsnMeida();
    void onClickFamilyEdu();
    void onClickVideoSession();
    void onClickPersonInfo();
    void onClickPersonCache();
    void onClickPersonSpace();
    void startSearch();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void initUi();
    myPushButton* makeSectionButton(const QString& iconPath, const QString& text, const char* name);
    myPushButton* makeUserButton(const QString& text, const char* name);
    void clearBtnStyle();
    void selectButton(QPushButton* button);

    QLabel* m_logoLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_headLabel = nullptr;
    myPushButton* m_btnHomePage = nullptr;
    myPushButton* m_btnLiveMedia = nullptr;
    myPushButton* m_btnTeacherTrain = nullptr;
    myPushButton* m_btnPlayMedia = nullptr;
    myPushButton* m_btnMicroLsnMedia = nullptr;
    myPushButton* m_btnFamilyEdu = nullptr;
    QLineEdit* m_searchEdit = nullptr;
    myPushButton* m_btnSearch = nullptr;
    myPushButton* m_btnUserName = nullptr;
    myPushButton* m_btnPersonCache = nullptr;
    myPushButton* m_btnPersonSpace = nullptr;
    QPushButton* m_curBtn = nullptr;
    std::unique_ptr<QMenu> m_userMenu; // a top-level pop-up without a parent widget
    QAction* m_actPersonInfo = nullptr;
    QAction* m_actMySetting = nullptr;
    QAction* m_actCancelRtmp = nullptr;
    QAction* m_actUpdateSoft = nullptr;
    QAction* m_actLogout = nullptr;
};
