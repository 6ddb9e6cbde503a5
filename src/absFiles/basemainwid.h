#pragma once
// Base of every page of the main window's stack: the page's list request helper, the
// paging state of the last list reply, a pager of ten numbered buttons between a previous
// and a next arrow, and the operations through which the main window enters and leaves
// the page and the pager asks for another page of the list.

#include "basewidget.h"

#include <QJsonArray>
#include <QString>

class PostDataJson;
class QGridLayout;
class QHBoxLayout;
class QNetworkReply;
class myPushButton;

class baseMainWid : public baseWidget
{
    Q_OBJECT
public:
    static constexpr int kPagerButtons = 10;
    static constexpr int kPagerButtonSize = 40;
    static constexpr int kPagerPitch = 50;

    explicit baseMainWid(QWidget* parent = nullptr);
    ~baseMainWid() override;

    // Refreshes the page unless m_isLoaded is set.
    void loadMainWid();
    virtual void leaveMainWid();
    virtual void refreshMainWid();
    // Builds and posts the list request for the given filter button (null: none chosen yet).
    virtual void startPost(QObject* filterButton);

    // Lays out the pager: the previous arrow at (m_pageX, m_pageY), then up to ten numbered
    // buttons from `first`, the one equal to `current` marked, then the next arrow, 50 px apart.
    void hideOrShowPageBtn(bool show, int count, int first, int current);

    // The window of page numbers for a list of totalPage pages shown at page pageNow: the
    // first number of at most ten that end at the last page near the end and otherwise
    // centre on the current page.
    static int pageWindowFirst(int totalPage, int pageNow);
    // Shows the pager for a list reply's totals with the window above.
    void showPagerFor(int totalPage, int pageNow);

    static QString pageButtonStyle(bool current);

public slots:
    virtual void slotPostFinished(QNetworkReply* reply);
    virtual void gotoOnePage(int page);
    virtual void gotoNextPage();
    virtual void gotoPrevPage();
    virtual void gotoPageByPageNow();
    virtual void onClickedBtnPage();

signals:
    void windowSizeChanged();
    void resetMainWid();

protected:
    void resizeEvent(QResizeEvent* event) override;

public:
    PostDataJson* m_postJson = nullptr;
    QString m_pageNow;
    QString m_totalPage;
    QString m_totalRows;
    QJsonArray m_pageData;
    bool m_isLoaded = false;
    QObject* m_curBtn = nullptr;
    myPushButton* m_pageBtns[kPagerButtons] = {};
    myPushButton* m_btnPrev = nullptr;
    myPushButton* m_btnNext = nullptr;
    int m_pageX = 0;
    int m_pageY = 0;
    QGridLayout* m_mainLayout = nullptr;
    // Row layouts for the derived pages to fill; the base never reads them.
    QHBoxLayout* m_filterRow = nullptr;
    QHBoxLayout* m_advertRow = nullptr;
    QHBoxLayout* m_cardRow = nullptr;
    QHBoxLayout* m_pagerRow = nullptr;
};
