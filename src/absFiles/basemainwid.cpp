/*
 * Base of the list pages that have a pager: a row of numbered page buttons between a previous and
 * a next arrow, placed from m_pageX and m_pageY by hideOrShowPageBtn(). Clicking a number or an
 * arrow leads to gotoOnePage(). It rejects pages outside 1..m_totalPage, stores the page as text
 * in m_pageNow and calls startPost() with m_curBtn, which does nothing here. PostDataJson's
 * finished signal goes to slotPostFinished(), also empty here. loadMainWid() refreshes only while
 * m_isLoaded is false.
 */
#include "basemainwid.h"

#include "mypushbutton.h"
#include "postdatajson.h"

#include <QGridLayout>
#include <QNetworkReply>
#include <QResizeEvent>

#include <algorithm>

// m_pageNow holds the current page as text and starts at "1".
baseMainWid::baseMainWid(QWidget* parent)
    : baseWidget(parent)
    , m_postJson(new PostDataJson(PostDataJson::Call::Query))
    , m_pageNow(QStringLiteral("1"))
{
    connect(m_postJson, &PostDataJson::postJsonFinished, this, &baseMainWid::slotPostFinished);
    m_mainLayout = new QGridLayout(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    for (auto& button : m_pageBtns) {
        button = new myPushButton(this);
        button->setStyleSheet(pageButtonStyle(false));
        button->setFixedSize(kPagerButtonSize, kPagerButtonSize);
        connect(button, &QPushButton::clicked, this, &baseMainWid::onClickedBtnPage);
    }
    m_btnPrev = new myPushButton(this);
    m_btnPrev->setStyleSheet(tr("QPushButton{background-color:transparent;border-image: url(:/images/img/分页左箭头ico.png);"
                                "border-radius: 20px;border: 1px solid gray;}"));
    m_btnPrev->setFixedSize(kPagerButtonSize, kPagerButtonSize);
    connect(m_btnPrev, &QPushButton::clicked, this, &baseMainWid::gotoPrevPage);
    m_btnNext = new myPushButton(this);
    m_btnNext->setStyleSheet(tr("QPushButton{background-color:transparent;border-image: url(:/images/img/分页右箭头ico.png);"
                                "border-radius: 20px;border: 1px solid gray;}"));
    m_btnNext->setFixedSize(kPagerButtonSize, kPagerButtonSize);
    connect(m_btnNext, &QPushButton::clicked, this, &baseMainWid::gotoNextPage);

    // The pager starts fully hidden; in that branch the other arguments are not used.
    hideOrShowPageBtn(false, kPagerButtons, 1, 1);
}

baseMainWid::~baseMainWid()
{
    // The PostDataJson is not given this widget as its parent, so it is deleted here.
    delete m_postJson;
}

QString baseMainWid::pageButtonStyle(bool current)
{
    if (current)
        return tr("QPushButton{background-color:rgb(15,24,118);border-image: url();border-top:0px solid;color:white;;"
                  "font-size:15px;font-family:宋体;border-radius: 20px;border: 1px solid gray;}"
                  "QPushButton:hover{background-color:rgb(15,24,118);border-image: url();border-top:0px solid;}"
                  "QPushButton:pressed{background-color:rgb(15,24,118);border-image: url();border-top:0px solid;}");
    return tr("QPushButton{background-color:white;border-image: url();border-top:0px solid;color:black;;"
              "font-size:15px;font-family:宋体;border-radius: 20px;border: 1px solid gray;}"
              "QPushButton:hover{color:rgb(87,100,240);border-image: url();border-top:0px solid;}"
              "QPushButton:pressed{background-color:rgb(15,24,118);border-image: url();border-top:0px solid;color:white;}");
}

void baseMainWid::loadMainWid()
{
    if (!m_isLoaded)
        refreshMainWid();
}

void baseMainWid::leaveMainWid() {}

void baseMainWid::refreshMainWid() {}

void baseMainWid::startPost(QObject* filterButton)
{
    Q_UNUSED(filterButton)
}

void baseMainWid::slotPostFinished(QNetworkReply* reply)
{
    Q_UNUSED(reply)
}

// The previous arrow sits at m_pageX, each shown number one kPagerPitch further, and the next
// arrow one pitch after the last number. For count 3, first 4 and current 5, the buttons read 4, 5
// and 6, 5 is highlighted, and next lands at m_pageX + 4 * kPagerPitch.
void baseMainWid::hideOrShowPageBtn(bool show, int count, int first, int current)
{
    if (!show) {
        for (auto* button : m_pageBtns)
            button->hide();
        m_btnPrev->hide();
        m_btnNext->hide();
        return;
    }
    m_btnPrev->setGeometry(m_pageX, m_pageY, kPagerButtonSize, kPagerButtonSize);
    m_btnPrev->show();
    int x = m_pageX + kPagerPitch;
    // A count below 1 shows no numbers, but both arrows are still shown.
    const int shown = count < 1 ? 0 : std::min(count, kPagerButtons);
    for (int k = 0; k < kPagerButtons; ++k) {
        myPushButton* button = m_pageBtns[k];
        if (k >= shown) {
            button->hide();
            continue;
        }
        // counted in 64 bits: the last numbers below the largest int do not wrap
        const qint64 number = qint64(first) + k;
        button->setText(QString::number(number));
        button->setStyleSheet(pageButtonStyle(number == current));
        button->setGeometry(x, m_pageY, kPagerButtonSize, kPagerButtonSize);
        button->show();
        x += kPagerPitch;
    }
    m_btnNext->setGeometry(x, m_pageY, kPagerButtonSize, kPagerButtonSize);
    m_btnNext->show();
}

// For a pager of 5 buttons and 20 pages: page 19 gives 19 + 5 > 20, so the first number is 16
// (16..20); page 10 gives 10 - 2 = 8 (8..12). With 0 pages the count is 0 and the result is
// clamped to 1.
int baseMainWid::pageWindowFirst(int totalPage, int pageNow)
{
    // In 64 bits, so that a page number near the largest int does not wrap the sums.
    const qint64 total = totalPage;
    const qint64 current = pageNow;
    const qint64 count = std::clamp<qint64>(total, 0, kPagerButtons);
    const qint64 first = current + count > total ? total - count + 1 : current - count / 2;
    // at most total - count + 1, so an int
    return int(std::max<qint64>(first, 1));
}

void baseMainWid::showPagerFor(int totalPage, int pageNow)
{
    // A total below 1 makes the count less than 1, so only the arrows show.
    hideOrShowPageBtn(true, std::min(totalPage, kPagerButtons), pageWindowFirst(totalPage, pageNow), pageNow);
}

void baseMainWid::gotoOnePage(int page)
{
    // A total that is not a number reads as 0 through toInt(), so every page is rejected.
    if (page <= 0 || page > m_totalPage.toInt())
        return;
    m_pageNow = QString::number(page);
    gotoPageByPageNow();
}

void baseMainWid::gotoNextPage()
{
    const int pageNow = m_pageNow.toInt();
    if (pageNow < m_totalPage.toInt())
        gotoOnePage(pageNow + 1);
}

void baseMainWid::gotoPrevPage()
{
    const int pageNow = m_pageNow.toInt();
    if (pageNow >= 2)
        gotoOnePage(pageNow - 1);
}

void baseMainWid::gotoPageByPageNow()
{
    startPost(m_curBtn);
}

void baseMainWid::onClickedBtnPage()
{
    // sender() is null when this is called directly, not through a click, and then nothing
    // happens.
    auto* button = dynamic_cast<myPushButton*>(sender());
    if (!button)
        return;
    // The text is the page number written by hideOrShowPageBtn().
    gotoOnePage(button->text().toInt());
}

void baseMainWid::resizeEvent(QResizeEvent* event)
{
    // The signal goes out only after the base class has handled the new size.
    baseWidget::resizeEvent(event);
    emit windowSizeChanged();
}
