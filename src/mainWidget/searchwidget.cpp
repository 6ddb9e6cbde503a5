/*
 * Builds the search page on the shared list-page base: a row of five kind buttons above the filter
 * row, the search card row and the lower rows. The current kind button, held in m_curBtn, chooses
 * the "sl_key_type" sent along with the keyword body. startPost restyles every kind button, hides
 * the card grid and posts the request for the button it is given. refreshMainWid clears the loaded
 * flag and posts again for the current kind. Replies and height changes go to the base-class
 * helpers.
 */
#include "searchwidget.h"

#include "absFiles/mypushbutton.h"
#include "basesearchwidget.h"
#include "protocol/platformpaths.h"

#include <QHBoxLayout>
#include <QNetworkReply>
#include <QVBoxLayout>

namespace {

ListPageBase::Options searchOptions()
{
    ListPageBase::Options options;
    options.listPath = PlatformPaths::kSearchList;
    options.successNote = QStringLiteral("SearchWidget success");
    options.pagerNeedsHits = true;
    // Scrolling back up is switched off here, unlike the other list pages, which leave this option
    // at its default.
    options.resetsScroll = false;
    return options;
}

// One kind button's label, its fixed width in pixels and the value it sends as "sl_key_type";
// entry i of kKinds belongs to m_typeButtons[i].
struct Kind
{
    const char* text;
    int width;
    const char* keyType; // "sl_key_type"
};

// The family-education entry is 94 pixels wide instead of 54 so its longer label fits. Its button
// is built but hidden, so its key type "4" is only sent if that button is passed to startPost
// directly.
const Kind kKinds[SearchWidget::KindCount] = {
    {"全部", 54, "0"}, {"直播", 54, "1"}, {"点播", 54, "2"}, {"微课", 54, "3"}, {"家庭教育", 94, "4"},
};

} // namespace

SearchWidget::SearchWidget(QWidget* parent)
    : ListPageBase(parent, searchOptions())
{
    initWidget();
}

SearchWidget::~SearchWidget() = default;

// The selected style fills one rule template three times, for the plain, ":hover" and ":pressed"
// states, so a selected button stays blue when hovered or pressed. An unselected button turns blue
// only while it is pressed.
QString SearchWidget::kindStyle(bool selected)
{
    if (selected) {
        const QString rule = QStringLiteral(
            "QPushButton%1{background-color:rgb(85, 170, 255);border-image: url();border-top:0px solid;color:white;"
            "border-radius: 5px;border: 2px solid gray;}");
        // For example, arg(":hover") produces "QPushButton:hover{background-color:rgb(85, 170,
        // 255);…}".
        return rule.arg(QString()) + rule.arg(QStringLiteral(":hover")) + rule.arg(QStringLiteral(":pressed"));
    }
    return QStringLiteral(
        "QPushButton{border-image: url();border-top:0px solid;color:rgb(68,68,68);font-size:15px;font-family:宋体;}"
        "QPushButton:hover{border-image: url();border-top:0px solid;color:rgb(68,68,68);}"
        "QPushButton:pressed{background-color:rgb(85, 170, 255);border-image: url();border-top:0px solid;"
        "color:white;border-radius: 5px;border: 2px solid gray;}");
}

void SearchWidget::initWidget()
{
    initPageSize(600);
    auto* column = new QVBoxLayout();
    column->setSpacing(20);
    column->setContentsMargins(0, 0, 0, 0);
    auto* kinds = new QHBoxLayout();
    kinds->setSpacing(16);
    kinds->setContentsMargins(0, 0, 0, 0);
    column->addLayout(kinds);
    for (int i = 0; i < KindCount; ++i) {
        auto* button = new myPushButton(tr(kKinds[i].text), this);
        button->setFixedSize(kKinds[i].width, 30);
        button->setStyleSheet(kindStyle(false));
        kinds->addWidget(button);
        m_typeButtons[i] = button;
        // The first kind, "全部", starts as the current filter, so the first refresh searches every
        // kind.
        if (i == 0)
            m_curBtn = button;
    }
    initFilterRow(column);
    initCardRow(new BaseSearchWidget(this));
    initLowerRows();
    // The buttons are connected only after all five exist, and all of them share handleBtnSubject;
    // sender() tells them apart.
    for (myPushButton* button : m_typeButtons)
        connect(button, SIGNAL(clicked(bool)), this, SLOT(handleBtnSubject()));
    // Family-education hits are not offered.
    m_typeButtons[KindCount - 1]->hide();
}

void SearchWidget::setKeyword(const QString& keyword)
{
    m_keyword = keyword;
}

void SearchWidget::refreshMainWid()
{
    m_isLoaded = false;
    startPost(m_curBtn);
}

void SearchWidget::startPost(QObject* filterButton)
{
    // Every button is reset first, so only the button matched below ends up selected. The grid is
    // hidden before any match is known, so an object that matches no button leaves the grid hidden
    // and sends nothing.
    for (myPushButton* button : m_typeButtons)
        button->setStyleSheet(kindStyle(false));
    m_cardGrid->hide();
    for (int i = 0; i < KindCount; ++i) {
        if (static_cast<QObject*>(m_typeButtons[i]) != filterButton)
            continue;
        m_typeButtons[i]->setStyleSheet(kindStyle(true));
        QJsonObject body = listBody(m_keyword);
        // For example, the "点播" button at index 2 adds "sl_key_type": "2" to the body.
        body.insert(QStringLiteral("sl_key_type"), QString::fromLatin1(kKinds[i].keyType));
        startPostLiveWidJson(body);
        return;
    }
}

void SearchWidget::slotPostFinished(QNetworkReply* reply)
{
    readListReply(reply, LOG_SITE);
}

void SearchWidget::handleBtnSubject()
{
    chooseFilter(sender());
}

void SearchWidget::onClickedMousePressed(QJsonObject record)
{
    emit sendMousePressed(record);
}

void SearchWidget::handleHeightChanged()
{
    fixPageHeight(LOG_SITE);
}
