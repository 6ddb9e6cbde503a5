/*
 * Home page built from four query helpers that the page owns. refreshMainWid pushes one busy
 * cursor level and posts the advert, live and on-demand requests. Each reply slot pops the cursor
 * and fills either the carousel or one section row. fillSection retires the old cards, which are
 * deferred while a broadcast start runs. It then makes up to four cards of the section's type,
 * pads the rest with blank placeholders and ends the row with a spacer. The family-education
 * helper is connected, but refreshMainWid posts nothing to it.
 */
#include "homepagewidget.h"

#include "absFiles/mypushbutton.h"
#include "broadcast/broadcaststart.h"
#include "constants.h"
#include "listpagesupport.h"
#include "logprefix.h"
#include "mediaWidget/demandmediawidget.h"
#include "mediaWidget/detailsrecord.h"
#include "mediaWidget/familyedumediawid.h"
#include "mediaWidget/livemediawidget.h"
#include "mediaWidget/trunswidget.h"
#include "postdatajson.h"
#include "protocol/platformpaths.h"
#include "protocol/platformreply.h"
#include "settingdata.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QSpacerItem>

#include <algorithm>

namespace {

// The carousel row's spacers are 332 high; the card rows' spacers are 240 high.
const QSize kSpacerCarousel(40, 332);
const QSize kSpacerTitle(40, 20);
const QSize kSpacerCards(40, 240);

// The spacer grows horizontally and keeps its height as a minimum. Whatever layout it is added to
// takes ownership of it.
QSpacerItem* spacer(const QSize& size)
{
    return new QSpacerItem(size.width(), size.height(), QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The reply's root object, its whole body parsed, the reply released later; false for a
// failed request or a body that is no JSON.
bool replyRoot(QNetworkReply* reply, QJsonObject* root)
{
    // Only the error's enum key is logged. The body is still handed to PlatformReply, whose isJson
    // decides the result.
    if (reply && reply->error() != QNetworkReply::NoError)
        LOG_DEBUG << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
    const PlatformReply envelope(reply);
    *root = envelope.root();
    return envelope.isJson();
}

// The address is the settings' current server followed by the path; the body is empty.
void post(PostDataJson* request, const QString& path)
{
    request->m_url = SettingData::getInstance().getHttpServer() + path;
    request->m_data = QByteArray();
    request->start();
}

} // namespace

HomePageWidget::HomePageWidget(QWidget* parent)
    : baseMainWid(parent)
    , m_postTruns(new PostDataJson(PostDataJson::Call::Query))
    , m_postLive(new PostDataJson(PostDataJson::Call::Query))
    , m_postDemand(new PostDataJson(PostDataJson::Call::Query))
    , m_postFamilyEdu(new PostDataJson(PostDataJson::Call::Query))
{
    // Parenting the helpers to the page makes Qt delete them along with it.
    for (PostDataJson* request : {m_postTruns, m_postLive, m_postDemand, m_postFamilyEdu})
        request->setParent(this);
    setMouseTracking(true);
    buildLayout();
    connect(m_postTruns, SIGNAL(postJsonFinished(QNetworkReply*)), this, SLOT(slotPostFinishedTruns(QNetworkReply*)));
    connect(m_postLive, SIGNAL(postJsonFinished(QNetworkReply*)), this, SLOT(slotPostFinishedLive(QNetworkReply*)));
    connect(m_postDemand, SIGNAL(postJsonFinished(QNetworkReply*)), this,
            SLOT(slotPostFinishedDemand(QNetworkReply*)));
    connect(m_postFamilyEdu, SIGNAL(postJsonFinished(QNetworkReply*)), this,
            SLOT(slotPostFinishedFamilyEdu(QNetworkReply*)));
    // Cards held back during a broadcast start are released once the start returns.
    connect(BroadcastStart::instance(), &BroadcastStart::returned, this, &HomePageWidget::releaseRetiredWidgets);
}

HomePageWidget::~HomePageWidget()
{
    // The helpers go with the page, and their replies with them: give back what they held.
    while (m_cursorLevels > 0)
        popCursor();
}

void HomePageWidget::buildLayout()
{
    // Minimum size 1100 by 1500.
    setMinimumSize(1100, 1500);
    m_mainLayout->setSpacing(10);

    m_trunsWidget = new TrunsWidget(this);
    connect(m_trunsWidget, SIGNAL(clickMousePressed(QJsonObject)), this,
            SLOT(onClickedMousePressedLive(QJsonObject)));
    // Row 0 holds the carousel between two 332-high spacers. A leading height of 0 adds no leading
    // spacer.
    m_filterRow = addRow(0, 10, 0);
    m_filterRow->addItem(spacer(kSpacerCarousel));
    m_filterRow->addWidget(m_trunsWidget);
    m_filterRow->addItem(spacer(kSpacerCarousel));

    const QString titleStyle = tr("QLabel{background-color:transparent;border-image: url();border-top:0px solid;"
                                  "color:black;font-size:18px;font-family:宋体;}");
    const QString moreStyle =
        tr("QPushButton{background-color:transparent;border-image: url();border-top:0px solid;"
           "color:rgb(74,74,74);font-size:14px;font-family:宋体;}")
        + tr("QPushButton:hover{background-color:transparent;border-image: url();border-top:0px solid;"
             "color:rgb(63,77,237);font-size:14px;font-family:宋体;}")
        + tr("QPushButton:pressed{background-color:transparent;border-image: url();border-top:0px solid;"
             "color:rgb(63,77,237);font-size:14px;font-family:宋体;}");
    // The titles are indexed by Section, so each title pairs with the "more" button of the same
    // index.
    const QString titles[SectionCount] = {tr("精品直播"), tr("热门点播"), tr("家庭教育")};
    for (int s = 0; s < SectionCount; ++s) {
        m_titles[s] = new QLabel(titles[s], this);
        m_titles[s]->setFixedSize(80, 25);
        m_titles[s]->setStyleSheet(titleStyle);
        m_btnMore[s] = new myPushButton(tr("更多"), this);
        m_btnMore[s]->setFixedSize(35, 18);
        m_btnMore[s]->setStyleSheet(moreStyle);
    }

    // Even grid rows hold titles and odd rows hold cards. m_advertRow carries the live cards,
    // m_cardRow the on-demand cards and m_pagerRow the family cards.
    addTitleRow(1, m_titles[Live], m_btnMore[Live]);
    m_advertRow = addRow(2, 10, kSpacerCards.height());
    addTitleRow(3, m_titles[Demand], m_btnMore[Demand]);
    m_cardRow = addRow(4, 10, kSpacerCards.height());
    addTitleRow(5, m_titles[Family], m_btnMore[Family]);
    m_pagerRow = addRow(6, 10, kSpacerCards.height());
    m_sectionRows[Live] = m_advertRow;
    m_sectionRows[Demand] = m_cardRow;
    m_sectionRows[Family] = m_pagerRow;

    // Each "more" button's click is forwarded directly as the page's own signal.
    connect(m_btnMore[Live], SIGNAL(clicked(bool)), this, SIGNAL(clickBtnMoreLive()));
    connect(m_btnMore[Demand], SIGNAL(clicked(bool)), this, SIGNAL(clickBtnMoreDemand()));
    connect(m_btnMore[Family], SIGNAL(clicked(bool)), this, SIGNAL(clickBtnMoreFamilyEdu()));
    // The family title and "more" button stay hidden. Their card row is still built, but no
    // refresh fills it.
    m_titles[Family]->hide();
    m_btnMore[Family]->hide();
}

// A 40-wide spacer of leadingHeight goes in first only when the height is positive. The row
// occupies column 0 of m_mainLayout at the given grid row.
QHBoxLayout* HomePageWidget::addRow(int row, int spacing, int leadingHeight)
{
    auto* layout = new QHBoxLayout();
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    if (leadingHeight > 0)
        layout->addItem(spacer(QSize(kSpacerCards.width(), leadingHeight)));
    m_mainLayout->addLayout(layout, row, 0, 1, 1);
    return layout;
}

// The title and its "more" button sit between two spacers, 25 apart, which keeps the pair centred.
QHBoxLayout* HomePageWidget::addTitleRow(int row, QLabel* title, myPushButton* more)
{
    QHBoxLayout* layout = addRow(row, 25, 0);
    layout->addItem(spacer(kSpacerTitle));
    layout->addWidget(title);
    layout->addWidget(more);
    layout->addItem(spacer(kSpacerTitle));
    return layout;
}

// Only one level is pushed for three replies. The first reply to arrive pops it, and popCursor
// ignores the other two. Two refreshes before any reply push two levels, which the first two
// replies pop.
void HomePageWidget::refreshMainWid()
{
    // One busy cursor for the three requests.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    ++m_cursorLevels;
    post(m_postTruns, PlatformPaths::kLiveAdverts);
    post(m_postLive, PlatformPaths::kLiveList);
    post(m_postDemand, PlatformPaths::kDemandList);
}

void HomePageWidget::popCursor()
{
    // This guard keeps later replies from restoring a cursor that this page never set.
    if (m_cursorLevels <= 0)
        return;
    --m_cursorLevels;
    QGuiApplication::restoreOverrideCursor();
}

void HomePageWidget::slotPostFinishedTruns(QNetworkReply* reply)
{
    // The cursor is popped before parsing, so a failed or non-JSON reply still gives the cursor
    // back.
    popCursor();
    QJsonObject object;
    if (!replyRoot(reply, &object))
        return;
    // The carousel receives the whole root, and only when the reply reports success and its data
    // is an object.
    if (!ListPageSupport::isSuccess(object) || !object.value(KEY_DATA).isObject()) {
        LOG_DEBUG << "advert reply without success";
        return;
    }
    m_trunsWidget->setMediaObject(object);
}

void HomePageWidget::slotPostFinishedLive(QNetworkReply* reply)
{
    // Only the live reply is logged, cut to 2000 characters.
    fillSection(Live, reply, true);
}

void HomePageWidget::slotPostFinishedDemand(QNetworkReply* reply)
{
    fillSection(Demand, reply, false);
}

void HomePageWidget::slotPostFinishedFamilyEdu(QNetworkReply* reply)
{
    fillSection(Family, reply, false);
}

// Any reply that is not a success leaves the old cards in place.
void HomePageWidget::fillSection(Section section, QNetworkReply* reply, bool logReply)
{
    popCursor();
    QJsonObject object;
    if (!replyRoot(reply, &object))
        return;
    if (logReply)
        LOG_DEBUG << QJsonDocument(object).toJson(QJsonDocument::Compact).left(2000);
    if (!ListPageSupport::isSuccess(object))
        return;

    // The section is cleared before data is checked. A successful reply without a data object
    // therefore leaves the row empty, with no placeholders.
    clearSection(section);
    LOG_DEBUG << "LiveWidget success";
    if (!object.value(KEY_DATA).isObject())
        return;
    const QJsonObject data = object.value(KEY_DATA).toObject();
    // These paging fields are shared by all sections, so whichever section reply comes last sets
    // them.
    m_pageNow = DetailsRecord::text(data.value(KEY_PAGE_NOW));
    m_totalPage = DetailsRecord::text(data.value(KEY_TOTAL_PAGE));
    m_totalRows = DetailsRecord::text(data.value(KEY_TOTAL_ROWS));
    m_pageData = data.value(KEY_PAGE_DATA).toArray();
    LOG_DEBUG << "records" << m_pageData.size();

    QHBoxLayout* row = m_sectionRows[section];
    // The 240-high spacer goes after the fourth place only, whether that place holds a card or a
    // placeholder.
    auto addTrailingSpacer = [this, section, row](int i) {
        if (i != kSectionCards - 1)
            return;
        QSpacerItem* trailing = spacer(kSpacerCards);
        row->addItem(trailing);
        m_sectionSpacers[section].append(trailing);
    };
    // At most four entries are used. For example, two records give cards at 0 and 1, then
    // placeholders at 2 and 3, followed by the spacer. A non-object entry among the first four is
    // skipped with neither a card nor a placeholder.
    const int n = std::min<int>(m_pageData.size(), kSectionCards);
    for (int i = 0; i < n; ++i) {
        if (!m_pageData.at(i).isObject())
            continue;
        QWidget* card = makeCard(section, m_pageData.at(i).toObject());
        m_sectionWidgets[section].append(card);
        // The card is pinned to the size it has at creation, so the row cannot stretch it.
        card->setFixedSize(card->width(), card->height());
        row->addWidget(card);
        addTrailingSpacer(i);
    }
    for (int i = n; i < kSectionCards; ++i) {
        // The placeholder is made without a parent; adding it to the row gives it the page as
        // parent.
        auto* placeholder = new QWidget();
        placeholder->setFixedSize(CARD_SIZE);
        placeholder->setStyleSheet(
            QStringLiteral("QWidget{background-color:transparent;border-image: url();border-top:0px solid;}"));
        m_sectionWidgets[section].append(placeholder);
        row->addWidget(placeholder);
        addTrailingSpacer(i);
    }
}

// Live and on-demand cards get their own types. Family, and any other value, fall through to a
// family card. Each card's press is wired to the relay slot for its section.
QWidget* HomePageWidget::makeCard(Section section, const QJsonObject& record)
{
    switch (section) {
    case Live: {
        auto* card = new LiveMediaWidget(this);
        connect(card, SIGNAL(clickMousePressed(QJsonObject)), this, SLOT(onClickedMousePressedLive(QJsonObject)));
        card->resetMeidaData(record);
        return card;
    }
    case Demand: {
        auto* card = new DemandMediaWidget(this);
        connect(card, SIGNAL(clickMousePressed(QJsonObject)), this, SLOT(onClickedMousePressedDemand(QJsonObject)));
        card->resetMeidaData(record);
        return card;
    }
    case Family:
    case SectionCount:
        break;
    }
    auto* card = new FamilyEduMediaWid(this);
    connect(card, SIGNAL(clickMousePressed(QJsonObject)), this, SLOT(onClickedMousePressedFamily(QJsonObject)));
    card->resetMeidaData(record);
    return card;
}

void HomePageWidget::clearSection(Section section)
{
    QHBoxLayout* row = m_sectionRows[section];
    // Each widget is taken out of the row and retired. The section's spacers are removed and
    // deleted, since the section list holds them.
    for (QWidget* widget : qAsConst(m_sectionWidgets[section])) {
        row->removeWidget(widget);
        retire(widget);
    }
    m_sectionWidgets[section].clear();
    for (QSpacerItem* item : qAsConst(m_sectionSpacers[section])) {
        row->removeItem(item);
        delete item;
    }
    m_sectionSpacers[section].clear();
}

void HomePageWidget::retire(QWidget* widget)
{
    // Hiding the card first takes it off screen at once, even when its deletion is deferred.
    widget->hide();
    // A card whose press is starting the broadcast is still on the stack below the main
    // window's dialogs; it is released once that call has returned.
    if (BroadcastStart::instance()->isRunning())
        m_retired.append(widget);
    else
        widget->deleteLater();
}

void HomePageWidget::releaseRetiredWidgets()
{
    // A QPointer reads null once its widget has been destroyed elsewhere, so those entries are
    // skipped.
    for (const QPointer<QWidget>& widget : qAsConst(m_retired)) {
        if (widget)
            widget->deleteLater();
    }
    m_retired.clear();
}

// Live presses leave through their own signal. The on-demand and family relays both use
// sendMousePressed.
void HomePageWidget::onClickedMousePressedLive(QJsonObject record)
{
    emit sendLiveMousePressed(record);
}

void HomePageWidget::onClickedMousePressedDemand(QJsonObject record)
{
    emit sendMousePressed(record);
}

void HomePageWidget::onClickedMousePressedFamily(QJsonObject record)
{
    emit sendMousePressed(record);
}
